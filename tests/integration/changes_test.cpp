// What changed in the FK data after a month was delivered: packages made by
// the real feed (real 7z), archived as sent, compared with the statements
// made again from changed FK data of both editions.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <map>
#include <tuple>

#include "BatchRunner.h"
#include "DbfWriter.h"
#include "FirebirdFixture.h"
#include "TestSupport.h"
#include "changes/DeliveredChanges.h"
#include "fk/dos/DosFkSource.h"
#include "fk/windows/WindowsFkSource.h"
#include "package/BuildPackage.h"
#include "platform/Error.h"
#include "settings/SettingsFile.h"
#include "statement/StatementWriter.h"

namespace {

// kServices is not among the accounts of Books::usual, so a case that adds it makes an account the
// delivered package never had.
const QByteArray kBought = "1300-750-75411-4210";
const QByteArray kIncome = "1301-750-75411-0830";
const QByteArray kPlan = "998-750-75411-4210";
const QByteArray kServices = "1300-750-75411-4300";

// The books of a small unit, kept so that both editions can be made from
// them: chart names, opening debit and per month the debit and the credit.
struct Books {
    // One chart entry with its amounts; a month missing from debit or credit is left out of the
    // DOS balances record and is written as 0 in the Firebird table.
    struct Account {
        QByteArray name;
        // Written as BO_WN in both editions, so each period's SALDO WN is this amount plus the
        // debits up to that period.
        QByteArray openingDebit = "10.00";
        std::map<int, QByteArray> debit;   // month -> amount
        std::map<int, QByteArray> credit;  // month -> amount
        // False keeps the account in the chart (kpk.dbf or KONTA) but writes no balances record
        // and no OBROTY rows, which the comparison then reports as usunięte.
        bool hasBalances = true;
    };
    // Keyed by account number, so both writers go through the accounts in ascending byte order.
    std::map<QByteArray, Account> accounts;

    // Three accounts with 100.00 debit and 1.00 credit in every month; for period 6 that gives
    // OBROTY WN 600.00, SALDO WN 610.00 and SALDO KONTA 604.00 (610.00 less six credits of 1.00),
    // the numbers the expected lines start from.
    static Books usual()
    {
        Books books;
        for (const auto& [number, name] : {std::pair{kBought, QByteArray("Zakup materialow")},
                                           std::pair{kIncome, QByteArray("Wplywy z uslug")},
                                           std::pair{kPlan, QByteArray("Plan wydatkow")}}) {
            Account a;
            a.name = name;
            for (int m = 1; m <= 12; ++m) {
                a.debit[m] = "100.00";
                a.credit[m] = "1.00";
            }
            books.accounts[number] = a;
        }
        return books;
    }

    // Rewrites kpk.dbf and kso.dbf in dir from the current state, so calling it again after a
    // change replaces the files the delivered package was made from.
    void writeDos(const QString& dir) const
    {
        QDir().mkpath(dir);
        std::vector<std::pair<QByteArray, QByteArray>> chart;
        std::vector<Balance> balances;
        for (const auto& [number, a] : accounts) {
            chart.emplace_back(number, a.name);
            if (!a.hasBalances)
                continue;
            Balance b;
            b.account = number;
            b.amounts["BO_WN"] = a.openingDebit;
            for (const auto& [m, amount] : a.debit)
                b.amounts[QStringLiteral("WN%1").arg(m, 2, 10, QLatin1Char('0')).toLatin1()] = amount;
            for (const auto& [m, amount] : a.credit)
                b.amounts[QStringLiteral("MA%1").arg(m, 2, 10, QLatin1Char('0')).toLatin1()] = amount;
            balances.push_back(b);
        }
        writeChart(dir + "/kpk.dbf", chart);
        writeBalances(dir + "/kso.dbf", balances);
    }

