/*
 * Checks the MD5 digest both through the incremental Md5 object and through md5OfFile on files in
 * a temporary directory. digestOf feeds a buffer in pieces of a chosen size, calls final and then
 * reads digest. This lets the same data be hashed whole, in chunks or from disk and compared with
 * one expected hex string. pattern gives reproducible data of any length for the boundary and
 * large-file cases, and an unreadable path must yield no digest.
 */
#include "digest/Md5.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "TestSupport.h"

namespace {

QByteArray digestOf(const QByteArray& data, qsizetype chunk)
{
    Md5 md5;
    // chunk must be positive, or i never advances; the last piece may be shorter because mid stops
    // at the end of the data.
    for (qsizetype i = 0; i < data.size(); i += chunk) {
        const QByteArray part = data.mid(i, chunk);
        md5.update(reinterpret_cast<const unsigned char*>(part.constData()),
                   static_cast<std::size_t>(part.size()));
    }
    md5.final();
    return md5ToHex(md5.digest());
}

// Byte i of the pattern is (7 i + 3) mod 256.
QByteArray pattern(qsizetype length)
{
    QByteArray data(length, Qt::Uninitialized);
    for (qsizetype i = 0; i < length; ++i) {
        // Masking with 0xff keeps the low byte, so byte 40 is 283 mod 256 = 27.
        data[i] = static_cast<char>((i * 7 + 3) & 0xff);
    }
    return data;
}

TEST(Md5, Rfc1321Suite)
{
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& [message, expected] : cases) {
        // Each message is hashed in one piece and then read back from a file at a reused path, so
        // both routes must agree with the same digest.
        EXPECT_EQ(digestOf(message, std::max<qsizetype>(message.size(), 1)), expected) << message.constData();
        const QString path = dir.filePath(QStringLiteral("rfc.bin"));
        writeFileBytes(path, message);
        EXPECT_EQ(md5OfFile(path), std::optional<QByteArray>(expected)) << message.constData();
    }
}

// Lengths around the padding boundary; digests from an independent MD5.
TEST(Md5, PaddingBoundaries)
{
    // MD5 pads each message with a 0x80 byte and an 8-byte length inside 64-byte blocks. So 55
    // bytes still fit in one block, 56 need a second, and 63, 64 and 65 sit around the block edge.
    const std::pair<qsizetype, QByteArray> cases[] = {
        {55, "52c0e574e1198de5fe3f8f11440dcb1b"},   {56, "46c9907fc908ee68b1e7b8e71286a518"},
        {63, "a62f6d59e837867693f042f5b8f5a236"},   {64, "7160b8fb5e9e4023d549c3971fbaeead"},
        {65, "70bd662e7aefbda85a0f7244167b7897"},   {1024, "a66351d9c8f941b70a02eaf9c41e69c3"},
        {3000, "bb3132c5a6978faf98b3c4c00122cc2f"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& [length, expected] : cases) {
        const QString path = dir.filePath(QStringLiteral("%1.bin").arg(length));
        writeFileBytes(path, pattern(length));
        EXPECT_EQ(md5OfFile(path), std::optional<QByteArray>(expected)) << length;
    }
}

TEST(Md5, ChunkingDoesNotMatter)
{
    const QByteArray data = pattern(3000);
    const QByteArray expected = "bb3132c5a6978faf98b3c4c00122cc2f";
    // These chunk sizes fall on both sides of the 55, 56 and 64-byte marks, so block edges land
    // inside an update, at its end and across two updates.
    for (qsizetype chunk : {1, 3, 55, 56, 63, 64, 65, 128, 1000, 1024, 3000}) {
        EXPECT_EQ(digestOf(data, chunk), expected) << chunk;
    }
}

// Larger than the file buffer, so the file is read in several parts.
TEST(Md5, FileLargerThanOneRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("large.bin"));
    // Two MiB plus 37 bytes, so the last read is a partial one.
    writeFileBytes(path, pattern(2 * 1048576 + 37));
    EXPECT_EQ(md5OfFile(path), std::optional<QByteArray>("155d85e520fcda042948a7abf428823b"));
}

TEST(Md5, EmptyFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("empty.zip"));
    writeFileBytes(path, QByteArray());
    EXPECT_EQ(md5OfFile(path), std::optional<QByteArray>("d41d8cd98f00b204e9800998ecf8427e"));
}

TEST(Md5, FileThatCannotBeReadGivesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(md5OfFile(dir.filePath(QStringLiteral("missing.zip"))), std::nullopt);
    // A missing file, a directory and an empty path all give nullopt.
    EXPECT_EQ(md5OfFile(dir.path()), std::nullopt);
    EXPECT_EQ(md5OfFile(QString()), std::nullopt);
}

TEST(Md5, HexIsLowercase)
{
    const unsigned char bytes[16] = {0x00, 0x01, 0x0a, 0x0f, 0x10, 0x7f, 0x80, 0x9a,
                                     0xab, 0xbc, 0xcd, 0xde, 0xef, 0xf0, 0xfe, 0xff};
    // Each byte becomes two lowercase hex digits, high nibble first, with a leading zero kept.
    EXPECT_EQ(md5ToHex(bytes), "00010a0f107f809aabbccddeeff0feff");
}

}  // namespace
