/*
 * Computes MD5 in the usual streaming form: init sets the four state words and a zero bit count,
 * update buffers bytes until a 64-byte block is full and hands each block to transform, and final
 * pads, appends the bit count, writes the 16-byte digest and wipes the working state. The file
 * helpers read a descriptor in 32 KiB pieces through update and turn the digest into hex with
 * md5ToHex.
 */
#include "digest/Md5.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QtGlobal>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// The padding source: one 0x80 byte (a single 1 bit) followed by zeros; final takes between 1 and
// 64 bytes of it.
constexpr unsigned char kPadding[64] = {0x80};

// Small enough to stay in the processor's cache between the read and the
// digest (md5sum reads as little at a time).
constexpr std::size_t kFileBufferSize = 1 << 15;

// Four bytes of a block as the little-endian word that MD5 reads.
inline std::uint32_t loadWord(const unsigned char* bytes)
{
    std::uint32_t word;
    // memcpy rather than a cast, as blocks passed from update can start at any byte offset of the
    // caller's data.
    std::memcpy(&word, bytes, 4);
    if constexpr (std::endian::native == std::endian::big) {
        word = (word >> 24) | ((word >> 8) & 0xff00) | ((word << 8) & 0xff0000) | (word << 24);
    }
    return word;
}

inline std::uint32_t rotateLeft(std::uint32_t x, int n)
{
    return std::rotl(x, n);
}

inline std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    // Bitwise choice: where x has a 1 the bit comes from y, else from z, done with one AND and two
    // XORs.
    return z ^ (x & (y ^ z));
}
inline std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    return x ^ y ^ z;
}
inline std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    return y ^ (x | ~z);
}

}  // namespace

// One step expands to three statements: add the round function, the message word and the constant,
// rotate left by s, then add b.
#define MD5_STEP(f, a, b, c, d, x, s, ac) \
    (a) += f((b), (c), (d)) + (x) + (ac); \
    (a) = rotateLeft((a), (s));           \
    (a) += (b)

// Round 2's G(b, c, d) as (b & d) + (c & ~d): the two halves share no bit,
// and the one without b is added first, while b is still being computed.
#define MD5_STEP_G(a, b, c, d, x, s, ac) \
    (a) += ((c) & ~(d)) + (x) + (ac);    \
    (a) += (b) & (d);                    \
    (a) = rotateLeft((a), (s));          \
    (a) += (b)

void Md5::init()
{
    // m_count is the message length in bits, low word first; the four state words are the standard
    // MD5 starting values.
    m_count[0] = m_count[1] = 0;
    m_state[0] = 0x67452301;
    m_state[1] = 0xefcdab89;
    m_state[2] = 0x98badcfe;
    m_state[3] = 0x10325476;
}

void Md5::update(const unsigned char* bytes, std::size_t length)
{
    // Bytes already waiting in m_buffer: the byte count modulo 64, taken from the bit count.
    std::size_t index = (m_count[0] >> 3) & 0x3F;

    // The bit count is kept as 64 bits in two words: the low word takes length*8 with a carry when
    // it wraps, the high word takes the bits shifted out; for a length of 2^29 bytes the low part
    // is 0 and the high word gains 1.
    const std::uint32_t bitsLow = static_cast<std::uint32_t>(length << 3);
    m_count[0] += bitsLow;
    if (m_count[0] < bitsLow) {
        ++m_count[1];
    }
    m_count[1] += static_cast<std::uint32_t>(static_cast<std::uint64_t>(length) >> 29);

    const std::size_t partLength = 64 - index;
    std::size_t i = 0;
    // Example: 6 bytes waiting and 100 added: 58 complete the buffer, which is transformed; no
    // further whole block fits, so the last 42 bytes go to m_buffer from 0, matching 170 mod 64.
    if (length >= partLength) {
        std::memcpy(&m_buffer[index], bytes, partLength);
        transform(m_buffer);
        for (i = partLength; i + 63 < length; i += 64) {
            transform(&bytes[i]);
        }
        index = 0;
    }
    if (length > i) {
        std::memcpy(&m_buffer[index], &bytes[i], length - i);
    }
}

void Md5::final()
{
    unsigned char bits[8];
    // Encoded before padding, since the update calls below also add to the count.
    encode(bits, m_count, 8);

    const std::size_t index = (m_count[0] >> 3) & 0x3F;
    // Pads so that exactly 8 bytes remain in the last block: with 55 bytes waiting one byte is
    // added, with 56 a full 64 to reach 120.
    const std::size_t padLength = index < 56 ? 56 - index : 120 - index;
    update(kPadding, padLength);
    update(bits, 8);

    // The digest is m_state in little-endian byte order; it stays readable through digest() after
    // the wipe below.
    encode(m_digest, m_state, 16);

    // After this wipe the object must be given init() before it hashes anything again.
    std::memset(m_state, 0, sizeof m_state);
    std::memset(m_count, 0, sizeof m_count);
    std::memset(m_buffer, 0, sizeof m_buffer);
}