    // A database whose procedure adds up the months up to the period asked,
    // as the FK system's does.
    QString writeFirebird(const QString& path) const
    {
        // KONTA holds the chart with the opening debit and OBROTY one row per account and month.
        // The procedure sums the months up to OKRES, so NARAST_WN is BO_WN plus the debits, e.g.
        // 10.00 + 6 × 100.00 = 610.00 for OKRES 6.
        QString script = QStringLiteral(
            "CREATE TABLE KONTA (KONTO VARCHAR(40), NAZWA VARCHAR(120), BO_WN NUMERIC(18,2));\n"
            "CREATE TABLE OBROTY (KONTO VARCHAR(40), MIESIAC INTEGER, WN NUMERIC(18,2), MA NUMERIC(18,2));\n"
            "SET TERM ^ ;\n"
            "CREATE PROCEDURE FK_PREZENTACJA_KVR (OKRES INTEGER, A INTEGER, B INTEGER)\n"
            "RETURNS (KONTO VARCHAR(40), NAZWA VARCHAR(120), WN NUMERIC(18,2), MA NUMERIC(18,2),\n"
            "         NARAST_WN NUMERIC(18,2), NARAST_MA NUMERIC(18,2))\n"
            "AS BEGIN\n"
            "    FOR SELECT K.KONTO, K.NAZWA, SUM(O.WN), SUM(O.MA), K.BO_WN + SUM(O.WN), SUM(O.MA)\n"
            "        FROM KONTA K JOIN OBROTY O ON O.KONTO = K.KONTO AND O.MIESIAC <= :OKRES\n"
            "        GROUP BY K.KONTO, K.NAZWA, K.BO_WN\n"
            "        INTO :KONTO, :NAZWA, :WN, :MA, :NARAST_WN, :NARAST_MA DO SUSPEND;\n"
            "END^\n"
            "SET TERM ; ^\n");
        // Every account goes into KONTA, but OBROTY rows are written only when hasBalances is set,
        // so the procedure's inner join leaves the other accounts out of its result.
        for (const auto& [number, a] : accounts) {
            script += QStringLiteral("INSERT INTO KONTA VALUES ('%1', '%2', %3);\n")
                          .arg(QString::fromLatin1(number), QString::fromLatin1(a.name),
                               QString::fromLatin1(a.openingDebit));
            if (!a.hasBalances)
                continue;
            // All twelve months are inserted, with 0 for a month the maps lack; a change after the
            // asked period is still kept out of the sums by MIESIAC <= :OKRES.
            for (int m = 1; m <= 12; ++m)
                script += QStringLiteral("INSERT INTO OBROTY VALUES ('%1', %2, %3, %4);\n")
                              .arg(QString::fromLatin1(number))
                              .arg(m)
                              .arg(QString::fromLatin1(a.debit.count(m) ? a.debit.at(m) : "0"),
                                   QString::fromLatin1(a.credit.count(m) ? a.credit.at(m) : "0"));
        }
        return createFirebirdDatabase(path, script + QStringLiteral("COMMIT;\n"));
    }
};

// The changes in a form a table of cases can hold: "period statement
// account change", and for a changed account each column as
// "heading: delivered > now".
std::string described(const ChangesResult& result)
{
    // One line per change, in result.changes order, so the expected lists also fix the order in
    // which the comparison reports.
    QStringList lines;
    for (const AccountChange& c : result.changes) {
        QString line = QStringLiteral("%1 %2 %3 %4").arg(c.period).arg(c.statement, c.account, c.change);
        // Only a changed account lists its columns; new and deleted accounts stay as four words,
        // e.g. "6 PBD 1300-750-75411-4300 nowe".
        if (c.change == QLatin1String("zmienione")) {
            for (const ColumnChange& column : c.columns)
                line += QStringLiteral("; %1: %2 > %3").arg(column.heading, column.delivered, column.now);
        }
        lines << line;
    }
    return lines.join(QLatin1Char('\n')).toStdString();
}

// Joins the expected lines the same way described does, so both give equal text when nothing
// changed.
std::string joined(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n')).toStdString();
}

// Compact JSON text, so objects compare as plain strings and print readably when a check fails.
std::string jsonText(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// Every file under `root` with its size, modification time and content.
std::map<QString, QString> snapshot(const QString& root)
{
    // Keyed by full path. A directory's entry holds its size and time, and a file's entry also
    // holds the MD5 of its bytes, so any rewrite shows even when size and time stay the same.
    std::map<QString, QString> files;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // ISODateWithMs keeps milliseconds, so a write within the same second still changes the
        // state.
        QString state =
            QString::number(info.size()) + QLatin1Char(' ') + info.lastModified().toString(Qt::ISODateWithMs);
        if (info.isFile())
            state += QLatin1Char(' ') +
                     QString::fromLatin1(
                         QCryptographicHash::hash(readFileBytes(path), QCryptographicHash::Md5).toHex());
        files[path] = state;
    }
    return files;
}

// Each test gets its own temporary root with a start directory, where packages are built and the
// arch subdirectory lies, and an fk directory for the DOS files; settings begins as the DOS
// edition pointing at both.
class ChangesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        start = m_root.filePath(QStringLiteral("start"));
        fk = m_root.filePath(QStringLiteral("fk"));
        QDir().mkpath(start);
        settings = smallDosFkSettings(start, fk);
    }

    // Switches settings to the Windows edition on a Firebird file; it can be called again to point
    // later steps at another file.
    void useFirebird(const QString& database)
    {
        settings.windowsEdition = true;
        settings.fkDirectory = database;
        settings.fkUser = QStringLiteral("SYSDBA");
        settings.fkPassword = QStringLiteral("masterkey");
    }

    // A feed of `period` made at 10:`minute` on 2010-12-01 through the
    // feed's own pipeline, then moved into the archive directory as a sent
    // package is. Gives the package's identifier.
    QString deliver(int period, int minute, bool sent = true)
    {
        PackageRequest request;
        request.exportSettings = settings;
        request.unitNumber = QStringLiteral("1234567");
        request.version = QStringLiteral("10");
        request.period = period;
        request.dispatchDate = QDate(2010, 12, 1);
        request.withPlan = true;
        request.withBalances = true;
        request.archiveDir = QStringLiteral("arch");
        RecordingFeedback feedback;
        // The tests give each package of a run its own minute, and the newest-package rules they
        // check follow these times.
        const FixedClock clock(QDateTime(QDate(2010, 12, 1), QTime(10, minute)));
        FeedSummary summary;
        // database is the fixture's connection, reused by every deliver call in a test.
        EXPECT_TRUE(buildPackage(request, feedback, clock, &database, &summary));
        const QString id = summary.packageId;
        // An unsent package stays in start, outside arch, where the comparison does not look for
        // delivered packages.
        if (!sent)
            return id;
        // Moving the zip, md5 and sem files under arch is what makes a package count as sent; arch
        // is the same relative directory the comparison reads.
        QDir().mkpath(start + QStringLiteral("/arch"));
        for (const char* ext : {".zip", ".md5", ".sem"})
            EXPECT_TRUE(QFile::rename(start + "/" + id + ext, start + "/arch/" + id + ext))
                << id.toStdString();
        return id;
    }

    // Only delivered periods below beforePeriod are compared: the default 13 takes every month, 6
    // takes only earlier ones as a period-6 feed does, and 3 finds nothing delivered before it.
    ChangesResult changes(int beforePeriod = 13)
    {
        ChangesRequest request;
        request.exportSettings = settings;
        request.archiveDir = QStringLiteral("arch");
        request.beforePeriod = beforePeriod;
        RecordingFeedback feedback;
        // A connection of its own: the feed's stays on the database it
        // was first opened on.
        return findChanges(request, feedback);
    }

    QTemporaryDir m_root;
    QString start;
    QString fk;
    ExportSettings settings;
    FkDatabase database;
};

