// The Windows edition's FK source against real Firebird databases, made
// with isql-fb from Windows-1250 scripts and opened by the embedded engine.

#include <gtest/gtest.h>
#include <ibase.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <functional>
#include <map>

#include "BatchRunner.h"
#include "FirebirdFixture.h"
#include "TestSupport.h"
#include "package/ExportStatement.h"
#include "fk/windows/WindowsFkClient.h"
#include "statement/StatementWriter.h"
#include "fk/windows/WindowsFkSource.h"
#include "platform/Error.h"
#include "platform/ProcessRunner.h"
#include "platform/Win1250.h"

namespace {

// Header of the PBD statement: fourteen bar-separated columns ending in the plan amount and the
// budget year. It is kept as UTF-8 source text, and header() turns it into a QString before
// fileLines encodes it.
const char* const kHeaderPbd =
    "NUMER KONTA|NAZWA KONTA|CZĘŚĆ BUDŻETU|DZIAŁ BUDŻETU|ROZDZIAŁ BUDŻETU|NUMER PARAGRAFU|"
    "ANALITYKA PARAGRAFU|ŹRÓDŁO FINANSOWANIA|OBROTY WN|OBROTY MA|SALDO WN|SALDO MA|"
    "KWOTA PLANU BUDŻETU|ROK BUDŻETOWY";
// STK shares the first twelve columns, then has the account balance, the year and the period,
// fifteen columns in all. The extra period column is why STK rows end in 2024|3 and PBD rows only
// in 2024.
const char* const kHeaderStk =
    "NUMER KONTA|NAZWA KONTA|CZĘŚĆ BUDŻETU|DZIAŁ BUDŻETU|ROZDZIAŁ BUDŻETU|NUMER PARAGRAFU|"
    "ANALITYKA PARAGRAFU|ŹRÓDŁO FINANSOWANIA|OBROTY WN|OBROTY MA|SALDO WN|SALDO MA|"
    "SALDO KONTA|ROK BUDŻETOWY|OKRES ROZLICZENIOWY";

// Lines as they must stand in the file: Windows-1250, CR LF.
QByteArray fileLines(const QStringList& lines)
{
    QByteArray bytes;
    // Each line, the last one too, gets its own CR LF. So a statement of a header and N rows holds
    // N+1 "\r\n" pairs, and the tests count lines that way: a header plus six rows gives 7.
    for (const QString& line : lines)
        bytes += win1250::encode(line) + "\r\n";
    return bytes;
}

// Any kind other than "PBD" gets the STK header. fromUtf8 is needed because the constants are
// UTF-8 source bytes with Polish letters.
QString header(const QString& kind)
{
    return QString::fromUtf8(kind == QLatin1String("PBD") ? kHeaderPbd : kHeaderStk);
}

// Creates PATH with isql-fb (embedded engine, no server) and runs the
// script in it: the database's default character set and the connection's
// are `charset` ("NONE": a database without a default character set), the
// script's text is encoded in it (Windows-1250 for NONE).
void createDatabase(const QString& path, const QString& script,
                    const QString& charset = QStringLiteral("WIN1250"))
{
    // The script is written beside the database, as PATH.sql, and is left there.
    const QString scriptPath = path + QStringLiteral(".sql");
    // SYSDBA with masterkey are the same credentials the test settings later pass to the export,
    // so the created file is readable under them.
    QString text = QStringLiteral("SET SQL DIALECT 3;\nCREATE DATABASE '") + path +
                   QStringLiteral("' USER 'SYSDBA' PASSWORD 'masterkey'");
    // With NONE the DEFAULT CHARACTER SET clause is left out entirely, rather than naming NONE.
    if (charset != QLatin1String("NONE"))
        text += QStringLiteral(" DEFAULT CHARACTER SET ") + charset;
    text += QStringLiteral(";\n") + script;
    // Only a UTF8 database gets a UTF-8 script. NONE and WIN1250 scripts are Windows-1250 bytes,
    // which matches what -ch tells isql-fb to expect in each case.
    writeFileBytes(scriptPath, charset == QLatin1String("UTF8") ? text.toUtf8() : win1250::encode(text));
    // Runs as "isql-fb -q -b -ch CHARSET -i SCRIPT" from the temporary directory. The bail option
    // makes the first failing statement end the run with an error status.
    const ProcessResult result =
        runProcess(QStringLiteral("isql-fb"),
                   {QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-ch"), charset,
                    QStringLiteral("-i"), scriptPath},
                   QDir::tempPath());
    // An ASSERT inside this void helper only returns from the helper. The calling test is marked
    // failed but goes on, so callers that need the file still run their export against whatever
    // exists.
    ASSERT_TRUE(result.succeeded()) << result.errorText.toStdString() << result.standardOutput.constData()
                                    << result.standardError.constData();
}

// The fixture database, made once for the whole test program; the tests
// read it, and only the period-2 test changes its one row, back again at its
// end. Constructing an FkDatabase first gives this process its lock
// directory for the embedded engine (FIREBIRD_LOCK), which isql-fb inherits.
struct SuiteDatabase {
    // Built once, on the first call of suiteDatabase(), before any test that needs it reads the
    // file.
    SuiteDatabase()
    {
        {
            // The FkDatabase is destroyed at the end of this block; only the environment it sets
            // up on construction is wanted, and that must happen before isql-fb is started.
            FkDatabase chooseLockDirectory;
        }
        // The file lives inside the QTemporaryDir member, so it is removed when the static object
        // is destroyed at program exit.
        path = dir.filePath(QStringLiteral("fk.fdb"));
        createDatabase(path,
                       win1250::decode(readFileBytes(fixturePath(QStringLiteral("windows/fk_test.sql")))));
        // Creation failures are recorded rather than thrown. Every SetUp asserts this flag, so a
        // broken fixture fails each test, not just the first one to run.
        made = QFile::exists(path);
    }
    QTemporaryDir dir;
    QString path;
    bool made = false;
};

const SuiteDatabase& suiteDatabase()
{
    // Function-local static: initialised once, on first use, by whichever test's SetUp calls it
    // first. Later calls reuse the same file.
    static const SuiteDatabase database;
    return database;
}

class WindowsFkTest : public ::testing::Test {
protected:
    // Each test gets a fresh START directory and settings aimed at the shared database. Tests
    // freely change settings afterwards, since SetUp rebuilds them for the next test.
    void SetUp() override
    {
        ASSERT_TRUE(suiteDatabase().made);
        m_database = suiteDatabase().path;
        ASSERT_TRUE(m_start.isValid());
        // Exports write START/EF2403/<kind>.csv, so the EF2403 directory has to exist before any
        // export runs.
        ASSERT_TRUE(QDir().mkpath(m_start.filePath(QStringLiteral("EF2403"))));
        settings.startDir = m_start.path();
        settings.windowsEdition = true;
        // The year appears as the ROK BUDŻETOWY column, 2024, at the end of every expected row.
        settings.year = QStringLiteral("2024");
        settings.listWyd = QStringLiteral("1300,");
        settings.listDoch = QStringLiteral("1301,");
        settings.listPlan = QStringLiteral("998,");
        settings.listZan = QStringLiteral("998,");
        settings.partNumber = QStringLiteral("85");
        // fkDirectory holds a database name, not a directory. Tests point it at other files, at
        // missing files, at an empty string or at a server name.
        settings.fkDirectory = m_database;
        settings.fkUser = QStringLiteral("SYSDBA");
        settings.fkPassword = QStringLiteral("masterkey");
    }