void Md5::transform(const unsigned char block[64])
{
    // Works on copies of the state and adds them back at the end, so a block changes the state
    // only by that sum.
    std::uint32_t a = m_state[0];
    std::uint32_t b = m_state[1];
    std::uint32_t c = m_state[2];
    std::uint32_t d = m_state[3];
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = loadWord(block + 4 * i);
    }

    // Round 1
    MD5_STEP(F, a, b, c, d, x[0], 7, 0xd76aa478);
    MD5_STEP(F, d, a, b, c, x[1], 12, 0xe8c7b756);
    MD5_STEP(F, c, d, a, b, x[2], 17, 0x242070db);
    MD5_STEP(F, b, c, d, a, x[3], 22, 0xc1bdceee);
    MD5_STEP(F, a, b, c, d, x[4], 7, 0xf57c0faf);
    MD5_STEP(F, d, a, b, c, x[5], 12, 0x4787c62a);
    MD5_STEP(F, c, d, a, b, x[6], 17, 0xa8304613);
    MD5_STEP(F, b, c, d, a, x[7], 22, 0xfd469501);
    MD5_STEP(F, a, b, c, d, x[8], 7, 0x698098d8);
    MD5_STEP(F, d, a, b, c, x[9], 12, 0x8b44f7af);
    MD5_STEP(F, c, d, a, b, x[10], 17, 0xffff5bb1);
    MD5_STEP(F, b, c, d, a, x[11], 22, 0x895cd7be);
    MD5_STEP(F, a, b, c, d, x[12], 7, 0x6b901122);
    MD5_STEP(F, d, a, b, c, x[13], 12, 0xfd987193);
    MD5_STEP(F, c, d, a, b, x[14], 17, 0xa679438e);
    MD5_STEP(F, b, c, d, a, x[15], 22, 0x49b40821);

    // Round 2
    MD5_STEP_G(a, b, c, d, x[1], 5, 0xf61e2562);
    MD5_STEP_G(d, a, b, c, x[6], 9, 0xc040b340);
    MD5_STEP_G(c, d, a, b, x[11], 14, 0x265e5a51);
    MD5_STEP_G(b, c, d, a, x[0], 20, 0xe9b6c7aa);
    MD5_STEP_G(a, b, c, d, x[5], 5, 0xd62f105d);
    MD5_STEP_G(d, a, b, c, x[10], 9, 0x02441453);
    MD5_STEP_G(c, d, a, b, x[15], 14, 0xd8a1e681);
    MD5_STEP_G(b, c, d, a, x[4], 20, 0xe7d3fbc8);
    MD5_STEP_G(a, b, c, d, x[9], 5, 0x21e1cde6);
    MD5_STEP_G(d, a, b, c, x[14], 9, 0xc33707d6);
    MD5_STEP_G(c, d, a, b, x[3], 14, 0xf4d50d87);
    MD5_STEP_G(b, c, d, a, x[8], 20, 0x455a14ed);
    MD5_STEP_G(a, b, c, d, x[13], 5, 0xa9e3e905);
    MD5_STEP_G(d, a, b, c, x[2], 9, 0xfcefa3f8);
    MD5_STEP_G(c, d, a, b, x[7], 14, 0x676f02d9);
    MD5_STEP_G(b, c, d, a, x[12], 20, 0x8d2a4c8a);

    // Round 3
    MD5_STEP(H, a, b, c, d, x[5], 4, 0xfffa3942);
    MD5_STEP(H, d, a, b, c, x[8], 11, 0x8771f681);
    MD5_STEP(H, c, d, a, b, x[11], 16, 0x6d9d6122);
    MD5_STEP(H, b, c, d, a, x[14], 23, 0xfde5380c);
    MD5_STEP(H, a, b, c, d, x[1], 4, 0xa4beea44);
    MD5_STEP(H, d, a, b, c, x[4], 11, 0x4bdecfa9);
    MD5_STEP(H, c, d, a, b, x[7], 16, 0xf6bb4b60);
    MD5_STEP(H, b, c, d, a, x[10], 23, 0xbebfbc70);
    MD5_STEP(H, a, b, c, d, x[13], 4, 0x289b7ec6);
    MD5_STEP(H, d, a, b, c, x[0], 11, 0xeaa127fa);
    MD5_STEP(H, c, d, a, b, x[3], 16, 0xd4ef3085);
    MD5_STEP(H, b, c, d, a, x[6], 23, 0x04881d05);
    MD5_STEP(H, a, b, c, d, x[9], 4, 0xd9d4d039);
    MD5_STEP(H, d, a, b, c, x[12], 11, 0xe6db99e5);
    MD5_STEP(H, c, d, a, b, x[15], 16, 0x1fa27cf8);
    MD5_STEP(H, b, c, d, a, x[2], 23, 0xc4ac5665);

    // Round 4
    MD5_STEP(I, a, b, c, d, x[0], 6, 0xf4292244);
    MD5_STEP(I, d, a, b, c, x[7], 10, 0x432aff97);
    MD5_STEP(I, c, d, a, b, x[14], 15, 0xab9423a7);
    MD5_STEP(I, b, c, d, a, x[5], 21, 0xfc93a039);
    MD5_STEP(I, a, b, c, d, x[12], 6, 0x655b59c3);
    MD5_STEP(I, d, a, b, c, x[3], 10, 0x8f0ccc92);
    MD5_STEP(I, c, d, a, b, x[10], 15, 0xffeff47d);
    MD5_STEP(I, b, c, d, a, x[1], 21, 0x85845dd1);
    MD5_STEP(I, a, b, c, d, x[8], 6, 0x6fa87e4f);
    MD5_STEP(I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
    MD5_STEP(I, c, d, a, b, x[6], 15, 0xa3014314);
    MD5_STEP(I, b, c, d, a, x[13], 21, 0x4e0811a1);
    MD5_STEP(I, a, b, c, d, x[4], 6, 0xf7537e82);
    MD5_STEP(I, d, a, b, c, x[11], 10, 0xbd3af235);
    MD5_STEP(I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
    MD5_STEP(I, b, c, d, a, x[9], 21, 0xeb86d391);

    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;

    // The copy of the block is not left on the stack.
    std::memset(x, 0, sizeof x);
}

#undef MD5_STEP
#undef MD5_STEP_G

void Md5::encode(unsigned char* output, const std::uint32_t* input, std::size_t length)
{
    // length is in bytes and must be a multiple of 4; each word is written low byte first, which
    // on a little-endian host is a plain copy.
    Q_ASSERT_X(length % 4 == 0, "Md5::encode", "nLength % 4 == 0");
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(output, input, length);
    } else {
        for (std::size_t i = 0, j = 0; j < length; ++i, j += 4) {
            output[j] = static_cast<unsigned char>(input[i] & 0xff);
            output[j + 1] = static_cast<unsigned char>((input[i] >> 8) & 0xff);
            output[j + 2] = static_cast<unsigned char>((input[i] >> 16) & 0xff);
            output[j + 3] = static_cast<unsigned char>((input[i] >> 24) & 0xff);
        }
    }
}