// One change to the books after period 6 was delivered, made in the FK
// data of either edition, and what the comparison must find.
struct BooksCase {
    const char* what;
    std::function<void(Books&)> change;
    // Lines in described's form, PBD before STK for the same account; an empty list means no
    // change may be found.
    QStringList expected;
};

std::vector<BooksCase> booksCases()
{
    const QString bought = QString::fromLatin1(kBought);
    // The first case raises March's debit by 50.00, so period 6's OBROTY WN goes from 600.00 to
    // 650.00, SALDO WN from 610.00 to 660.00 and the balance from 604.00 to 654.00. PBD names that
    // balance KWOTA PLANU BUDŻETU and STK names it SALDO KONTA. The last case changes September
    // only, which period 6 never sums.
    return {
        {"an amount in a month before the period",
         [](Books& b) { b.accounts[kBought].debit[3] = "150.00"; },
         {QStringLiteral("6 PBD %1 zmienione; OBROTY WN: 600.00 > 650.00; SALDO WN: 610.00 > 660.00; "
                         "KWOTA PLANU BUDŻETU: 604.00 > 654.00")
              .arg(bought),
          QStringLiteral("6 STK %1 zmienione; OBROTY WN: 600.00 > 650.00; SALDO WN: 610.00 > 660.00; "
                         "SALDO KONTA: 604.00 > 654.00")
              .arg(bought)}},
        {"a new account in a list",
         [](Books& b) {
             // The new account keeps the default opening debit and gets only January's 5.00; it
             // was absent when period 6 was delivered, so both statements report it as nowe.
             Books::Account a;
             a.name = "Zakup uslug";
             a.debit[1] = "5.00";
             b.accounts[kServices] = a;
         },
         {QStringLiteral("6 PBD %1 nowe").arg(QString::fromLatin1(kServices)),
          QStringLiteral("6 STK %1 nowe").arg(QString::fromLatin1(kServices))}},
        {"a deleted balances record",
         [](Books& b) { b.accounts[kIncome].hasBalances = false; },
         {QStringLiteral("6 PBD %1 usunięte").arg(QString::fromLatin1(kIncome)),
          QStringLiteral("6 STK %1 usunięte").arg(QString::fromLatin1(kIncome))}},
        {"a renamed account",
         [](Books& b) { b.accounts[kPlan].name = "Plan wydatkow biezacych"; },
         {QStringLiteral("6 PBD %1 zmienione; NAZWA KONTA: Plan wydatkow > Plan wydatkow biezacych")
              .arg(QString::fromLatin1(kPlan)),
          QStringLiteral("6 STK %1 zmienione; NAZWA KONTA: Plan wydatkow > Plan wydatkow biezacych")
              .arg(QString::fromLatin1(kPlan))}},
        {"a change only in a month after the period",
         [](Books& b) { b.accounts[kBought].debit[9] = "999.00"; },
         {}},
    };
}

TEST_F(ChangesTest, DosEditionFindsEachChangeOfADeliveredMonth)
{
    for (const BooksCase& c : booksCases()) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty start directory, so the archive holds only this case's
        // package, which the size check of 1 relies on.
        QDir(start).removeRecursively();
        QDir().mkpath(start);
        Books books = Books::usual();
        books.writeDos(fk);
        // The package is delivered from the usual books, then the changed books are written over
        // the same files, so the comparison reads them against the package.
        const QString id = deliver(6, 1);
        c.change(books);
        books.writeDos(fk);
        const ChangesResult result = changes();
        EXPECT_EQ(described(result), joined(c.expected));
        ASSERT_EQ(result.delivered.size(), 1u);
        EXPECT_EQ(result.delivered[0].id, id);
        EXPECT_EQ(result.delivered[0].period, 6);
        // A package made with withPlan and withBalances lists PBD and STK, in that order.
        EXPECT_EQ(result.delivered[0].statements,
                  (QStringList{QStringLiteral("PBD"), QStringLiteral("STK")}));
        EXPECT_TRUE(result.notes.isEmpty()) << result.notes.join('\n').toStdString();
    }
}