    // Runs one export into START/EF2403/<kind>.csv and returns the file.
    QByteArray exportFile(const QString& kind, int period, int* result = nullptr)
    {
        // The result is 1 for a finished export and 0 for one stopped by an error, as the tests
        // below check.
        const int r =
            exportStatement(settings, QStringLiteral("EF2403"), kind, period, kind, feedback, &database);
        if (result)
            *result = r;
        // The file is read back whatever the result, because failed exports are expected to leave
        // a header-only file.
        return readFileBytes(m_start.filePath(QStringLiteral("EF2403/") + kind + QStringLiteral(".csv")));
    }

    QString onlyMessage() const
    {
        // Gives the text only when exactly one message arrived. Otherwise it gives an empty
        // string, so failure output after an "expected no messages" check shows a lone message in
        // full.
        return feedback.messages.size() == 1 ? feedback.messages.front().text : QString();
    }

    QString m_database;

    // A new QTemporaryDir per test, so the CSV files of one test never reach another.
    QTemporaryDir m_start;
    ExportSettings settings;
    RecordingFeedback feedback;
    // One FkDatabase per test. The connection made by the first export is kept in it and reused by
    // later exports in the same test, which the connectCount checks rely on.
    FkDatabase database;
};

// The parameter is the statement kind, "PBD" or "STK".
class WindowsFkKindTest : public WindowsFkTest, public ::testing::WithParamInterface<const char*> {};

// Every kind of row of period 3 (fixture fk_test.sql), sorted by account:
// a NULL account and a non-exported account with NULL amounts are skipped;
// a four-character account; a NULL name; a name with a quote and a bar;
// an apostrophe kept; NUMERIC(18,2), DOUBLE PRECISION and NUMERIC(18,3)
// amounts taken exactly (0.350 - 0.355 is -0.005, written -0.01).
TEST_P(WindowsFkKindTest, WritesTheStatementByteForByte)
{
    const QString kind = QString::fromLatin1(GetParam());
    // PBD rows end in the year alone; STK rows add the period, 3.
    const QString tail = kind == QLatin1String("PBD") ? QStringLiteral("2024") : QStringLiteral("2024|3");
    // Each row ends in five amounts: WN, MA, cumulative WN, cumulative MA, and their difference.
    // For example, 1234567890.12 − 100.00 = 1234567790.12, and 0.00 − 1051.50 = −1051.50. The rows
    // are listed in account order.
    const QStringList rows = {
        QStringLiteral("\"1300\"|\"zażółć gęślą jaźń – syntetyka\"|NULL|NULL|NULL|NULL|NULL|NULL|"
                       "0.00|0.00|0.00|0.00|0.00|"),
        QStringLiteral(
            "\"1300-75411-4010-01\"|\"ZAŻÓŁĆ GĘŚLĄ JAŹŃ\"|\"85\"|\"754\"|\"75411\"|\"4010\"|\"01\"|NULL|"
            "12500.00|0.00|37500.00|0.00|37500.00|"),
        QStringLiteral("\"1300-75411-4210\"|\"NULL\"|\"85\"|\"754\"|\"75411\"|\"4210\"|NULL|NULL|"
                       "-12.50|0.10|1234567890.12|100.00|1234567790.12|"),
        QStringLiteral(
            "\"1300-75411-4270\"|\"Zakup usług remontowych 'Wąż W-52'\"|\"85\"|\"754\"|\"75411\"|\"4270\"|"
            "NULL|NULL|0.01|0.00|0.01|0.00|0.01|"),
        QStringLiteral(
            "\"1301-75411-0830\"|\"Wpływy z usług 'ŁĄCZNOŚĆ'  opłaty\"|\"85\"|\"754\"|\"75411\"|\"0830\"|"
            "NULL|NULL|0.00|350.50|0.00|1051.50|-1051.50|"),
        QStringLiteral(
            "\"998-75411-3020-02-1\"|\"Plan wydatków – środki ochrony osobistej\"|\"85\"|\"754\"|\"75411\"|"
            "\"3020\"|\"02\"|\"1\"|1000.00|0.00|0.35|0.36|-0.01|"),
    };
    // The header comes first, then each row with the tail of this kind appended.
    QStringList expected = {header(kind)};
    for (const QString& row : rows)
        expected << row + tail;

    int result = -1;
    EXPECT_EQ(exportFile(kind, 3, &result), fileLines(expected));
    // 1 means the export finished. An empty message list is checked as well, so a success that
    // still raised a warning fails the test.
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(feedback.messages.empty()) << onlyMessage().toStdString();
}

INSTANTIATE_TEST_SUITE_P(BothKinds, WindowsFkKindTest, ::testing::Values("PBD", "STK"));

TEST_F(WindowsFkTest, CountsEveryResultRowForTheProgressAndWritesOnlyExportedAccounts)
{
    // The writer goes to an in-memory buffer, so this test looks only at counts and progress
    // events, not at the file.
    QBuffer out;
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    StatementWriter writer(out, QStringLiteral("STK"), settings.year, settings.partNumber, 3);
    // Calls the reader directly, without exportStatement, so the events recorded are exactly the
    // reader's own.
    readWindowsFk(database, settings, 3, writer, feedback);

    // Eight result rows come back but six are written: the NULL account and the account outside
    // the export lists are skipped.
    EXPECT_EQ(writer.rowsWritten(), 6);
    // While the database is asked, no maximum (the bar says only that the
    // program waits). Eight result rows: the maximum first, then the record
    // number after each move; the last move (past the end) leaves it on the
    // last record.
    QStringList expected = {QStringLiteral("progress 0 0"), QStringLiteral("progress 8 0")};
    // The seven moves inside the result report records 2 to 8. After the maximum, ten events are
    // expected in all.
    for (int position = 2; position <= 8; ++position)
        expected << QStringLiteral("progress 8 %1").arg(position);
    expected << QStringLiteral("progress 8 8");
    EXPECT_EQ(feedback.events, expected);
}

TEST_F(WindowsFkTest, SecondExportKeepsTheConnectionAndSeesDataThroughAFreshTransaction)
{
    // %2 fills WN, the cumulative WN and the difference. With MA and the cumulative MA both zero,
    // the difference equals WN: 10.00 before the change, 20.00 after.
    const QString row =
        QStringLiteral("\"1300-1\"|\"%1\"|NULL|NULL|NULL|NULL|NULL|NULL|%2|0.00|%2|0.00|%2|2024");
    EXPECT_EQ(exportFile(QStringLiteral("PBD"), 2),
              fileLines({header(QStringLiteral("PBD")), row.arg(QStringLiteral("Przed zmianą"), "10.00")}));

    // Another connection changes the row and commits, while the first
    // export's transaction is still open.
    const QString changed = executeAndCommit(
        m_database, "update WYNIK_KVR set NAZWA = 'Po zmianie', WN = 20, NARAST_WN = 20 where OKRES = 2");
    // An empty string from executeAndCommit means the statement ran and committed; anything else
    // is the error text.
    ASSERT_TRUE(changed.isEmpty()) << changed.toStdString();

    // The setting now names no database at all: the open connection is used.
    settings.fkDirectory = m_start.filePath(QStringLiteral("brak.fdb"));
    EXPECT_EQ(exportFile(QStringLiteral("PBD"), 2),
              fileLines({header(QStringLiteral("PBD")), row.arg(QStringLiteral("Po zmianie"), "20.00")}));
    EXPECT_TRUE(feedback.messages.empty()) << onlyMessage().toStdString();

    // One connection and two transactions. The single rollback is the first export's transaction,
    // which was still open after that export returned. It is closed by the second export, whose
    // own transaction is still open here.
    const FkDatabase::Impl& d = database.impl();
    EXPECT_EQ(d.connectCount, 1);
    EXPECT_EQ(d.transactionCount, 2);
    EXPECT_EQ(d.rollbackCount, 1);

    // The name holds 'ą', so the statement goes out as Windows-1250 bytes. It puts the period-2
    // row back to its fixture values for the tests that run later on the same database.
    const QString restored = executeAndCommit(
        m_database,
        win1250::encode(QStringLiteral("update WYNIK_KVR set NAZWA = 'Przed zmianą', WN = 10, NARAST_WN = 10 "
                                       "where OKRES = 2")));
    EXPECT_TRUE(restored.isEmpty()) << restored.toStdString();
}

// One period of the fixture per amount column, and the column name the error message must contain.
struct NullAmountCase {
    int period;
    const char* column;
};

class WindowsFkNullAmountTest : public WindowsFkTest, public ::testing::WithParamInterface<NullAmountCase> {};

// Periods 4 to 7: 1300-1 whole, 1300-2 with a NULL in one amount, 1300-3 whole.
TEST_P(WindowsFkNullAmountTest, StopsTheExportAndKeepsTheRowsBefore)
{
    // Row 1300-1 of each period is whole, so it must reach the file. The −1.00 difference is 3.00
    // − 4.00.
    const NullAmountCase c = GetParam();
    int result = -1;
    EXPECT_EQ(exportFile(QStringLiteral("PBD"), c.period, &result),
              fileLines({header(QStringLiteral("PBD")),
                         QStringLiteral("\"1300-1\"|\"Pierwsze\"|NULL|NULL|NULL|NULL|NULL|NULL|"
                                        "1.00|2.00|3.00|4.00|-1.00|2024")}));
    // The NULL amount in 1300-2 stops the export with result 0. 1300-3 is never written, even
    // though it is whole.
    EXPECT_EQ(result, 0);
    const QString message = onlyMessage();
    EXPECT_TRUE(message.startsWith(QStringLiteral("PRZEGRYWANIE BŁAD"))) << message.toStdString();
    // The message must name both the column holding the NULL and the account it belongs to.
    EXPECT_TRUE(message.contains(QLatin1String(c.column))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("1300-2"))) << message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(EachAmount, WindowsFkNullAmountTest,
                         ::testing::Values(NullAmountCase{4, "WN"}, NullAmountCase{5, "MA"},
                                           NullAmountCase{6, "NARAST_WN"}, NullAmountCase{7, "NARAST_MA"}));

// DOUBLE PRECISION amounts keep every digit a double holds: read through a
// float, 1234567.89 would be written 1234567.88 and 16777217.01 16777216.00.
TEST_F(WindowsFkTest, DoublePrecisionAmountsOfManyDigitsAreWrittenExactly)
{
    struct Case {
        const char* value;     // as the database holds it
        const char* written;   // in the statement
        const char* negated;   // the plan amount: 0 minus it
    };
    // Values sit just past float precision, or have many integer digits. 12345678.9 shows that
    // amounts are always written with two decimals.
    const std::vector<Case> cases = {
        {"1234567.89", "1234567.89", "-1234567.89"},
        {"-9876543.21", "-9876543.21", "9876543.21"},
        {"12345678.9", "12345678.90", "-12345678.90"},
        {"16777217.01", "16777217.01", "-16777217.01"},
        {"99999999.99", "99999999.99", "-99999999.99"},
        {"123456789012.34", "123456789012.34", "-123456789012.34"},
        {"0.07", "0.07", "-0.07"},
    };
    QString inserts;
    QStringList expected = {header(QStringLiteral("PBD"))};
    // Seven cases keep the account suffixes to one digit, so text order of the accounts matches
    // insert order and the expected row order.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const QString account = QStringLiteral("1300-%1").arg(i + 1);
        // Values are pasted into the SQL as literals, so they reach the DOUBLE PRECISION column
        // exactly as written in the table above.
        inserts += QStringLiteral("INSERT INTO KWOTY VALUES ('%1', %2);\n").arg(account, cases[i].value);
        // WN holds the value and NARAST_MA too, both DOUBLE PRECISION.
        expected << QStringLiteral("\"%1\"|\"Kwota\"|NULL|NULL|NULL|NULL|NULL|NULL|%2|0.00|0.00|%2|%3|2024")
                        .arg(account, cases[i].written, cases[i].negated);
    }
    // A separate database file in START, so the shared fixture is untouched.
    settings.fkDirectory = m_start.filePath(QStringLiteral("podwojna.fdb"));
    // The procedure ignores its three parameters and returns every row of KWOTY, with MA and the
    // cumulative WN set to zero.
    createDatabase(settings.fkDirectory,
                   QStringLiteral("CREATE TABLE KWOTY (KONTO VARCHAR(40), KWOTA DOUBLE PRECISION);\n") + inserts +
                       QStringLiteral(
                           "SET TERM ^ ;\n"
                           "CREATE PROCEDURE FK_PREZENTACJA_KVR (OKRES INTEGER, A INTEGER, B INTEGER)\n"
                           "RETURNS (KONTO VARCHAR(40), NAZWA VARCHAR(20), WN DOUBLE PRECISION, MA DOUBLE "
                           "PRECISION, NARAST_WN DOUBLE PRECISION, NARAST_MA DOUBLE PRECISION)\n"
                           "AS BEGIN\n"
                           "    FOR SELECT KONTO, KWOTA FROM KWOTY INTO :KONTO, :WN DO BEGIN\n"
                           "        NAZWA = 'Kwota'; MA = 0; NARAST_WN = 0; NARAST_MA = WN;\n"
                           "        SUSPEND;\n"
                           "    END\n"
                           "END^\n"
                           "SET TERM ; ^\nCOMMIT;\n"));

