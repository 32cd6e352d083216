#pragma once

#include <QByteArray>

typedef struct evp_md_ctx_st EVP_MD_CTX;

// A SHA-256 digest of bytes given piece by piece: two files whose digests
// are equal are the same file, without either being held. OpenSSL's, which
// uses the processor's SHA instructions where there are any.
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
    EVP_MD_CTX* m_context;
};
