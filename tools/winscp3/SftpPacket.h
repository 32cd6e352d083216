#pragma once

// The wire format of SFTP version 3, without the network: the fields of the
// requests the client sends and of the replies a server sends back. Replies
// are outside input, so every read is checked against the bytes there are.
// Shared by the client and its fuzz target.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace winscp::sftp {

void putU32(QByteArray& bytes, std::uint32_t value);
void putU64(QByteArray& bytes, std::uint64_t value);
void putString(QByteArray& bytes, const QByteArray& value);

// Reads the fields of a reply in order; a reply too short for them leaves
// ok() false and gives zeros and empty strings from then on.
class Reader {
public:
    explicit Reader(QByteArray bytes) : m_bytes(std::move(bytes)) {}

    bool ok() const { return m_ok; }
    std::uint32_t u32();
    std::uint64_t u64();
    QByteArray string();

private:
    bool take(std::uint64_t count);

    QByteArray m_bytes;  // shared, not copied
    qsizetype m_pos = 0;
    bool m_ok = true;
};

struct Attributes {
    bool hasSize = false;
    quint64 size = 0;
    bool isDirectory = false;
};

struct Entry {
    QString name;
    Attributes attributes;
};

// The attributes (ATTRS) at the reader's place.
Attributes readAttributes(Reader& reader);

// The entries of a NAME reply's body; nullopt when the body is malformed.
std::optional<std::vector<Entry>> readNames(const QByteArray& body);

}  // namespace winscp::sftp