    int result = -1;
    EXPECT_EQ(exportFile(QStringLiteral("PBD"), 3, &result), fileLines(expected));
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(feedback.messages.empty()) << onlyMessage().toStdString();
}

// The procedure's result is checked against the columns the statement
// needs as soon as the query is prepared: a renamed or missing column fails
// the export even when the month has no rows.
TEST_F(WindowsFkTest, ProcedureOfAnotherShapeFailsEvenForAnEmptyMonth)
{
    struct Case {
        const char* what;
        const char* returns;   // the procedure's RETURNS list
        const char* mustSay;   // in the message, before any text of Firebird's
    };
    // The first two cases are caught by the export's own column check, which lists what is missing
    // and what is there. The third fails while Firebird prepares the query, so the export's prefix
    // is followed by Firebird's own text.
    const std::vector<Case> cases = {
        {"WN renamed",
         "KONTO VARCHAR(40), NAZWA VARCHAR(120), OBROTY_WN NUMERIC(18,2), MA NUMERIC(18,2), "
         "NARAST_WN NUMERIC(18,2), NARAST_MA NUMERIC(18,2)",
         "Procedura FK_PREZENTACJA_KVR w bazie danych FK ma inny kształt, niż potrzeba: w jej wyniku brak "
         "kolumn WN (są: KONTO, NAZWA, OBROTY_WN, MA, NARAST_WN, NARAST_MA)."},
        {"NAZWA and NARAST_MA missing",
         "KONTO VARCHAR(40), WN NUMERIC(18,2), MA NUMERIC(18,2), NARAST_WN NUMERIC(18,2)",
         "w jej wyniku brak kolumn NAZWA, NARAST_MA (są: KONTO, WN, MA, NARAST_WN)."},
        {"KONTO renamed (the order clause names it)",
         "NUMER VARCHAR(40), NAZWA VARCHAR(120), WN NUMERIC(18,2), MA NUMERIC(18,2), NARAST_WN NUMERIC(18,2), "
         "NARAST_MA NUMERIC(18,2)",
         "Błąd procedury FK_PREZENTACJA_KVR w bazie danych FK: wynik procedury FK_PREZENTACJA_KVR nie ma "
         "kolumny, której potrzebuje zapytanie. Komunikat Firebirda: "},
    };
    // Each case gets a fresh FkDatabase and feedback, so no kept connection or earlier message
    // carries over between the three procedures.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        FkDatabase fresh;
        RecordingFeedback seen;
        settings.fkDirectory = m_start.filePath(QStringLiteral("ksztalt%1.fdb").arg(i));
        // The procedure suspends only for a negative OKRES, so period 3 gives an empty result. Any
        // failure must therefore come from the shape check, not from reading rows.
        createDatabase(settings.fkDirectory,
                       QStringLiteral("SET TERM ^ ;\n"
                                      "CREATE PROCEDURE FK_PREZENTACJA_KVR (OKRES INTEGER, A INTEGER, B INTEGER)\n"
                                      "RETURNS (%1)\n"
                                      "AS BEGIN\n"
                                      "    IF (OKRES < 0) THEN SUSPEND;\n"
                                      "END^\n"
                                      "SET TERM ; ^\nCOMMIT;\n")
                           .arg(QLatin1String(c.returns)));
        const int result = exportStatement(settings, QStringLiteral("EF2403"), QStringLiteral("PBD"), 3,
                                           QStringLiteral("PBD"), seen, &fresh);
        EXPECT_EQ(result, 0);
        // Even a failed export leaves the file with the header alone.
        EXPECT_EQ(readFileBytes(m_start.filePath(QStringLiteral("EF2403/PBD.csv"))),
                  fileLines({header(QStringLiteral("PBD"))}));
        ASSERT_EQ(seen.messages.size(), 1u);
        const QString message = seen.messages.front().text;
        EXPECT_TRUE(message.startsWith(QStringLiteral("PRZEGRYWANIE BŁAD"))) << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.mustSay))) << message.toStdString();
        // The failed connection is not kept.
        EXPECT_FALSE(fresh.impl().connection->isAttached());
    }
}

