/*
 * Tests DbfTable on small dBASE files that the test helpers write, that are crafted byte by byte,
 * or that are damaged after writing. The tests cover walking live records, reading text, raw and
 * numeric fields, null numbers, finding fields and files, and refusing bad headers with an error
 * that names the file. Errors are caught as TarvinError and compared by their text. The last two
 * tests go on through exportStatement and iFKGenKont. They check that a field of length zero stops
 * both with one message, and that NUL-padded character fields give the same output as blank-padded
 * ones.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "DbfWriter.h"
#include "TestSupport.h"
#include "accountmap/AccountMap.h"
#include "package/ExportStatement.h"
#include "platform/DbfTable.h"
#include "platform/Error.h"

namespace {

// Records are 1 + 12 + 20 + 12 = 45 bytes long; the damage cases below rely on this layout.
const std::vector<DbfFieldSpec> kFields = {
    {"SYM_KONTA", 'C', 12, 0},
    {"NAZW_KONTA", 'C', 20, 0},
    {"BO_WN", 'N', 12, 2},
};

// Four records: the second is marked deleted and the third has an empty name and amount.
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

// Returns the text of the TarvinError the action throws, or "(no error)", so a missing error fails
// the comparison instead of escaping.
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
    // The lower-case name still finds NAZW_KONTA, so names are matched without regard to case.
    const int name = table.fieldIndex("nazw_konta");
    const int opening = table.requireField("BO_WN");
    ASSERT_EQ(name, 1);
    EXPECT_EQ(table.field(opening).decimals, 2);

    QList<QByteArray> seen;
    // recordNumber counts every stored record from zero, deleted ones included, so the live
    // records show 0, 2 and 3.
    while (table.next())
        seen << table.text(account) + "|" + table.text(name) + "|" + table.numberText(opening).toByteArray() +
                    "|" + QByteArray::number(table.recordNumber());
    // text keeps leading blanks but drops trailing padding, and an empty number field gives empty
    // number text.
    EXPECT_EQ(seen, (QList<QByteArray>{"  130-1|Kasa \x9d\xa5|12.50|0", "202|||2", "203|koniec|-0.01|3"}));
    EXPECT_FALSE(table.next());

    table.rewind();
    ASSERT_TRUE(table.next());
    // raw hands over all 12 stored bytes, trailing blanks included.
    EXPECT_EQ(table.raw(account), QByteArrayView("  130-1     "));
    EXPECT_FALSE(table.isNull(opening));
}

// A number field that is blank or all asterisks reads as null, while "0.00" is a value.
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
    // fieldIndex answers -1 for an unknown name, where requireField throws an error naming the
    // table's path.
    EXPECT_EQ(table.fieldIndex("MA11"), -1);
    EXPECT_EQ(errorOf([&] { table.requireField("MA11"); }),
              QStringLiteral("Brak pola MA11 w pliku %1.").arg(table.path()));
}

// KPK.DBF is found when kpk.dbf is asked for; when no file matches, the path built from the name
// as given comes back.
TEST(DbfTable, LocateFindsUpperCaseNames)
{
    QTemporaryDir dir;
    writeDbf(dir.filePath("KPK.DBF"), kFields, {});
    EXPECT_EQ(DbfTable::locate(dir.path(), "kpk.dbf"), dir.filePath("KPK.DBF"));
    EXPECT_EQ(DbfTable::locate(dir.path(), "kso.dbf"), dir.filePath("kso.dbf"));
}

// One way to damage the sample file; reason is compared with the start of the text that follows
// the file name in the error.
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
    // The damages edit the header: bytes 4 to 7 hold the record count, 8 and 9 the header length,
    // 10 and 11 the record length, and byte 32 + 16 the first field's length, 12, so writing 13
    // there makes the fields add up to 46.
    GetParam().apply(bytes);
    writeFileBytes(path, bytes);

    const QString text = errorOf([&] {
        DbfTable table(path);
        while (table.next()) {
        }
    });
    // An empty reason also accepts the separate message for an empty file.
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
                   // Header length, lowest byte first: 0x00 + 0x10 * 256 = 4096, longer than the
                   // whole 129 + 4 * 45 + 1 byte file.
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
                   // A record length of 0 gets its own message instead of the comparison with the
                   // field lengths.
                   b[10] = 0;
                   b[11] = 0;
               },
               "długość rekordu wynosi 0"}),
    [](const ::testing::TestParamInfo<Damage>& info) {
        // Test names may hold only letters, digits and underscores, so every other character of
        // what becomes '_'.
        std::string name;
        for (const char* c = info.param.what; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// The first record of each fixture table is checked, the chart by its text and the balances by
// numeric text, with WN01 null.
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

namespace {

// A dBASE file put together byte by byte: character fields of the given
// lengths (0 allowed, as no writer would make it) and `count` records of
// blanks.
QByteArray craftedDbf(const std::vector<std::pair<QByteArray, int>>& fields, int count)
{
    // One byte per record goes before the fields, so fields of length 0 give records of a single
    // byte.
    int recordLength = 1;
    for (const auto& field : fields)
        recordLength += field.second;
    // A 32-byte table header, one 32-byte descriptor per field and one terminator byte: two fields
    // give 32 + 64 + 1 = 97.
    const int headerLength = 32 + 32 * int(fields.size()) + 1;
    QByteArray bytes(32, '\0');
    bytes[0] = 0x03;
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = char((count >> (8 * i)) & 0xFF);
    bytes[8] = char(headerLength & 0xFF);
    bytes[9] = char(headerLength >> 8);
    bytes[10] = char(recordLength & 0xFF);
    bytes[11] = char(recordLength >> 8);
    // Each descriptor holds the name from byte 0, the type 'C' at byte 11 and the length in the
    // single byte 16.
    for (const auto& [name, length] : fields) {
        QByteArray descriptor(32, '\0');
        descriptor.replace(0, name.size(), name);
        descriptor[11] = 'C';
        descriptor[16] = char(length);
        bytes += descriptor;
    }
    // 0x0D ends the descriptors; the all-blank records follow, then the end-of-file byte 0x1A.
    bytes += '\x0D';
    bytes += QByteArray(qsizetype(count) * recordLength, ' ');
    bytes += '\x1A';
    return bytes;
}

// Every character field of the table padded with NUL bytes instead of blanks.
void padWithNul(const QString& path)
{
    QByteArray bytes = readFileBytes(path);
    // The table is opened only for the layout: record count, record length, field types and
    // offsets.
    DbfTable table(path);
    // Bytes 8 and 9 hold the header length, lowest byte first; every record position is counted
    // from it.
    const int headerLength = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
    for (int r = 0; r < table.recordCount(); ++r) {
        for (int f = 0; f < table.fieldCount(); ++f) {
            const DbfTable::Field& field = table.field(f);
            if (field.type != 'C')
                continue;
            const qsizetype start = headerLength + qsizetype(r) * table.recordLength() + field.offset;
            // Walks back from the field's last byte, turning blanks into NUL until another byte is
            // met, so blanks inside the text stay.
            for (qsizetype i = start + field.length - 1; i >= start && bytes[i] == ' '; --i)
                bytes[i] = '\0';
        }
    }
    writeFileBytes(path, bytes);
}

// The same request serves every test, so only the start and FK directories change.
AccountMapRequest mapRequest(const QString& start, const QString& fk)
{
    AccountMapRequest request;
    request.startDir = start;
    request.fkDirectory = fk;
    request.listWyd = "1300,";
    request.listDoch = "1301,";
    request.operatorName = "Operator";
    return request;
}

}  // namespace

// An account number or name field of length 0 would give every record of a
// crafted file a single byte, and the readers would reserve room for
// millions of them; the file is refused as damaged before that.
TEST(DbfTable, AccountAndNameFieldsOfLengthZeroAreRefusedAsDamaged)
{
    struct Case {
        const char* file;
        std::vector<std::pair<QByteArray, int>> fields;
        const char* field;
    };
    // The two crafted kpk.dbf files put the zero length first on both fields, then on the name
    // alone; kso.dbf has a zero-length SYM_KONTA.
    const std::vector<Case> cases = {
        {"kpk.dbf", {{"SYM_KONTA", 0}, {"NAZW_KONTA", 0}}, "SYM_KONTA"},
        {"kpk.dbf", {{"SYM_KONTA", 20}, {"NAZW_KONTA", 0}}, "NAZW_KONTA"},
        {"kso.dbf", {{"SYM_KONTA", 0}}, "SYM_KONTA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.field);
        QTemporaryDir dir;
        const QString fk = dir.filePath("fk");
        const QString start = dir.filePath("start");
        QDir().mkpath(start + "/ID");
        writeSmallDosFk(fk);
        const QString path = fk + "/" + c.file;
        // 200000 records of one byte each; the table still opens below, so the error has to come
        // from the field length check.
        writeFileBytes(path, craftedDbf(c.fields, 200000));
        const QString expected = QStringLiteral("Plik %1 jest uszkodzony: pole %2 ma długość 0.")
                                     .arg(path, QString::fromLatin1(c.field));

        DbfTable table(path);
        // requireTextField raises the damage error, naming the field whose length is 0.
        EXPECT_EQ(errorOf([&] { table.requireTextField(c.field); }), expected);

        RecordingFeedback exportFeedback;
        // The export returns 0 and shows exactly one message, which ends with the same error.
        EXPECT_EQ(
            exportStatement(smallDosFkSettings(start, fk), "ID", "plik", 3, "STK", exportFeedback, nullptr),
            0);
        ASSERT_EQ(exportFeedback.messages.size(), 1u);
        EXPECT_TRUE(exportFeedback.messages[0].text.endsWith(expected))
            << exportFeedback.messages[0].text.toStdString();

        // The account map is checked only for the chart file cases: it returns -1 and puts its own
        // heading before the error.
        if (QByteArray(c.file) == "kpk.dbf") {
            RecordingFeedback mapFeedback;
            EXPECT_EQ(iFKGenKont(mapRequest(start, fk), mapFeedback), -1);
            ASSERT_EQ(mapFeedback.messages.size(), 1u);
            EXPECT_EQ(mapFeedback.messages[0].text, "Error  in iFKGenKont(...)\n\n" + expected);
        }
    }
}

// Some writers pad character fields with NUL bytes. Read with the padding,
// the chart's account numbers would not match their balances, and the
// statements would come out empty with no word said.
TEST(DbfTable, CharacterFieldsPaddedWithNulReadAsPaddedWithBlanks)
{
    QTemporaryDir dir;
    const QString blanks = dir.filePath("blanks");
    const QString nuls = dir.filePath("nuls");
    writeSmallDosFk(blanks);
    writeSmallDosFk(nuls);
    // Only the chart is padded, so its account numbers have to match the blank-padded ones in
    // kso.dbf.
    padWithNul(nuls + "/kpk.dbf");  // kso.dbf keeps its blanks
    // Makes sure the padding is really there, so the test cannot pass on an unchanged file.
    ASSERT_TRUE(readFileBytes(nuls + "/kpk.dbf").contains(QByteArray("4210\0\0", 6)));

    DbfTable table(nuls + "/kpk.dbf");
    const int account = table.requireTextField("SYM_KONTA");
    const int name = table.requireTextField("NAZW_KONTA");
    ASSERT_TRUE(table.next());
    // text drops NUL padding as it drops blanks.
    EXPECT_EQ(table.text(account), "1300-750-75411-4210");
    EXPECT_EQ(table.text(name), "Zakup materia\x88\xa2w");

    QMap<QString, QByteArray> statements;
    QMap<QString, QByteArray> maps;
    for (const QString& fk : {blanks, nuls}) {
        const QString start = fk + "-start";
        QDir().mkpath(start + "/ID");
        RecordingFeedback feedback;
        ASSERT_EQ(exportStatement(smallDosFkSettings(start, fk), "ID", "plik", 3, "STK", feedback, nullptr),
                  1);
        EXPECT_TRUE(feedback.messages.empty());
        statements[fk] = readFileBytes(start + "/ID/plik.csv");

        ASSERT_EQ(iFKGenKont(mapRequest(start, fk), feedback), 4);
        maps[fk] = readFileBytes(start + "/MapKontAll.csv");
    }
    // Both directories must give byte-identical statements and account maps.
    EXPECT_EQ(statements[nuls], statements[blanks]);
    // One header line and three account lines, so the padded chart still matches three accounts
    // with balances.
    EXPECT_EQ(statements[nuls].count("\r\n"), 4) << "header and three accounts with balances";
    EXPECT_TRUE(statements[nuls].contains("\"1300-750-75411-4210\"|")) << statements[nuls].toStdString();
    EXPECT_EQ(maps[nuls], maps[blanks]);
    EXPECT_FALSE(maps[nuls].contains('\0'));
}
