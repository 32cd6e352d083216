#include "SftpPacket.h"

namespace winscp::sftp {

namespace {

// The attribute flags of version 3.
constexpr std::uint32_t kAttrSize = 0x00000001;
constexpr std::uint32_t kAttrUidGid = 0x00000002;
constexpr std::uint32_t kAttrPermissions = 0x00000004;
constexpr std::uint32_t kAttrAccessModTime = 0x00000008;
constexpr std::uint32_t kAttrExtended = 0x80000000;

}  // namespace

void putU32(QByteArray& bytes, std::uint32_t value)
{
    const char raw[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                         static_cast<char>(value >> 8), static_cast<char>(value)};
    bytes.append(raw, 4);
}

void putU64(QByteArray& bytes, std::uint64_t value)
{
    putU32(bytes, static_cast<std::uint32_t>(value >> 32));
    putU32(bytes, static_cast<std::uint32_t>(value));
}

void putString(QByteArray& bytes, const QByteArray& value)
{
    putU32(bytes, static_cast<std::uint32_t>(value.size()));
    bytes.append(value);
}

bool Reader::take(std::uint64_t count)
{
    if (!m_ok || count > static_cast<std::uint64_t>(m_bytes.size() - m_pos)) {
        m_ok = false;
        return false;
    }
    m_pos += static_cast<qsizetype>(count);
    return true;
}

std::uint32_t Reader::u32()
{
    if (!take(4))
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(m_bytes.constData() + m_pos - 4);
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

std::uint64_t Reader::u64()
{
    const std::uint64_t high = u32();
    const std::uint64_t low = u32();
    return (high << 32) | low;
}

QByteArray Reader::string()
{
    const std::uint32_t length = u32();
    if (!m_ok || !take(length))
        return {};
    return m_bytes.mid(m_pos - static_cast<qsizetype>(length), static_cast<qsizetype>(length));
}

Attributes readAttributes(Reader& reader)
{
    Attributes attributes;
    const std::uint32_t flags = reader.u32();
    if (flags & kAttrSize) {
        attributes.hasSize = true;
        attributes.size = reader.u64();
    }
    if (flags & kAttrUidGid) {
        reader.u32();
        reader.u32();
    }
    if (flags & kAttrPermissions)
        attributes.isDirectory = (reader.u32() & 0170000) == 0040000;
    if (flags & kAttrAccessModTime) {
        reader.u32();
        reader.u32();
    }
    if (flags & kAttrExtended) {
        const std::uint32_t count = reader.u32();
        for (std::uint32_t i = 0; i < count && reader.ok(); ++i) {
            reader.string();
            reader.string();
        }
    }
    return attributes;
}

std::optional<std::vector<Entry>> readNames(const QByteArray& body)
{
    Reader reader(body);
    const std::uint32_t count = reader.u32();
    std::vector<Entry> entries;
    for (std::uint32_t i = 0; i < count && reader.ok(); ++i) {
        Entry entry;
        entry.name = QString::fromUtf8(reader.string());
        reader.string();  // the long form, as ls -l shows it
        entry.attributes = readAttributes(reader);
        if (reader.ok())
            entries.push_back(entry);
    }
    if (!reader.ok())
        return std::nullopt;
    return entries;
}

}  // namespace winscp::sftp