// Period 12 has no rows in the shared fixture.
TEST_F(WindowsFkTest, EmptyResultGivesTheHeaderAlone)
{
    int result = -1;
    // No rows is still a finished export, result 1, with the header as the whole file.
    EXPECT_EQ(exportFile(QStringLiteral("STK"), 12, &result), fileLines({header(QStringLiteral("STK"))}));
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(feedback.messages.empty()) << onlyMessage().toStdString();
    // The wait for the database, then the count of an empty result.
    EXPECT_EQ(feedback.events, (QStringList{QStringLiteral("progress 0 0"), QStringLiteral("progress 0 0")}));
}

TEST_F(WindowsFkTest, FailuresGiveTheMessageAndTheHeaderAlone)
{
    // A valid database with a table but without the procedure, so the connection succeeds and the
    // query does not.
    const QString noProcedure = m_start.filePath(QStringLiteral("pusta.fdb"));
    createDatabase(noProcedure, QStringLiteral("CREATE TABLE KONTA (KONTO VARCHAR(40));\nCOMMIT;\n"));

    struct Case {
        QString database;
        QString mustMention;
    };
    const QString missing = m_start.filePath(QStringLiteral("brak.fdb"));
    // Three failures: a missing file, whose message must name its path; a database lacking the
    // procedure; and an empty setting on a fresh FkDatabase, which has no earlier name to fall
    // back on.
    for (const Case& c : {Case{missing, missing}, Case{noProcedure, QStringLiteral("FK_PREZENTACJA_KVR")},
                          Case{QString(), QStringLiteral("bazą danych FK")}}) {
        SCOPED_TRACE(c.database.toStdString());
        FkDatabase fresh;
        RecordingFeedback seen;
        settings.fkDirectory = c.database;
        const int result = exportStatement(settings, QStringLiteral("EF2403"), QStringLiteral("STK"), 3,
                                           QStringLiteral("STK"), seen, &fresh);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(readFileBytes(m_start.filePath(QStringLiteral("EF2403/STK.csv"))),
                  fileLines({header(QStringLiteral("STK"))}));
        ASSERT_EQ(seen.messages.size(), 1u);
        const QString message = seen.messages.front().text;
        EXPECT_TRUE(message.startsWith(QStringLiteral("PRZEGRYWANIE BŁAD"))) << message.toStdString();
        EXPECT_TRUE(message.contains(c.mustMention)) << message.toStdString();
        // The password, masterkey here, must never appear in a message.
        EXPECT_FALSE(message.contains(settings.fkPassword)) << message.toStdString();
    }
}

