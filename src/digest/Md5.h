#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

// MD5 message digest (RFC 1321).
class Md5 {
public:
    Md5() { init(); }
    void init();
    void update(const unsigned char* bytes, std::size_t length);
    void final();
    const unsigned char* digest() const { return m_digest; }

private:
    void transform(const unsigned char block[64]);
    static void encode(unsigned char* output, const std::uint32_t* input, std::size_t length);
    static void decode(std::uint32_t* output, const unsigned char* input, std::size_t length);

    std::uint32_t m_state[4];
    std::uint32_t m_count[2];
    unsigned char m_buffer[64];
    unsigned char m_digest[16];
};

// The 16 digest bytes as 32 lowercase hexadecimal digits.
QByteArray md5ToHex(const unsigned char* digestBytes);

// The digest of a whole file as 32 lowercase hexadecimal digits, or nothing
// when the file cannot be opened or read.
std::optional<QByteArray> md5OfFile(const QString& fileName);

// The same for every byte of an open file, read from its start whatever its
// offset (the caller may go on reading the same descriptor).
std::optional<QByteArray> md5OfDescriptor(int fd);