// The same cases on Firebird: the package is built from one database and the comparison reads
// another that holds the changed books.
TEST_F(ChangesTest, WindowsEditionFindsEachChangeOfADeliveredMonth)
{
    // n numbers each case's pair of database files, so every case writes to new paths.
    int n = 0;
    for (const BooksCase& c : booksCases()) {
        SCOPED_TRACE(c.what);
        QDir(start).removeRecursively();
        QDir().mkpath(start);
        Books books = Books::usual();
        const QString before = m_root.filePath(QStringLiteral("przed%1.fdb").arg(n));
        const QString after = m_root.filePath(QStringLiteral("po%1.fdb").arg(n++));
        ASSERT_EQ(books.writeFirebird(before), QString());
        useFirebird(before);
        deliver(6, 1);
        c.change(books);
        ASSERT_EQ(books.writeFirebird(after), QString());
        // The comparison reads after, while the package came from before.
        useFirebird(after);
        const ChangesResult result = changes();
        EXPECT_EQ(described(result), joined(c.expected));
        ASSERT_EQ(result.delivered.size(), 1u);
        EXPECT_EQ(result.delivered[0].period, 6);
    }
}

// Periods 3 and 6 delivered, the books changed in February, period 6 sent
// again: only March differs from what was delivered (the newest package of
// a period and the newest plan count), and nothing is written anywhere.
TEST_F(ChangesTest, NewestSentPackageOfAPeriodCountsAndNothingIsWritten)
{
    Books books = Books::usual();
    books.writeDos(fk);
    // March goes out first, then June twice: once from the usual books and once after February's
    // debit rises from 100.00 to 120.00.
    const QString march = deliver(3, 1);
    deliver(6, 2);
    books.accounts[kBought].debit[2] = "120.00";
    books.writeDos(fk);
    // This newer June package already holds February's change, so June compares equal, while
    // March, made before the change, differs by 20.00 in each summed column.
    const QString june = deliver(6, 3);
    // A package waiting in START is not delivered: the books changed again.
    books.accounts[kBought].debit[9] = "90.00";
    books.writeDos(fk);
    // Left unsent in start; September's change would appear only if this package were taken as
    // delivered.
    deliver(9, 4, false);

    // The snapshot covers the whole root, archive and FK files included, and must be identical
    // after the comparison.
    const std::map<QString, QString> before = snapshot(m_root.path());
    const ChangesResult result = changes();
    EXPECT_EQ(snapshot(m_root.path()), before);

    // March's STK: 300.00 > 320.00 for three debits, 310.00 > 330.00 with the opening 10.00, and
    // 307.00 > 327.00 after three credits. No PBD line comes for March because only the newest
    // plan, June's, is compared.
    EXPECT_EQ(described(result),
              joined(QStringList{
                  QStringLiteral("3 STK %1 zmienione; OBROTY WN: 300.00 > 320.00; SALDO WN: 310.00 > "
                                 "330.00; SALDO KONTA: 307.00 > 327.00")
                      .arg(QString::fromLatin1(kBought))}));
    ASSERT_EQ(result.delivered.size(), 2u);
    EXPECT_EQ(result.delivered[0].id, march);
    // March's entry lists STK only, since a newer plan exists; June's lists both statements.
    EXPECT_EQ(result.delivered[0].statements, QStringList{QStringLiteral("STK")});
    EXPECT_EQ(result.delivered[1].id, june);
    EXPECT_EQ(result.delivered[1].statements, (QStringList{QStringLiteral("PBD"), QStringLiteral("STK")}));
    EXPECT_EQ(changesCountLine(result), QStringLiteral("Po wysyłce zmieniły się dane za: marzec (1 konto)."));

    // The feed of period 6 asks about the months before it: March.
    EXPECT_EQ(changes(6).delivered.size(), 1u);
    EXPECT_EQ(changes(3).delivered.size(), 0u);

    // changesJson keys each column by its heading with delivered and now values, here March's
    // SALDO KONTA pair.
    const QJsonObject json = changesJson(result);
    EXPECT_EQ(json.value("year").toInt(), 2010);
    const QJsonObject column = json.value("changes")
                                   .toArray()
                                   .at(0)
                                   .toObject()
                                   .value("columns")
                                   .toObject()
                                   .value(QStringLiteral("SALDO KONTA"))
                                   .toObject();
    EXPECT_EQ(jsonText(column), jsonText(QJsonObject{{"delivered", "307.00"}, {"now", "327.00"}}));
}