// dbBazaBeforeConnect: an empty setting keeps the name the connection was
// last tried under.
TEST_F(WindowsFkTest, EmptySettingReconnectsUnderThePreviousName)
{
    // This file does not exist yet, so the first export fails. The connection keeps the name it
    // was tried under.
    const QString later = m_start.filePath(QStringLiteral("pozniej.fdb"));
    settings.fkDirectory = later;
    int result = -1;
    exportFile(QStringLiteral("PBD"), 12, &result);
    EXPECT_EQ(result, 0);

    // The fixture is copied under that remembered name, so only a retry with the old name can find
    // it.
    ASSERT_TRUE(QFile::copy(m_database, later));
    settings.fkDirectory.clear();
    // Drops the first export's failure message, so the check below sees only the second export.
    feedback = RecordingFeedback();
    // 7 lines means the header and the six rows of period 3.
    EXPECT_EQ(exportFile(QStringLiteral("PBD"), 3, &result).count("\r\n"), 7);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(feedback.messages.empty()) << onlyMessage().toStdString();
    // Both attempts count as connects, the failed one included.
    EXPECT_EQ(database.impl().connectCount, 2);
}

// A "host/port:path" name reaches a Firebird server; its file is the same
// as the embedded engine's, and a wrong password is the server's to refuse.
TEST_F(WindowsFkTest, ReachesAFirebirdServerThroughHostPortAndPath)
{
    // The test needs a server program on the machine; without one it is skipped rather than
    // failed.
    if (FirebirdServer::program().isEmpty())
        GTEST_SKIP() << "no Firebird server binary (firebird3.0-server)";
    // The embedded export of the same data is the byte reference for the server export.
    const QByteArray embedded = exportFile(QStringLiteral("STK"), 3);
    ASSERT_EQ(embedded.count("\r\n"), 7);

    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString copy = root.filePath(QStringLiteral("fk.fdb"));
    ASSERT_TRUE(QFile::copy(m_database, copy));
    FirebirdServer server;
    // start() returns an empty string on success and the reason otherwise.
    const QString why = server.start(root.path());
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    // Gives the host/port:path name under which the server reaches the copied file.
    const QString remote = server.nameOf(copy);

    {
        FkDatabase remoteDatabase;
        RecordingFeedback seen;
        settings.fkDirectory = remote;
        EXPECT_EQ(exportStatement(settings, QStringLiteral("EF2403"), QStringLiteral("STK"), 3,
                                  QStringLiteral("STK"), seen, &remoteDatabase),
                  1);
        // The streamed text is only evaluated when the check fails, so front() is called only when
        // the list is not empty.
        EXPECT_TRUE(seen.messages.empty()) << seen.messages.front().text.toStdString();
        EXPECT_EQ(readFileBytes(m_start.filePath(QStringLiteral("EF2403/STK.csv"))), embedded);
    }
    {
        FkDatabase remoteDatabase;
        RecordingFeedback seen;
        // The wrong password is refused by the server. The message must name the database and must
        // not contain the password.
        settings.fkPassword = QStringLiteral("niepoprawne");
        EXPECT_EQ(exportStatement(settings, QStringLiteral("EF2403"), QStringLiteral("STK"), 3,
                                  QStringLiteral("STK"), seen, &remoteDatabase),
                  0);
        EXPECT_EQ(readFileBytes(m_start.filePath(QStringLiteral("EF2403/STK.csv"))),
                  fileLines({header(QStringLiteral("STK"))}));
        ASSERT_EQ(seen.messages.size(), 1u);
        EXPECT_TRUE(seen.messages.front().text.contains(remote)) << seen.messages.front().text.toStdString();
        EXPECT_FALSE(seen.messages.front().text.contains(settings.fkPassword));
    }
}

