#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "DbfWriter.h"
#include "TestSupport.h"
#include "platform/DbfTable.h"
#include "platform/Error.h"

namespace {

const std::vector<DbfFieldSpec> kFields = {
    {"SYM_KONTA", 'C', 12, 0},
    {"NAZW_KONTA", 'C', 20, 0},
    {"BO_WN", 'N', 12, 2},
};

QString writeSample(const QTemporaryDir& dir)
{
    const QString path = dir.filePath("kpk.dbf");
    writeDbf(path, kFields,
             {
                 {{"  130-1", "Kasa \x9d\xa5", "12.50"}},
                 {{"201", "usuni\xa9ty", "1"}, true},
                 {{"202", "", ""}},
                 {{"203", "koniec", "-0.01"}},
             });
    return path;
}

QString errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const TarvinError& e) {
        return e.text();
    }
    return QStringLiteral("(no error)");
}

}  // namespace

TEST(DbfTable, WalksLiveRecordsAndHandsOverStoredBytes)
{
    QTemporaryDir dir;
    DbfTable table(writeSample(dir));
    EXPECT_EQ(table.recordCount(), 4);
    EXPECT_EQ(table.languageDriver(), 0x64);
    const int account = table.requireField("SYM_KONTA");
    const int name = table.fieldIndex("nazw_konta");
    const int opening = table.requireField("BO_WN");
    ASSERT_EQ(name, 1);
    EXPECT_EQ(table.field(opening).decimals, 2);

    QList<QByteArray> seen;
    while (table.next())
        seen << table.text(account) + "|" + table.text(name) + "|" + table.numberText(opening).toByteArray() +
                    "|" + QByteArray::number(table.recordNumber());
    EXPECT_EQ(seen, (QList<QByteArray>{"  130-1|Kasa \x9d\xa5|12.50|0", "202|||2", "203|koniec|-0.01|3"}));
    EXPECT_FALSE(table.next());

    table.rewind();
    ASSERT_TRUE(table.next());
    EXPECT_EQ(table.raw(account), QByteArrayView("  130-1     "));
    EXPECT_FALSE(table.isNull(opening));
}

TEST(DbfTable, BlankAndAsteriskNumbersAreNull)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kso.dbf");
    writeDbf(path, {{"WN01", 'N', 8, 2}},
             {DbfRecordSpec{{""}}, DbfRecordSpec{{"********"}}, DbfRecordSpec{{"0.00"}}});
    DbfTable table(path);
    std::vector<bool> nulls;
    while (table.next())
        nulls.push_back(table.isNull(0));
    EXPECT_EQ(nulls, (std::vector<bool>{true, true, false}));
}

TEST(DbfTable, MissingFileAndFieldNameTheFile)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("kso.dbf");
    EXPECT_EQ(errorOf([&] { DbfTable t(missing); }), QStringLiteral("Nie znaleziono pliku %1.").arg(missing));

    DbfTable table(writeSample(dir));
    EXPECT_EQ(table.fieldIndex("MA11"), -1);
    EXPECT_EQ(errorOf([&] { table.requireField("MA11"); }),
              QStringLiteral("Brak pola MA11 w pliku %1.").arg(table.path()));
}

TEST(DbfTable, LocateFindsUpperCaseNames)
{
    QTemporaryDir dir;
    writeDbf(dir.filePath("KPK.DBF"), kFields, {});
    EXPECT_EQ(DbfTable::locate(dir.path(), "kpk.dbf"), dir.filePath("KPK.DBF"));
    EXPECT_EQ(DbfTable::locate(dir.path(), "kso.dbf"), dir.filePath("kso.dbf"));
}

struct Damage {
    const char* what;
    std::function<void(QByteArray&)> apply;
    const char* reason;  // the text after "jest uszkodzony: " (prefix)
};

class DbfTableDamaged : public ::testing::TestWithParam<Damage> {};