void Md5::decode(std::uint32_t* output, const unsigned char* input, std::size_t length)
{
    // The inverse of encode: each group of 4 bytes becomes one word, low byte first.
    Q_ASSERT_X(length % 4 == 0, "Md5::decode", "nLength % 4 == 0");
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(output, input, length);
    } else {
        for (std::size_t i = 0, j = 0; j < length; ++i, j += 4) {
            output[i] = std::uint32_t(input[j]) | (std::uint32_t(input[j + 1]) << 8) |
                        (std::uint32_t(input[j + 2]) << 16) | (std::uint32_t(input[j + 3]) << 24);
        }
    }
}

QByteArray md5ToHex(const unsigned char* digestBytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    // Two digits per byte, high nibble first: byte 0x3a gives "3a".
    QByteArray hex(32, Qt::Uninitialized);
    for (int i = 0; i < 16; ++i) {
        hex[2 * i] = kDigits[digestBytes[i] >> 4];
        hex[2 * i + 1] = kDigits[digestBytes[i] & 0x0f];
    }
    return hex;
}

std::optional<QByteArray> md5OfDescriptor(int fd)
{
    try {
        Md5 md5;
        // Read once, front to back.
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        // Taken from the heap; any std::exception thrown in the try block yields nothing rather
        // than escaping.
        const auto buffer = std::make_unique<char[]>(kFileBufferSize);
        off_t offset = 0;
        for (;;) {
            // pread from an explicit offset leaves the descriptor's own position untouched, so the
            // caller can keep reading where it was.
            const ssize_t read = ::pread(fd, buffer.get(), kFileBufferSize, offset);
            // A read interrupted by a signal is retried at the same offset; any other error yields
            // nothing, and 0 marks the end of the file.
            if (read < 0 && errno == EINTR)
                continue;
            if (read < 0)
                return std::nullopt;
            if (read == 0)
                break;
            md5.update(reinterpret_cast<const unsigned char*>(buffer.get()), static_cast<std::size_t>(read));
            offset += read;
        }
        md5.final();
        return md5ToHex(md5.digest());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QByteArray> md5OfFile(const QString& fileName)
{
    QFile file(fileName);
    // An empty name is refused before opening; the file is opened unbuffered and its bytes are
    // read through its handle by md5OfDescriptor.
    if (fileName.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    return md5OfDescriptor(file.handle());
}