// The demo database of the project, made by its own script.
TEST_F(WindowsFkTest, DemoDatabaseExportsItsAccounts)
{
    // The project's own script builds the demo database in START/demo.
    const ProcessResult made = runProcess(QStringLiteral("bash"),
                                          {QStringLiteral(TARVIN_SOURCE_DIR "/demo/make-windows-fk.sh"),
                                           m_start.filePath(QStringLiteral("demo"))},
                                          m_start.path());
    ASSERT_TRUE(made.succeeded()) << made.standardError.constData();
    settings.fkDirectory = m_start.filePath(QStringLiteral("demo/fk.fdb"));

    int result = -1;
    const QByteArray file = exportFile(QStringLiteral("STK"), 3, &result);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(feedback.messages.empty()) << onlyMessage().toStdString();
    // 19 lines means the header and eighteen rows.
    EXPECT_EQ(file.count("\r\n"), 19);
    EXPECT_TRUE(file.contains(win1250::encode(
        QStringLiteral("\"1300-75411-4270-01\"|\"Zakup usług remontowych – naprawa wozów "
                       "bojowych\"|\"85\"|\"754\"|\"75411\"|"
                       "\"4270\"|\"01\"|NULL|0.00|23985.60|0.00|23985.60|-23985.60|2024|3\r\n"))))
        << file.constData();
}

// Polish names in databases of each character set. The procedure's amounts
// are NUMERIC and DECIMAL stored in 16, 32 and 64 bits and DOUBLE PRECISION;
// a blob and a timestamp column are there and not read.
QString polishScript(const QString& extraRows = QString())
{
    // Rows are inserted with 4210 before 4010-01, so the statement's account order cannot come
    // from insert order. OPIS copies NAZWA into a blob, and ZMIANA gets the current time; neither
    // is in the statement. extraRows is added before the COMMIT.
    return QStringLiteral(
               "CREATE TABLE WYNIK_KVR (OKRES INTEGER, KONTO VARCHAR(40), NAZWA VARCHAR(120), WN "
               "NUMERIC(4,2),\n"
               "    MA DECIMAL(9,3), NARAST_WN NUMERIC(18,4), NARAST_MA DOUBLE PRECISION);\n"
               "SET TERM ^ ;\n"
               "CREATE PROCEDURE FK_PREZENTACJA_KVR (OKRES INTEGER, A INTEGER, B INTEGER)\n"
               "RETURNS (KONTO VARCHAR(40), NAZWA VARCHAR(120), WN NUMERIC(4,2), MA DECIMAL(9,3),\n"
               "    NARAST_WN NUMERIC(18,4), NARAST_MA DOUBLE PRECISION, OPIS BLOB SUB_TYPE TEXT, ZMIANA "
               "TIMESTAMP)\n"
               "AS BEGIN\n"
               "    FOR SELECT KONTO, NAZWA, WN, MA, NARAST_WN, NARAST_MA FROM WYNIK_KVR WHERE OKRES = "
               ":OKRES\n"
               "        INTO :KONTO, :NAZWA, :WN, :MA, :NARAST_WN, :NARAST_MA DO BEGIN\n"
               "        OPIS = NAZWA;\n"
               "        ZMIANA = CURRENT_TIMESTAMP;\n"
               "        SUSPEND;\n"
               "    END\n"
               "END^\n"
               "SET TERM ; ^\n"
               "INSERT INTO WYNIK_KVR VALUES (3, '1300-75411-4210', 'ĄĆĘŁŃÓŚŹŻ – Źródło', 99.99, 0.005, "
               "0.0049, "
               "2.5);\n"
               "INSERT INTO WYNIK_KVR VALUES (3, '1300-75411-4010-01', 'ąćęłńóśźż', -12.34, 1234567.891, "
               "12345678901234.5678, 0.1);\n") +
           extraRows + QStringLiteral("COMMIT;\n");
}

QStringList polishStatement(const QString& kind)
{
    const QString tail = kind == QLatin1String("PBD") ? QStringLiteral("2024") : QStringLiteral("2024|3");
    return {
        header(kind),
        QStringLiteral("\"1300-75411-4010-01\"|\"ąćęłńóśźż\"|\"85\"|\"754\"|\"75411\"|\"4010\"|\"01\"|NULL|"
                       "-12.34|1234567.89|12345678901234.57|0.10|12345678901234.47|") +
            tail,
        QStringLiteral(
            "\"1300-75411-4210\"|\"ĄĆĘŁŃÓŚŹŻ – Źródło\"|\"85\"|\"754\"|\"75411\"|\"4210\"|NULL|NULL|"
            "99.99|0.01|0.00|2.50|-2.50|") +
            tail};
}

// The parameter is the character set name handed to createDatabase: NONE, WIN1250 or UTF8.
class WindowsFkCharsetTest : public WindowsFkTest, public ::testing::WithParamInterface<const char*> {};

// NONE columns hand over their Windows-1250 bytes, WIN1250 columns arrive as
// stored, UTF8 ones are transliterated by the server: the same bytes in all.
TEST_P(WindowsFkCharsetTest, PolishLettersReachBothStatementsByteForByte)
{
    const QString charset = QString::fromLatin1(GetParam());
    // One database per character set, named after it, in START.
    settings.fkDirectory = m_start.filePath(charset + QStringLiteral(".fdb"));
    createDatabase(settings.fkDirectory, polishScript(), charset);

    // Both kinds are read through the same FkDatabase. The single connect checked below shows the
    // second kind reused the first kind's connection.
    for (const QString& kind : {QStringLiteral("PBD"), QStringLiteral("STK")}) {
        SCOPED_TRACE(kind.toStdString());
        int result = -1;
        EXPECT_EQ(exportFile(kind, 3, &result), fileLines(polishStatement(kind)));
        EXPECT_EQ(result, 1);
    }
    EXPECT_TRUE(feedback.messages.empty()) << onlyMessage().toStdString();
    EXPECT_EQ(database.impl().connectCount, 1);
}