TEST_F(ChangesTest, RowsAreMatchedByAccountWhateverTheirPlace)
{
    // A header ending in CR LF; the cases vary row order, line ends and repeated accounts against
    // it.
    const QByteArray head = "NUMER KONTA|NAZWA KONTA|SALDO KONTA\r\n";
    struct Case {
        const char* what;
        QByteArray delivered;
        QByteArray now;
        QStringList expected;
    };
    // In the repeated-account case account 1 appears twice in both texts and only its second row
    // changes, giving one change that names SALDO KONTA 2.00 > 3.00. Moving a row from account 1
    // to account 2 gives usunięte for 1 and then nowe for 2.
    const std::vector<Case> cases = {
        {"same bytes", head + "\"1\"|\"a\"|1.00\r\n", head + "\"1\"|\"a\"|1.00\r\n", {}},
        {"LF and CR LF alike",
         head + "\"1\"|\"a\"|1.00\r\n",
         "NUMER KONTA|NAZWA KONTA|SALDO KONTA\n\"1\"|\"a\"|1.00\n",
         {}},
        {"another order",
         head + "\"1\"|\"a\"|1.00\r\n\"2\"|\"b\"|2.00\r\n",
         head + "\"2\"|\"b\"|2.00\r\n\"1\"|\"a\"|1.00\r\n",
         {}},
        {"a twice-written account changed in its second row",
         head + "\"1\"|\"a\"|1.00\r\n\"1\"|\"b\"|2.00\r\n",
         head + "\"1\"|\"a\"|1.00\r\n\"1\"|\"b\"|3.00\r\n",
         {QStringLiteral("9 STK 1 zmienione; SALDO KONTA: 2.00 > 3.00")}},
        {"new and deleted",
         head + "\"1\"|\"a\"|1.00\r\n",
         head + "\"2\"|\"a\"|1.00\r\n",
         {QStringLiteral("9 STK 1 usunięte"), QStringLiteral("9 STK 2 nowe")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChangesResult result;
        // Called directly with period 9 and STK; the changes land in result.changes, which
        // described then reads.
        compareStatements(c.delivered, c.now, 9, QStringLiteral("STK"), result.changes);
        EXPECT_EQ(described(result), joined(c.expected));
    }
}

// The rows one DosFkData walk gives for a period, as the balances statement
// holds them, or the error that stops it.
QByteArray walked(const DosFkData& data, int period)
{
    // bytes gets whatever the writer produced before a TarvinError, followed by the error's text,
    // so two readings that fail must also fail after the same rows with the same message.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    StatementWriter writer(buffer, QStringLiteral("STK"), QStringLiteral("2010"), QStringLiteral("85"),
                           period);
    NullFeedback quiet;
    try {
        // Rows go through the same StatementWriter as the STK statement, so the comparison is of
        // written bytes and not of row objects.
        data.walk([&writer](const StatementRow& row) { writer.writeStatementRow(row); }, quiet);
    } catch (const TarvinError& e) {
        bytes += "\nerror: " + e.text().toUtf8();
    }
    return bytes;
}

// Several periods from one reading of the files give each period exactly
// what a reading of that period alone gives: sums, prefixes, missing month
// fields, amounts that cannot be read, months of other scales.
TEST_F(ChangesTest, SeveralPeriodsFromOneReadingAreEachPeriodAlone)
{
    struct Case {
        const char* what;
        std::function<void(const QString& dir)> write;
    };
    const auto usual = [](const QString& dir) { Books::usual().writeDos(dir); };
    const std::vector<Case> cases = {
        {"usual books", usual},
        {"accounts added up along their prefixes",
         [](const QString& dir) {
             // Balances sit at a deeper account, at 1300-1 and at 1300 itself under a three-level
             // chart, so each period's rows depend on adding up along the prefixes.
             writeChart(dir + "/kpk.dbf",
                        {{"1300", "Syntetyka"}, {"1300-1", "Analityka"}, {"1300-1-2", "Dalej"}});
             writeBalances(dir + "/kso.dbf",
                           {{"1300-1-2-9", {{"WN01", "1.00"}, {"WN05", "2.00"}, {"BO_WN", "3.00"}}},
                            {"1300-1", {{"MA02", "4.00"}, {"WN12", "5.00"}}},
                            {"1300", {{"MA11", "6.00"}}}});
         }},
        {"months up to September only",
         [](const QString& dir) {
             writeChart(dir + "/kpk.dbf", {{kBought, "Zakup"}});
             // The file is written with balanceFields(9, 9), which this case's label calls months
             // up to September; periods 10 and 12 then ask about months the file lacks.
             writeBalances(dir + "/kso.dbf", {{kBought, {{"WN01", "1.00"}, {"MA09", "2.00"}}}},
                           balanceFields(9, 9));
         }},
        {"an amount that cannot be read in April",
         [](const QString& dir) {
             // April's WN04 holds x1.00: periods 1 and 3 stop before it while 4 and later reach
             // it, and whatever each reading does with it must match the single-period reading.
             writeChart(dir + "/kpk.dbf", {{kBought, "Zakup"}, {kIncome, "Wplywy"}});
             writeBalances(dir + "/kso.dbf",
                           {{kBought, {{"WN01", "1.00"}, {"WN04", "x1.00"}}}, {kIncome, {{"MA03", "2.00"}}}});
         }},
        {"months of other scales",
         [](const QString& dir) {
             // WN02 gets three decimals and MA07 none; the second kBought record adds a negative
             // thousandth in February and a large BO_MA.
             std::vector<DbfFieldSpec> fields = balanceFields();
             for (DbfFieldSpec& f : fields) {
                 if (f.name == "WN02")
                     f.decimals = 3;
                 if (f.name == "MA07")
                     f.decimals = 0;
             }
             writeChart(dir + "/kpk.dbf", {{kBought, "Zakup"}});
             writeBalances(dir + "/kso.dbf",
                           {{kBought, {{"WN01", "1.25"}, {"WN02", "2.125"}, {"MA07", "7"}, {"MA08", "0.01"}}},
                            {kBought, {{"WN02", "-0.001"}, {"BO_MA", "99999999999.99"}}}},
                           fields);
         }},
        {"sums that grow past 64-bit integers across months, and amounts read the long way",
         [](const QString& dir) {
             writeChart(dir + "/kpk.dbf", {{kBought, "Zakup"}, {kIncome, "Wplywy"}});
             // Each amount and each piece of months fits; the sums up to
             // March do not. Longer amounts are read another way.
             const QByteArray most = "900000000000000.00";
             // 40 records × 900000000000000.00 give 36000000000000000.00 per month and
             // 108000000000000000.00 by March; as whole hundredths that is 1.08e19, over the
             // roughly 9.22e18 a signed 64-bit integer holds, while one month's 3.6e18 stays under
             // it.
             std::vector<Balance> balances(
                 40, Balance{kBought, {{"WN01", most}, {"WN02", most}, {"WN03", most}, {"MA04", "-1.00"}}});
             // kIncome's 90000000000000000.00 amounts, in January and October with September
             // between, are the longer amounts the comment above speaks of.
             balances.push_back({kIncome, {{"WN01", "90000000000000000.00"}, {"WN09", most}}});
             balances.push_back({kIncome, {{"WN10", "90000000000000000.00"}}});
             writeBalances(dir + "/kso.dbf", balances,
                           balanceFields(12, 12, 2, 20));
         }},
        {"deleted records",
         [](const QString& dir) {
             writeChart(dir + "/kpk.dbf", {{kBought, "Zakup"}});
             // gone, written on both sides of one other record, is this case's deleted record and
             // holds an unreadable April x; readings of periods 4 and later must agree on it.
             Balance gone{kBought, {{"WN01", "5.00"}, {"WN04", "x"}}, true};
             writeBalances(dir + "/kso.dbf", {gone, {kBought, {{"WN02", "1.00"}}}, gone});
         }},
    };
    // The periods fall around the cases: 1 and 3 before April, 4 at it, 9 and 10 on either side of
    // September, and 12 at the end.
    const std::vector<int> periods = {1, 3, 4, 9, 10, 12};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(fk).removeRecursively();
        QDir().mkpath(fk);
        c.write(fk);
        // On one thread the periods come in order; on two, each still once.
        for (const int threads : {1, 2}) {
            SCOPED_TRACE(threads);
            // The callback may run on two threads at once, so seen is guarded by the mutex.
            std::mutex seenLock;
            std::vector<int> seen;
            DosFkData::readPeriods(
                settings, periods,
                [&](int period, const DosFkData& data) {
                    SCOPED_TRACE(period);
                    // A fresh DosFkData read for this one period is the reference that each shared
                    // reading must equal, row for row and error for error.
                    const DosFkData alone(settings, period, DosFkData::LeftOut::Skip);
                    EXPECT_EQ(walked(data, period).toStdString(), walked(alone, period).toStdString());
                    const std::lock_guard<std::mutex> lock(seenLock);
                    seen.push_back(period);
                },
                threads);
            // Two threads may finish periods out of order, so only the sorted list is compared;
            // one thread must give them in the order asked.
            if (threads > 1)
                std::sort(seen.begin(), seen.end());
            EXPECT_EQ(seen, periods);
        }
    }
}

