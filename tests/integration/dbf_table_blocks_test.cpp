// DbfTable reads the records in blocks of about a megabyte: tables of
// several blocks, and a file that shrinks while it is read.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "DbfWriter.h"
#include "TestSupport.h"
#include "platform/DbfTable.h"
#include "platform/Error.h"

namespace {

// Records of 1 + 4 * 250 = 1001 bytes: a thousand make a block.
const std::vector<DbfFieldSpec> kWideFields = {
    {"NR", 'C', 250}, {"A", 'C', 250}, {"B", 'C', 250}, {"C", 'C', 250}};

// Record i holds i in NR and "a" followed by i in A, so a test can tell from the text which record
// it is reading.
QString writeWide(const QTemporaryDir& dir, int count, int deletedEvery)
{
    std::vector<DbfRecordSpec> records;
    for (int i = 0; i < count; ++i) {
        DbfRecordSpec r;
        r.values = {QByteArray::number(i), "a" + QByteArray::number(i), QByteArray(250, 'b'), "c"};
        // With deletedEvery 7, records 6, 13, 20 and so on are marked deleted; a value larger than
        // count marks none.
        r.deleted = i % deletedEvery == deletedEvery - 1;
        records.push_back(r);
    }
    const QString path = dir.filePath("wide.dbf");
    writeDbf(path, kWideFields, records);
    return path;
}

// 3500 records of 1001 bytes fill three blocks and half of a fourth; every seventh is deleted,
// leaving 3500 - 500 = 3000 live ones.
TEST(DbfTableBlocks, WalksEveryLiveRecordOfManyBlocksTwice)
{
    QTemporaryDir dir;
    constexpr int kCount = 3500;
    DbfTable table(writeWide(dir, kCount, 7));
    ASSERT_EQ(table.recordCount(), kCount);
    ASSERT_EQ(table.recordLength(), 1001);

    for (int round = 0; round < 2; ++round) {
        int expected = 0;
        int seen = 0;
        while (table.next()) {
            // Steps over the numbers of deleted records, so expected is the number the next live
            // record must carry, also across block borders.
            while (expected % 7 == 6)
                ++expected;
            ASSERT_EQ(table.recordNumber(), expected) << round;
            ASSERT_EQ(table.text(0), QByteArray::number(expected));
            ASSERT_EQ(table.text(1), "a" + QByteArray::number(expected));
            // Field C is read through the raw record at its offset; its single stored byte must be
            // "c".
            ASSERT_EQ(QByteArray(table.record() + table.field(3).offset, 1), "c");
            ++expected;
            ++seen;
        }
        EXPECT_EQ(seen, kCount - kCount / 7) << round;
        // The second round checks that rewind starts again from the first block.
        table.rewind();
    }
}

TEST(DbfTableBlocks, FileThatShrinksWhileReadRaisesAnError)
{
    QTemporaryDir dir;
    const QString path = writeWide(dir, 2500, 1000000);
    DbfTable table(path);
    // This next() comes before the file is cut, so the later blocks are read from the shortened
    // file.
    ASSERT_TRUE(table.next());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Cuts 600 records' worth of bytes from 2500 records, leaving 1900 whole ones.
    ASSERT_TRUE(file.resize(file.size() - 600 * 1001));
    file.close();

    QString error;
    int records = 1;
    try {
        while (table.next())
            ++records;
    } catch (const TarvinError& e) {
        error = e.text();
    }
    // The whole records still there are read, then the error.
    EXPECT_EQ(records, 1900);
    // The message counts records from one, so the first missing record, 1900 counted from zero, is
    // named 1901.
    EXPECT_EQ(error,
              QStringLiteral("Plik %1 jest uszkodzony: nie można odczytać rekordu 1901 (plik jest krótszy, "
                             "niż podaje nagłówek).")
                  .arg(path));
    // next() returns false after the error.
    EXPECT_FALSE(table.next());
}

}  // namespace