INSTANTIATE_TEST_SUITE_P(EachCharacterSet, WindowsFkCharsetTest,
                         ::testing::Values("NONE", "WIN1250", "UTF8"));

// A name that Windows-1250 cannot hold: the server's refusal, never a '?'.
const QString kCyrillicRow =
    QStringLiteral("INSERT INTO WYNIK_KVR VALUES (3, '1300-75411-4270', 'Пожарная часть ąę', 1, 2, 3, 4);\n");

TEST_F(WindowsFkTest, CharacterOutsideWindows1250EndsTheExportWithTheServersText)
{
    settings.fkDirectory = m_start.filePath(QStringLiteral("cyrylica.fdb"));
    createDatabase(settings.fkDirectory, polishScript(kCyrillicRow), QStringLiteral("UTF8"));

    int result = -1;
    const QByteArray file = exportFile(QStringLiteral("STK"), 3, &result);
    EXPECT_EQ(file, fileLines({header(QStringLiteral("STK"))}));
    // The export must fail, not substitute a replacement character for letters Windows-1250 lacks.
    EXPECT_FALSE(file.contains('?'));
    EXPECT_EQ(result, 0);
    const QString message = onlyMessage();
    // The error prefix is joined directly to the export's own text, with no separator. Firebird's
    // transliteration error follows, and then a mention of Windows-1250.
    EXPECT_TRUE(
        message.startsWith(QStringLiteral("PRZEGRYWANIE BŁADBłąd odczytu wyniku procedury "
                                          "FK_PREZENTACJA_KVR: ")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("Cannot transliterate character between character sets")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("Windows-1250"))) << message.toStdString();
}

// The batch feed of the real program on databases of its own.
class WindowsFkFeedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The assertion is there for the call's side effect: it makes the lock directory that
        // isql-fb needs in createDatabase.
        ASSERT_TRUE(suiteDatabase().made);  // this process's lock directory, for isql-fb
        ASSERT_TRUE(m_dir.isValid());
        m_start = m_dir.filePath(QStringLiteral("start"));
        ASSERT_TRUE(QDir().mkpath(m_start));
    }

    struct Feed {
        // −1 also stands for a run that did not end normally.
        int exitCode = -1;
        QString out;
        QString err;
    };

    // `tarvin feed --period 3` in START against `database`; `environment`
    // changes the program's environment (an empty value removes the variable).
    Feed feed(const QString& database, const std::map<QString, QString>& environment = {})
    {
        // The settings file is rewritten on each call, so each feed reads the database it is
        // given.
        writeFileBytes(m_start + QStringLiteral("/config_kvr.ini"),
                       windowsFkSettingsFile(database));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Configuration lookups of the program land in the test's own directory rather than the
        // user's.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        for (const auto& [name, value] : environment) {
            // An empty value removes the variable instead of setting it to an empty string.
            if (value.isEmpty())
                env.remove(name);
            else
                env.insert(name, value);
        }
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_start);
        p.start(QStringLiteral(TARVIN_TARVIN_PATH),
                {QStringLiteral("feed"), QStringLiteral("--period"), QStringLiteral("3"),
                 QStringLiteral("--date"), QStringLiteral("2024-04-10")});
        // The run gets two minutes. A timeout fails the check but still returns what the process
        // printed.
        EXPECT_TRUE(p.waitForFinished(120000));
        Feed r;
        // A crashed program gives −1 rather than an exit code that would look meaningful.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    QStringList packageFiles() const
    {
        // A finished feed leaves three package files: the archive, its checksum and the .sem file.
        return QDir(m_start).entryList(
            {QStringLiteral("*.zip"), QStringLiteral("*.md5"), QStringLiteral("*.sem")}, QDir::Files);
    }

    // The statement of `kind` inside the one package in START.
    QByteArray packedStatement(const QString& kind)
    {
        const QStringList zips = QDir(m_start).entryList({QStringLiteral("*.zip")}, QDir::Files);
        // Anything but exactly one archive gives an empty result, which cannot equal an expected
        // statement.
        if (zips.size() != 1)
            return {};
        const QString out = m_dir.filePath(QStringLiteral("unpacked"));
        const ProcessResult unpacked = runProcess(QStringLiteral("7z"),
                                                  {QStringLiteral("x"), QStringLiteral("-y"),
                                                   QStringLiteral("-o") + out, m_start + '/' + zips.first()},
                                                  m_dir.path());
        EXPECT_TRUE(unpacked.succeeded()) << unpacked.standardOutput.constData();
        // The archive holds a directory named after the archive's base name, with statements named
        // EF<kind>…csv inside it.
        const QString id = QFileInfo(zips.first()).completeBaseName();
        const QStringList files =
            QDir(out + '/' + id)
                .entryList({QStringLiteral("EF") + kind + QStringLiteral("*.csv")}, QDir::Files);
        // Exactly one matching statement is required; otherwise the result is empty.
        return files.size() == 1 ? readFileBytes(out + '/' + id + '/' + files.first()) : QByteArray();
    }

    QTemporaryDir m_dir;
    QString m_start;
};

TEST_F(WindowsFkFeedTest, NoneDatabaseGivesPolishNamesByteForByteInBothStatements)
{
    const QString database = m_dir.filePath(QStringLiteral("none.fdb"));
    createDatabase(database, polishScript(), QStringLiteral("NONE"));

    const Feed r = feed(database);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // One archive with its two companion files.
    EXPECT_EQ(packageFiles().size(), 3) << packageFiles().join(' ').toStdString();
    EXPECT_EQ(packedStatement(QStringLiteral("PBD")), fileLines(polishStatement(QStringLiteral("PBD"))));
    EXPECT_EQ(packedStatement(QStringLiteral("STK")), fileLines(polishStatement(QStringLiteral("STK"))));
}