// An error raised while a period is handled, on either thread, ends the
// reading and comes out of it on the calling thread once no call is under way.
TEST_F(ChangesTest, ErrorOfAPeriodOnEitherThreadComesOutOfTheReading)
{
    QDir().mkpath(fk);
    Books::usual().writeDos(fk);
    const std::vector<int> periods = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The failing period is at the start, in second place, in the middle and at the end of the
    // list, so either thread may be the one that throws.
    for (const int failing : {1, 2, 7, 12}) {
        SCOPED_TRACE(failing);
        // running counts callbacks under way; it must be back at 0 when the error comes out,
        // showing the other thread's call had finished first.
        std::atomic<int> running{0};
        try {
            DosFkData::readPeriods(
                settings, periods,
                [&](int period, const DosFkData&) {
                    ++running;
                    // The pause keeps calls on the two threads overlapping when one of them
                    // throws.
                    QThread::msleep(5);
                    --running;
                    if (period == failing)
                        throw TarvinError(QStringLiteral("okres %1").arg(period));
                },
                2);
            ADD_FAILURE() << "no error came out";
        } catch (const TarvinError& e) {
            EXPECT_EQ(e.text(), QStringLiteral("okres %1").arg(failing));
        }
        EXPECT_EQ(running.load(), 0);
    }
}

