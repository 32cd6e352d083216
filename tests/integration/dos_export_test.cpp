/*
 * Tests exportStatement on DOS FK directories. Each test writes a chart kpk.dbf and a balances
 * table kso.dbf with the helpers, runs an export and compares the statement written under the
 * start directory's ID folder byte for byte with rows built here. header and statement build the
 * expected file in Windows-1250 with CRLF lines, and STK rows get the period appended. The cases
 * cover summing sub-accounts, leaving accounts out, cleaning quotes and bars, the character
 * standard and exact sums. They also cover sumDbfAmounts on its own, errors that keep the rows
 * already written and return 0, files that cannot be written, and removing temporary tables.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <map>

#include "DbfWriter.h"
#include "DosFkFixture.h"
#include "TestSupport.h"
#include "fk/dos/DosFkSource.h"
#include "package/ExportStatement.h"
#include "platform/DbfTable.h"
#include "platform/Error.h"
#include "platform/Win1250.h"

namespace {

// One kso.dbf record: amounts as stored, keyed by field name; others blank.
std::map<QByteArray, QByteArray> months(const char* side, const QByteArray& value, int from = 1, int to = 12)
{
    // months("WN", "1.25") gives WN01 to WN12, each set to 1.25; from and to narrow the months,
    // and the numbers are padded to two digits.
    std::map<QByteArray, QByteArray> m;
    for (int i = from; i <= to; ++i)
        m[QByteArray(side) + (i < 10 ? "0" : "") + QByteArray::number(i)] = value;
    return m;
}

std::map<QByteArray, QByteArray> merged(std::map<QByteArray, QByteArray> a,
                                        const std::map<QByteArray, QByteArray>& b)
{
    // Entries of b replace those of a that have the same name.
    for (const auto& [name, value] : b)
        a[name] = value;
    return a;
}

// The data of tests/fixtures/dos/csv, written here with shapelib.
void writeSampleFk(const QString& dir)
{
    writeChart(dir + "/kpk.dbf", {
                                     {"1300-75411-4210-01",
                                      "Zakup materia\x88\xa2w i wyposa\xbe"
                                      "enia"},
                                     {"201-01", "Rozrachunki z odbiorcami"},
                                     {"1300-75411-4010", "Wynagrodzenia osobowe pracownik\xa2w"},
                                     {"998-75411-4270-01", "Zaanga\xbeowanie - us\x88ugi | remonty"},
                                     {"1301-75411-0830", "Wp\x88ywy z us\x88ug \"Stra\xbe\" - 'imprezy'"},
                                     {"1300-75421-4210-01",
                                      "Zarz\xa5"
                                      "dzanie kryzysowe - bez sald"},
                                 });
    // WN01 = 10.00 up to WN12 = 120.00, so a period of 3 sums 10 + 20 + 30 = 60.00.
    std::map<QByteArray, QByteArray> rising;
    for (int m = 1; m <= 12; ++m)
        rising[QByteArray("WN") + (m < 10 ? "0" : "") + QByteArray::number(m)] =
            QByteArray::number(10 * m) + ".00";
    // The chart has 1300-75411-4010 without a suffix, so its amounts come from -01 and -02: by
    // period 3, 3 * 1000 + 3 * 500.25 = 4500.75 on WN. 1300-75421-4210-01 has no balances and is
    // left out.
    writeBalances(dir + "/kso.dbf",
                  {
                      {"998-75411-4270-01", {{"WN03", "300.00"}, {"MA12", "50.00"}}},
                      {"1300-75411-4010-02", merged(months("WN", "500.25"), {{"MA04", "100.00"}})},
                      {"1300-75411-4210-01", merged(rising, {{"BO_WN", "100.00"}, {"MA02", "5.50"}})},
                      {"201-01", {{"WN01", "1.00"}}},
                      {"1301-75411-0830", merged(months("MA", "250.50"), {{"BO_MA", "1000.00"}})},
                      {"1300-75411-4010-01", months("WN", "1000.00")},
                  });
}

QByteArray header(const QString& kind)
{
    const QString common = QStringLiteral(
        "NUMER KONTA|NAZWA KONTA|CZĘŚĆ BUDŻETU|DZIAŁ BUDŻETU|ROZDZIAŁ BUDŻETU|NUMER PARAGRAFU|"
        "ANALITYKA PARAGRAFU|ŹRÓDŁO FINANSOWANIA|OBROTY WN|OBROTY MA|SALDO WN|SALDO MA|");
    return win1250::encode(common + (kind == "PBD"
                                         ? QStringLiteral("KWOTA PLANU BUDŻETU|ROK BUDŻETOWY")
                                         : QStringLiteral("SALDO KONTA|ROK BUDŻETOWY|OKRES ROZLICZENIOWY"))) +
           "\r\n";
}

// Rows as written for PBD; STK adds "|" and the period.
QByteArray statement(const QString& kind, int period, const QStringList& rows)
{
    QByteArray bytes = header(kind);
    for (const QString& row : rows) {
        bytes += win1250::encode(row);
        if (kind == "STK")
            bytes += "|" + QByteArray::number(period);
        bytes += "\r\n";
    }
    return bytes;
}

QStringList sampleRows(int period)
{
    // For 1300-75411-4210-01 in period 3: WN turnover 60.00 from rising, MA 5.50 from MA02, WN
    // balance 160.00 with BO_WN 100.00, account balance 160.00 - 5.50 = 154.50. Rows come in
    // account order, and the names show double quotes as apostrophes, apostrophes as blanks and
    // bars dropped.
    if (period == 3)
        return {
            R"("1300-75411-4010"|"Wynagrodzenia osobowe pracowników"|"85"|"754"|"75411"|"4010"|NULL|NULL|4500.75|0.00|4500.75|0.00|4500.75|2010)",
            R"("1300-75411-4210-01"|"Zakup materiałów i wyposażenia"|"85"|"754"|"75411"|"4210"|"01"|NULL|60.00|5.50|160.00|5.50|154.50|2010)",
            R"("1301-75411-0830"|"Wpływy z usług 'Straż' -  imprezy "|"85"|"754"|"75411"|"0830"|NULL|NULL|0.00|751.50|0.00|1751.50|-1751.50|2010)",
            R"("998-75411-4270-01"|"Zaangażowanie - usługi  remonty"|"85"|"754"|"75411"|"4270"|"01"|NULL|300.00|0.00|300.00|0.00|300.00|2010)",
        };
    // By period 12, 1300-75411-4010 reaches 12 * 1000 + 12 * 500.25 = 18003.00 on WN and MA04
    // 100.00 counts; 998-75411-4270-01 gains MA12 50.00.
    return {
        R"("1300-75411-4010"|"Wynagrodzenia osobowe pracowników"|"85"|"754"|"75411"|"4010"|NULL|NULL|18003.00|100.00|18003.00|100.00|17903.00|2010)",
        R"("1300-75411-4210-01"|"Zakup materiałów i wyposażenia"|"85"|"754"|"75411"|"4210"|"01"|NULL|780.00|5.50|880.00|5.50|874.50|2010)",
        R"("1301-75411-0830"|"Wpływy z usług 'Straż' -  imprezy "|"85"|"754"|"75411"|"0830"|NULL|NULL|0.00|3006.00|0.00|4006.00|-4006.00|2010)",
        R"("998-75411-4270-01"|"Zaangażowanie - usługi  remonty"|"85"|"754"|"75411"|"4270"|"01"|NULL|300.00|50.00|300.00|50.00|250.00|2010)",
    };
}

// A start-up directory with the package directory, and an FK directory.
class DosExport : public DosFkFixture {
protected:
    // The start directory's name holds a blank.
    QString startName() const override { return "start dir"; }
    QString statementPath() const { return startDir() + "/ID/plik.csv"; }

    // Exports into ID/plik.csv under the start directory and returns what exportStatement returns,
    // 1 in the passing cases here.
    int run(int period, const QString& kind = "PBD")
    {
        return exportStatement(settings, "ID", "plik", period, kind, feedback, nullptr);
    }
    QByteArray written() const { return readFileBytes(statementPath()); }

    static constexpr int kLatin = 2;  // the settings' character standard
    RecordingFeedback feedback;
};

struct SampleCase {
    bool gdalFixture;
    int period;
    const char* kind;
};

class DosExportSample : public DosExport, public ::testing::WithParamInterface<SampleCase> {};

TEST_P(DosExportSample, WritesTheStatementByteForByte)
{
    // The fixture tables and the files written here must give the same rows.
    const SampleCase c = GetParam();
    if (c.gdalFixture)
        settings.fkDirectory = fixturePath("dos/gdal");
    else
        writeSampleFk(fkDir());

    EXPECT_EQ(run(c.period, c.kind), 1);
    EXPECT_EQ(written(), statement(c.kind, c.period, sampleRows(c.period)));
    EXPECT_TRUE(feedback.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Periods, DosExportSample,
                         ::testing::Values(SampleCase{false, 3, "PBD"}, SampleCase{false, 3, "STK"},
                                           SampleCase{false, 12, "PBD"}, SampleCase{false, 12, "STK"},
                                           SampleCase{true, 3, "STK"}, SampleCase{true, 12, "PBD"}),
                         [](const ::testing::TestParamInfo<SampleCase>& info) {
                             // Names such as ShapelibPBD3 or GdalSTK3 tell which source, kind and
                             // period failed.
                             return std::string(info.param.gdalFixture ? "Gdal" : "Shapelib") +
                                    info.param.kind + std::to_string(info.param.period);
                         });

TEST_F(DosExport, SubAccountsAddUpAndAccountsWithoutBalancesOrTooShortAreLeftOut)
{
    settings.listWyd = "201,";
    settings.listDoch = "130,";
    settings.listPlan = "";
    settings.listZan = "";
    writeChart(
        fkDir() + "/kpk.dbf",
        {{"201-02", "Bez sald"}, {"201-01", "Rozrachunki"}, {"130", "Trzy znaki"}, {"1300", "Cztery znaki"}});
    // Only WN01 counts in period 1. 201-01 sums 1 + 4 + 2 + 8 = 15.00, taking 201-010 too since it
    // starts with 201-01, while 201-1 does not and is left out. 1300 takes WN01 64.00 and BO_MA
    // 0.50 from 1300-5, for a balance of 63.50. Rows come in account order.
    writeBalances(fkDir() + "/kso.dbf", {{"201-01-2", {{"WN01", "4.00"}}},
                                         {"201-1", {{"WN01", "16.00"}}},
                                         {"201-01", {{"WN01", "1.00"}, {"MA02", "9.99"}}},
                                         {"130", {{"WN01", "32.00"}}},
                                         {"201-010", {{"WN01", "8.00"}}},
                                         {"1300-5", {{"WN01", "64.00"}, {"BO_MA", "0.50"}}},
                                         {"201-01-1", {{"WN01", "2.00"}}}});

    EXPECT_EQ(run(1), 1);
    EXPECT_EQ(
        written(),
        statement(
            "PBD", 1,
            {R"("1300"|"Cztery znaki"|NULL|NULL|NULL|NULL|NULL|NULL|64.00|0.00|64.00|0.50|63.50|2010)",
             R"("201-01"|"Rozrachunki"|NULL|NULL|NULL|NULL|NULL|NULL|15.00|0.00|15.00|0.00|15.00|2010)"}));
    // One progress step per chart account: a total of 4 and steps from 0 to 4.
    EXPECT_EQ(feedback.events,
              (QStringList{"progress 4 0", "progress 4 1", "progress 4 2", "progress 4 3", "progress 4 4"}));
}

TEST_F(DosExport, QuotesBarsAndApostrophesAreCleaned)
{
    writeChart(fkDir() + "/kpk.dbf", {{"1300-75411-4010-01\"|", "Firma \"Abc\" | d'Or"}, {"1300-9", ""}});
    writeBalances(fkDir() + "/kso.dbf", {{"1300-75411-4010-01\"|", {{"WN01", "1.00"}}}, {"1300-9", {}}});

    EXPECT_EQ(run(1), 1);
    // The quote in the account number turns into an apostrophe and the bar is dropped. The empty
    // name is written as "NULL" in quotes, and the too-short 1300-9 gets NULL in every budget
    // column.
    EXPECT_EQ(
        written(),
        statement(
            "PBD", 1,
            {R"("1300-75411-4010-01'"|"Firma 'Abc'  d Or"|"85"|"754"|"75411"|"4010"|NULL|NULL|1.00|0.00|1.00|0.00|1.00|2010)",
             R"("1300-9"|"NULL"|NULL|NULL|NULL|NULL|NULL|NULL|0.00|0.00|0.00|0.00|0.00|2010)"}));
}

TEST_F(DosExport, LettersFollowTheCharacterStandard)
{
    writeChart(fkDir() + "/kpk.dbf", {{"1300-1", "\x8f\x86\x98"}});
    writeBalances(fkDir() + "/kso.dbf", {{"1300-1", {}}});
    const std::vector<std::pair<int, QByteArray>> cases = {
        {0, "\x8f\x86\x98"},  // brak
        {1, "\xa5\xb9\x8c"},  // Mazovia: Ą ą Ś
        {2, "\xc6\xe6\x9c"},  // Latin: Ć ć ś
    };
    // Only the character standard changes between runs; the name is the second column of the first
    // row.
    for (const auto& [standard, name] : cases) {
        settings.charStandard = standard;
        ASSERT_EQ(run(1), 1);
        EXPECT_EQ(written().split('\n').value(1).split('|').value(1), "\"" + name + "\"") << standard;
    }
}

TEST_F(DosExport, AmountsAreSummedExactly)
{
    writeChart(fkDir() + "/kpk.dbf", {{"1300-1", "Suma"}});
    // Amounts with three decimals: 130.700 + 49.208 + 8.297 = 188.205, which must come out as
    // 188.21 in every amount column.
    writeBalances(fkDir() + "/kso.dbf",
                  {{"1300-1", {{"WN01", "130.700"}}},
                   {"1300-1-1", {{"WN01", "49.208"}}},
                   {"1300-1-2", {{"WN01", "8.297"}}}},
                  balanceFields(12, 12, 3));
    EXPECT_EQ(run(1), 1);
    EXPECT_EQ(written().split('\n').value(1).split('|').mid(8, 5),
              (QList<QByteArray>{"188.21", "0.00", "188.21", "0.00", "188.21"}));
}

TEST_F(DosExport, SumDbfAmountsReadsTheSideUpToThePeriod)
{
    const QString path = fkDir() + "/kso.dbf";
    // The blank WN02 adds nothing: up to period 3 WN gives 1.25 + 1.25 = 2.50, and 102.50 with
    // BO_WN. MA up to 2 leaves out MA03 and gives 0.00, and with these fields the call up to MA11
    // throws, as in the MonthFieldMissing case.
    writeBalances(
        path,
        {{"1300-1", merged(months("WN", "1.25"), {{"BO_WN", "100.00"}, {"WN02", ""}, {"MA03", "7.00"}})}},
        balanceFields(12, 10));
    DbfTable table(path);
    ASSERT_TRUE(table.next());
    EXPECT_EQ(formatAmount(sumDbfAmounts(table, false, "WN", 3)), "2.50");
    EXPECT_EQ(formatAmount(sumDbfAmounts(table, true, "WN", 3)), "102.50");
    EXPECT_EQ(formatAmount(sumDbfAmounts(table, true, "MA", 2)), "0.00");
    EXPECT_THROW(sumDbfAmounts(table, false, "MA", 11), TarvinError);
}

// rowsKept are the rows that must already be in the file when the error stops the export; error
// builds the expected text from the FK directory.
struct Failure {
    const char* what;
    std::function<void(const QString& fkDir)> prepare;
    int period;
    QStringList rowsKept;
    std::function<QString(const QString& fkDir)> error;
};

class DosExportFailure : public DosExport, public ::testing::WithParamInterface<Failure> {};

TEST_P(DosExportFailure, ShowsTheErrorKeepsWhatWasWrittenAndReturnsZero)
{
    const Failure& f = GetParam();
    f.prepare(fkDir());

    // The export returns 0, keeps the rows written so far and shows one error message with the
    // fixed prefix, no title and the error icon.
    EXPECT_EQ(run(f.period), 0);
    EXPECT_EQ(written(), statement("PBD", f.period, f.rowsKept));
    ASSERT_EQ(feedback.messages.size(), 1u);
    EXPECT_EQ(feedback.messages[0].text, QStringLiteral("PRZEGRYWANIE BŁAD") + f.error(fkDir()));
    EXPECT_EQ(feedback.messages[0].title, QString());
    EXPECT_EQ(feedback.messages[0].icon, MessageIcon::Error);
}

// The chart lists 1300-2 first, but rows go out in account order. So in AmountUnreadable the row
// of 1300-1 is in the file when the amount of 1300-2, record 2 of kso.dbf, is refused.
void writeTwoAccounts(const QString& dir, const QByteArray& secondAmount,
                      const std::vector<DbfFieldSpec>& fields)
{
    writeChart(dir + "/kpk.dbf", {{"1300-2", "Drugie"}, {"1300-1", "Pierwsze"}});
    writeBalances(dir + "/kso.dbf", {{"1300-1", {{"WN01", "1.00"}}}, {"1300-2", {{"WN01", secondAmount}}}},
                  fields);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, DosExportFailure,
    ::testing::Values(
        Failure{"MonthFieldMissing",
                [](const QString& d) { writeTwoAccounts(d, "2.00", balanceFields(12, 10)); },
                11,
                {},
                [](const QString& d) { return QStringLiteral("Brak pola MA11 w pliku %1/kso.dbf.").arg(d); }},
        Failure{"AmountUnreadable",
                [](const QString& d) { writeTwoAccounts(d, "1,50", balanceFields()); },
                1,
                {R"("1300-1"|"Pierwsze"|NULL|NULL|NULL|NULL|NULL|NULL|1.00|0.00|1.00|0.00|1.00|2010)"},
                [](const QString& d) {
                    // A comma in an amount is refused; the record is counted from one.
                    return QStringLiteral("Niepoprawna liczba „1,50” w polu WN01 rekordu 2 pliku %1/kso.dbf.")
                        .arg(d);
                }},
        Failure{"BalancesMissing",
                [](const QString& d) {
                    // Only the chart is written, so kso.dbf is missing.
                    writeChart(d + "/kpk.dbf", {{"1300-1", "Pierwsze"}});
                },
                1,
                {},
                [](const QString& d) { return QStringLiteral("Nie znaleziono pliku %1/kso.dbf.").arg(d); }},
        Failure{"ChartDamaged",
                [](const QString& d) {
                    // Chopping 40 bytes leaves the chart one whole record short of its header, so
                    // the export fails before any row is written.
                    writeTwoAccounts(d, "2.00", balanceFields());
                    QByteArray bytes = readFileBytes(d + "/kpk.dbf");
                    bytes.chop(40);
                    writeFileBytes(d + "/kpk.dbf", bytes);
                },
                1,
                {},
                [](const QString& d) {
                    return QStringLiteral(
                               "Plik %1/kpk.dbf jest uszkodzony: nagłówek podaje 2 rekordów, a plik mieści "
                               "tylko 1.")
                        .arg(d);
                }}),
    [](const ::testing::TestParamInfo<Failure>& info) { return std::string(info.param.what); });

TEST_F(DosExport, FileThatCannotBeCreatedReturnsZeroSilently)
{
    writeSampleFk(fkDir());
    // A package directory that does not exist gives 0 without any message or progress event.
    EXPECT_EQ(exportStatement(settings, "NO_SUCH_DIR", "plik", 3, "STK", feedback, nullptr), 0);
    EXPECT_TRUE(feedback.events.isEmpty());
}

TEST_F(DosExport, WriteErrorIsReported)
{
    // Writes to /dev/full fail for lack of space, so linking the statement path to it makes the
    // write fail after the file opens.
    if (!QFile::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    writeSampleFk(fkDir());
    ASSERT_TRUE(QFile::link("/dev/full", statementPath()));
    EXPECT_EQ(run(3), 0);
    ASSERT_EQ(feedback.messages.size(), 1u);
    EXPECT_TRUE(feedback.messages[0].text.startsWith(QStringLiteral("PRZEGRYWANIE BŁADBłąd zapisu pliku ")))
        << feedback.messages[0].text.toStdString();
}

TEST_F(DosExport, RemovesTheTemporaryAnswerTablesFirst)
{
    writeSampleFk(fkDir());
    // Names starting with _QSQL and ending in .dbf, in either case, are removed; another extension
    // or no leading underscore keeps the file.
    const QStringList names = {"_QSQL12.dbf", "_qsql3.DBF", "_QSQL4.txt", "QSQL5.dbf"};
    for (const QString& name : names)
        writeFileBytes(startDir() + "/" + name, "x");
    EXPECT_EQ(run(3), 1);
    QStringList left;
    for (const QString& name : names) {
        if (QFile::exists(startDir() + "/" + name))
            left << name;
    }
    EXPECT_EQ(left, (QStringList{"_QSQL4.txt", "QSQL5.dbf"}));
}

}  // namespace