TEST_F(WindowsFkFeedTest, CharacterOutsideWindows1250FailsTheRunWithoutAPackage)
{
    const QString database = m_dir.filePath(QStringLiteral("utf8.fdb"));
    createDatabase(database, polishScript(kCyrillicRow), QStringLiteral("UTF8"));

    const Feed r = feed(database);
    // A failing read ends the whole run with status 1 and leaves no package behind.
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(packageFiles().isEmpty()) << packageFiles().join(' ').toStdString();
    EXPECT_TRUE(
        r.err.contains(QStringLiteral("PRZEGRYWANIE BŁADBłąd odczytu wyniku procedury FK_PREZENTACJA_KVR: ")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("Cannot transliterate character between character sets")))
        << r.err.toStdString();
}

// The private directory that holds the embedded engine's lock files when the
// user has no runtime directory.
TEST(PrivateRuntimeDirectoryTest, UsesTheUsualPlaceOnlyWhenItIsThisUsersAlone)
{
    // Each case lays out TEMP/runtime-tester in some state and says whether that path may be used
    // as it is.
    struct Case {
        const char* what;
        // Lays out TEMP/runtime-tester; false when this user cannot (not root).
        std::function<bool(const QByteArray& path, const QByteArray& temp)> make;
        bool usual;  // TEMP/runtime-tester is the answer
    };
    const std::vector<Case> cases = {
        {"missing: made 0700", [](const QByteArray&, const QByteArray&) { return true; }, true},
        {"ours, 0700", [](const QByteArray& p, const QByteArray&) { return ::mkdir(p, 0700) == 0; }, true},
        {"ours, open to others",
         [](const QByteArray& p, const QByteArray&) {
             return ::mkdir(p, 0700) == 0 && ::chmod(p, 0755) == 0;
         },
         false},
        {"ours, group may enter",
         [](const QByteArray& p, const QByteArray&) {
             return ::mkdir(p, 0700) == 0 && ::chmod(p, 0710) == 0;
         },
         false},
        {"symbolic link to a private directory of ours",
         [](const QByteArray& p, const QByteArray& t) {
             return ::mkdir(t + "/elsewhere", 0700) == 0 && ::symlink(t + "/elsewhere", p) == 0;
         },
         false},
        {"a plain file",
         [](const QByteArray& p, const QByteArray&) {
             return QFile(QFile::decodeName(p)).open(QIODevice::WriteOnly);
         },
         false},
        {"another user's, 0700",
         [](const QByteArray& p, const QByteArray&) {
             // Only root can hand a directory to another owner. For any other user this case
             // returns false and is skipped.
             return ::geteuid() == 0 && ::mkdir(p, 0700) == 0 && ::chown(p, 65534, 65534) == 0;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir temp;
        ASSERT_TRUE(temp.isValid());
        const QString usual = temp.filePath(QStringLiteral("runtime-tester"));
        // A false result means the setup could not be done by this user, so the case is reported
        // and skipped instead of failing.
        if (!c.make(QFile::encodeName(usual), QFile::encodeName(temp.path()))) {
            std::printf("skipped: %s (needs root)\n", c.what);
            continue;
        }
        // The usual answer is TEMP/runtime-<user>. When that is unusable, another directory in
        // TEMP is chosen instead.
        const QString chosen = privateRuntimeDirectory(temp.path(), QStringLiteral("tester"));
        ASSERT_FALSE(chosen.isEmpty());
        EXPECT_EQ(chosen == usual, c.usual) << chosen.toStdString();
        // Whatever is chosen stays directly inside TEMP.
        EXPECT_EQ(QFileInfo(chosen).absolutePath(), temp.path());
        struct stat info {};
        // lstat does not follow links, so a symbolic link to a private directory fails the
        // directory check here.
        ASSERT_EQ(::lstat(QFile::encodeName(chosen).constData(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_uid, ::geteuid());
        // Every chosen directory, usual or not, must be a real directory owned by this user, with
        // mode 0700.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
}

// Without a runtime directory, a squatted TEMP/runtime-USER (a symbolic link
// to a directory open to everyone) gets none of the engine's lock files.
TEST_F(WindowsFkFeedTest, SquattedRuntimeDirectoryIsNotUsedForTheLockFiles)
{
    const QString database = m_dir.filePath(QStringLiteral("none.fdb"));
    createDatabase(database, polishScript(), QStringLiteral("NONE"));
    const QString temp = m_dir.filePath(QStringLiteral("tmp"));
    const QString trap = m_dir.filePath(QStringLiteral("trap"));
    ASSERT_TRUE(QDir().mkpath(temp));
    ASSERT_TRUE(QDir().mkpath(trap));
    // The link target is a directory anyone may write to.
    ASSERT_EQ(::chmod(QFile::encodeName(trap).constData(), 0777), 0);
    const passwd* me = ::getpwuid(::geteuid());
    ASSERT_NE(me, nullptr);
    // TEMP/runtime-<user> is the usual place the program would pick without XDG_RUNTIME_DIR, and
    // here it is a link to the open directory.
    ASSERT_TRUE(QFile::link(trap, temp + QStringLiteral("/runtime-") + QString::fromLocal8Bit(me->pw_name)));

    // No runtime directory, no lock directory given, and TMPDIR pointing at the prepared TEMP: the
    // program must choose the lock place itself.
    const Feed r = feed(database, {{QStringLiteral("XDG_RUNTIME_DIR"), QString()},
                                   {QStringLiteral("FIREBIRD_LOCK"), QString()},
                                   {QStringLiteral("TMPDIR"), temp}});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Nothing may be created through the link.
    EXPECT_TRUE(QDir(trap).isEmpty()) << QDir(trap).entryList().join(' ').toStdString();
    // The engine's lock directory is in a fresh private directory beside it.
    const QStringList fresh = QDir(temp).entryList({QStringLiteral("tarvin-runtime-*")}, QDir::Dirs);
    ASSERT_EQ(fresh.size(), 1) << QDir(temp).entryList().join(' ').toStdString();
    EXPECT_TRUE(QFileInfo(temp + '/' + fresh.first() + QStringLiteral("/firebird")).isDir());
}

}  // namespace