// The batch command: its words, its JSON and its exit codes.
TEST_F(ChangesTest, BatchCommandSaysWhatChangedAndExitsByIt)
{
    // config is a separate directory passed to runTarvin, while the settings file is written into
    // start with sFK_KATALOG pointing at fk.
    const QString config = m_root.filePath(QStringLiteral("config"));
    writeFileBytes(start + "/config_kvr.ini", batchSettingsFile({{"sFK_KATALOG", fk}}));
    Books books = Books::usual();
    books.writeDos(fk);

    // Before any delivery the command exits 0 and says there is nothing to compare.
    const BatchResult none = runTarvin(start, config, {"changes"});
    EXPECT_EQ(none.exitCode, 0) << none.err.toStdString();
    EXPECT_EQ(none.out,
              QStringLiteral("Za rok 2010 nie wysłano jeszcze żadnych danych: nie ma czego porównać.\n"));

    const QString id = deliver(6, 1);
    // With a delivery and unchanged books it still exits 0.
    const BatchResult same = runTarvin(start, config, {"changes"});
    EXPECT_EQ(same.exitCode, 0) << same.err.toStdString();
    EXPECT_EQ(same.out, QStringLiteral("Dane wysłanych miesięcy roku 2010 nie zmieniły się od wysyłki.\n"));

    // Raising March's debit changes period 6's columns as in the first books case, and the exit
    // code becomes 1.
    books.accounts[kBought].debit[3] = "150.00";
    books.writeDos(fk);
    const BatchResult changed = runTarvin(start, config, {"changes", "--json"});
    EXPECT_EQ(changed.exitCode, 1) << changed.err.toStdString();
    const QJsonObject json = QJsonDocument::fromJson(changed.out.toUtf8()).object();
    EXPECT_EQ(json.value("year").toInt(), 2010);
    EXPECT_EQ(json.value("delivered").toArray(),
              (QJsonArray{QJsonObject{{"id", id}, {"period", 6}, {"statements", QJsonArray{"PBD", "STK"}}}}));
    const QJsonArray list = json.value("changes").toArray();
    // Two changes, PBD's and STK's for kBought; the second is checked for its OBROTY WN pair.
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(1).toObject().value("account").toString(), QString::fromLatin1(kBought));
    EXPECT_EQ(jsonText(list.at(1).toObject().value("columns").toObject().value("OBROTY WN").toObject()),
              jsonText(QJsonObject{{"delivered", "600.00"}, {"now", "650.00"}}));

    // The text form shows the period as two digits, separates fields with tabs and puts → between
    // the delivered and current values, ending with the count line.
    const BatchResult text = runTarvin(start, config, {"changes"});
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_TRUE(text.out.contains(QStringLiteral("06\tSTK\t%1\tzmienione\tOBROTY WN: 600.00 → 650.00; ")
                                      .arg(QString::fromLatin1(kBought))))
        << text.out.toStdString();
    EXPECT_TRUE(text.out.endsWith(QStringLiteral("Po wysyłce zmieniły się dane za: czerwiec (1 konto).\n")))
        << text.out.toStdString();

    // Called with --all, the command exits 2.
    EXPECT_EQ(runTarvin(start, config, {"changes", "--all"}).exitCode, 2);
    // Without kso.dbf the FK data cannot be read: the exit code is 2 and stderr names the file.
    QFile::remove(fk + "/kso.dbf");
    const BatchResult unreadable = runTarvin(start, config, {"changes"});
    EXPECT_EQ(unreadable.exitCode, 2);
    EXPECT_TRUE(unreadable.err.contains("kso.dbf")) << unreadable.err.toStdString();
}

// A delivered statement whose bytes no longer match the checksum its
// archive stores (the same in the local header and the directory, so the
// archive itself opens) is compared piece by piece while the new one is
// written; every byte may agree, but the end of the comparison reads the
// checksum, and the run fails instead of saying that nothing changed.
TEST_F(ChangesTest, DeliveredStatementFailingItsChecksumIsNeverTakenAsUnchanged)
{
    const QString config = m_root.filePath(QStringLiteral("config"));
    writeFileBytes(start + "/config_kvr.ini", batchSettingsFile({{"sFK_KATALOG", fk}}));
    Books::usual().writeDos(fk);
    const QString id = deliver(6, 1);
    // The intact package compares equal first, so the later failure can come only from the altered
    // checksum.
    ASSERT_EQ(runTarvin(start, config, {"changes"}).exitCode, 0);

    const QString zip = start + "/arch/" + id + ".zip";
    QByteArray bytes = readFileBytes(zip);
    int changed = 0;
    // Local headers (CRC-32 at byte 14) and directory entries (at byte 16)
    // of the balances statement.
    for (const auto& [signature, crcAt, nameAt] :
         {std::tuple{QByteArray("PK\x03\x04", 4), 14, 30}, std::tuple{QByteArray("PK\x01\x02", 4), 16, 46}}) {
        // Every occurrence of the signature is checked; searching again from at + 4 steps past the
        // four signature bytes.
        for (qsizetype at = bytes.indexOf(signature); at >= 0; at = bytes.indexOf(signature, at + 4)) {
            // The entry's file name starts at byte 30 of a local header and at byte 46 of a
            // directory entry; the 64 bytes from there are searched for EFSTK.
            if (bytes.mid(at + nameAt, 64).contains("EFSTK")) {
                // XOR with a nonzero mask changes one CRC byte in the same way at both places, so
                // the two stored copies still agree with each other.
                bytes[at + crcAt] = char(bytes[at + crcAt] ^ 0x5a);
                ++changed;
            }
        }
    }
    // Exactly one local header and one directory entry must name the statement.
    ASSERT_EQ(changed, 2);
    writeFileBytes(zip, bytes);

    const BatchResult damaged = runTarvin(start, config, {"changes"});
    // Exit code 2 with the package id on stderr, not the 0 of an unchanged run.
    EXPECT_EQ(damaged.exitCode, 2) << damaged.out.toStdString();
    EXPECT_TRUE(damaged.err.contains(id)) << damaged.err.toStdString();
}