TEST_P(DbfTableDamaged, RaisesErrorNamingTheFile)
{
    QTemporaryDir dir;
    const QString path = writeSample(dir);
    QByteArray bytes = readFileBytes(path);
    GetParam().apply(bytes);
    writeFileBytes(path, bytes);

    const QString text = errorOf([&] {
        DbfTable table(path);
        while (table.next()) {
        }
    });
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("Plik %1 jest uszkodzony: %2").arg(path, GetParam().reason)) ||
        (QByteArray(GetParam().reason).isEmpty() && text == QStringLiteral("Plik %1 jest pusty.").arg(path)))
        << text.toStdString();
}

// The sample: 32-byte header, 3 descriptors, terminator (header 129 B),
// records of 1 + 12 + 20 + 12 = 45 B, 4 records, the end-of-file byte.
INSTANTIATE_TEST_SUITE_P(
    Headers, DbfTableDamaged,
    ::testing::Values(
        Damage{"empty", [](QByteArray& b) { b.clear(); }, ""},
        Damage{"shorter than the table header", [](QByteArray& b) { b.truncate(20); },
               "plik jest krótszy niż nagłówek tabeli"},
        Damage{"header longer than the file",
               [](QByteArray& b) {
                   b[8] = char(0x00);
                   b[9] = char(0x10);
               },
               "nagłówek (4096 B) jest dłuższy niż plik"},
        Damage{"header length below the minimum", [](QByteArray& b) { b[8] = 20, b[9] = 0; },
               "długość nagłówka (20 B) jest za mała"},
        Damage{"record count beyond the end", [](QByteArray& b) { b[4] = 5; },
               "nagłówek podaje 5 rekordów, a plik mieści tylko 4"},
        Damage{"file cut in the last record", [](QByteArray& b) { b.truncate(129 + 3 * 45 + 10); },
               "nagłówek podaje 4 rekordów, a plik mieści tylko 3"},
        Damage{"huge record count", [](QByteArray& b) { b[7] = char(0xFF); }, "liczba rekordów"},
        Damage{"record length beyond the fields", [](QByteArray& b) { b[10] = 46; },
               "długości pól (razem 45 B) nie zgadzają się z długością rekordu (46 B)"},
        Damage{"field longer than described", [](QByteArray& b) { b[32 + 16] = 13; },
               "długości pól (razem 46 B) nie zgadzają się z długością rekordu (45 B)"},
        Damage{"zero record length",
               [](QByteArray& b) {
                   b[10] = 0;
                   b[11] = 0;
               },
               "długość rekordu wynosi 0"}),
    [](const ::testing::TestParamInfo<Damage>& info) {
        std::string name;
        for (const char* c = info.param.what; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

TEST(DbfTable, ReadsTheTableWrittenByOgr2ogr)
{
    DbfTable table(fixturePath("dos/gdal/kpk.dbf"));
    EXPECT_EQ(table.languageDriver(), 0x64);
    const int number = table.requireField("SYM_KONTA");
    const int name = table.requireField("NAZW_KONTA");
    ASSERT_TRUE(table.next());
    EXPECT_EQ(table.text(number), "1300-75411-4210-01");
    EXPECT_EQ(table.text(name),
              "Zakup materia\x88\xa2w i wyposa\xbe"
              "enia");

    DbfTable balances(fixturePath("dos/gdal/kso.dbf"));
    const int wn03 = balances.requireField("WN03");
    const int ma12 = balances.requireField("MA12");
    EXPECT_EQ(balances.field(wn03).type, 'N');
    EXPECT_EQ(balances.field(wn03).decimals, 2);
    ASSERT_TRUE(balances.next());
    EXPECT_EQ(balances.numberText(wn03), "300.00");
    EXPECT_TRUE(balances.isNull(balances.requireField("WN01")));
    EXPECT_EQ(balances.numberText(ma12), "50.00");
}
