#pragma once

#include <QByteArray>
#include <memory>

// A BLAKE2b-256 digest of bytes given piece by piece: two files whose
// digests are equal are the same file, without either being held.
class ContentDigest {
public:
    ContentDigest();
    ~ContentDigest();
    ContentDigest(const ContentDigest&) = delete;
    ContentDigest& operator=(const ContentDigest&) = delete;

    void add(const char* data, qint64 size);
    // The 32 digest bytes; nothing may be added afterwards.
    QByteArray finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};