// The Start page's road: a settings snapshot handed to a worker thread,
// the result or the error's text coming back; the Windows edition's
// reading waits for its database in the worker's own event loop.
TEST_F(ChangesTest, WorkerThreadGetsTheResultOrTheError)
{
    Books books = Books::usual();
    books.writeDos(fk);
    deliver(6, 1);
    // January's debit moves from 100.00 to 101.00, which changes June's summed columns; the count
    // line below reports one account for June.
    books.accounts[kBought].debit[1] = "101.00";
    books.writeDos(fk);

    // The loaded state gets its FK directory, archive and iKodFK set before it is handed to the
    // worker.
    SettingsState state;
    ASSERT_TRUE(loadSettingsFile(m_root.filePath("config_kvr.ini"), state));
    state.text.insert("FK_KATALOG", fk);
    state.text.insert("FK_ARCH", "arch");
    state.iKodFK = 2;
    ChangesOutcome dos;
    // findChangesFor runs on the worker with the state and the start path; the main thread reads
    // dos only after wait returns.
    std::unique_ptr<QThread> worker(QThread::create([&] { dos = findChangesFor(state, start); }));
    worker->start();
    ASSERT_TRUE(worker->wait(60000));
    ASSERT_TRUE(dos.result.has_value()) << dos.error.toStdString();
    EXPECT_EQ(changesCountLine(*dos.result),
              QStringLiteral("Po wysyłce zmieniły się dane za: czerwiec (1 konto)."));

    // Removing kso.dbf makes the worker come back with no result and an error that names the file.
    QFile::remove(fk + "/kso.dbf");
    worker.reset(QThread::create([&] { dos = findChangesFor(state, start); }));
    worker->start();
    ASSERT_TRUE(worker->wait(60000));
    EXPECT_FALSE(dos.result.has_value());
    EXPECT_TRUE(dos.error.contains("kso.dbf")) << dos.error.toStdString();

    // A Firebird database of the unchanged usual books against June's package, which was made from
    // the usual DOS books before January's change, so the Windows reading must find nothing
    // changed.
    const QString database = m_root.filePath(QStringLiteral("watek.fdb"));
    ASSERT_EQ(Books::usual().writeFirebird(database), QString());
    useFirebird(database);
    ChangesRequest request;
    request.exportSettings = settings;
    request.archiveDir = QStringLiteral("arch");
    ChangesOutcome windows;
    worker.reset(QThread::create([&] {
        NullFeedback quiet;
        windows = findChangesOutcome(request, quiet);
    }));
    worker->start();
    ASSERT_TRUE(worker->wait(60000));
    ASSERT_TRUE(windows.result.has_value()) << windows.error.toStdString();
    EXPECT_EQ(windows.result->delivered.size(), 1u);
    EXPECT_TRUE(windows.result->changes.empty()) << described(*windows.result);
}

// The feed's JSON tells what changed in the months delivered before the
// fed one; a delivered package that cannot be read is said there, and the
// feed's own outcome does not depend on the comparison.
TEST_F(ChangesTest, FeedJsonCarriesTheChangesOfEarlierMonths)
{
    const QString config = m_root.filePath(QStringLiteral("config"));
    writeFileBytes(start + "/config_kvr.ini", batchSettingsFile({{"sFK_KATALOG", fk}}));
    Books books = Books::usual();
    books.writeDos(fk);
    // June goes out first and March second, so March's is the newer package and supplies the plan.
    deliver(6, 1);
    const QString march = deliver(3, 2);
    // February's credit goes from 1.00 to 3.00, which changes periods 3 and 6 alike.
    books.accounts[kIncome].credit[2] = "3.00";
    books.writeDos(fk);

    // Feeding period 9 compares the delivered months before it, March and June, and the feed still
    // exits 0.
    const BatchResult fed = runTarvin(start, config, {"feed", "--period", "9", "--json"});
    EXPECT_EQ(fed.exitCode, 0) << fed.err.toStdString();
    const QJsonObject changes =
        QJsonDocument::fromJson(fed.out.toUtf8()).object().value("changesSinceDelivery").toObject();
    QStringList seen;
    for (const QJsonValue& c : changes.value("changes").toArray())
        seen << QStringLiteral("%1 %2 %3 %4")
                    .arg(c["period"].toInt())
                    .arg(c["statement"].toString(), c["account"].toString(), c["change"].toString());
    // The newest plan is March's.
    EXPECT_EQ(joined(seen), joined({QStringLiteral("3 PBD %1 zmienione").arg(QString::fromLatin1(kIncome)),
                                    QStringLiteral("3 STK %1 zmienione").arg(QString::fromLatin1(kIncome)),
                                    QStringLiteral("6 STK %1 zmienione").arg(QString::fromLatin1(kIncome))}));

    // March's archive cut short: said, and the feed still succeeds (the
    // plan then is June's).
    const QString zip = start + "/arch/" + march + ".zip";
    // Cutting March's archive in half makes it unreadable: the period-10 feed still exits 0, lists
    // June's PBD and STK changes, and gives one note naming March's package.
    QFile::resize(zip, QFileInfo(zip).size() / 2);
    const BatchResult damaged =
        runTarvin(start, config, {"feed", "--period", "10", "--date", "2010-12-02", "--json"});
    EXPECT_EQ(damaged.exitCode, 0) << damaged.err.toStdString();
    const QJsonObject told =
        QJsonDocument::fromJson(damaged.out.toUtf8()).object().value("changesSinceDelivery").toObject();
    EXPECT_EQ(told.value("changes").toArray().size(), 2);
    ASSERT_EQ(told.value("notes").toArray().size(), 1);
    EXPECT_TRUE(told.value("notes").toArray().at(0).toString().contains(march)) << jsonText(told);
}

}  // namespace
