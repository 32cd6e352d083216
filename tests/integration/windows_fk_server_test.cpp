// The Windows edition's FK database on a Firebird server of the test's own
// on loopback, when the server misbehaves: it never answers, freezes
// (SIGSTOP) in the middle of a query, dies and comes back, or refuses what
// is asked of it. No wait may be without a bound, and every failure says in
// Polish which part failed before Firebird's own text.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <memory>
#include <functional>
#include <thread>

#include "BatchRunner.h"
#include "FirebirdFixture.h"
#include "TestSupport.h"
#include "package/ExportStatement.h"
#include "fk/windows/WindowsFkClient.h"
#include "fk/windows/WindowsFkSource.h"
#include "platform/Win1250.h"

void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// The FK database of these tests. FK_PREZENTACJA_KVR:
//   period 3: two accounts;
//   period 9: first takes the row lock of BLOKADA (a test holds it, so the
//     procedure waits before its first row, as a slow one would);
//   period 10: 100000 rows; the statement sorts them, so they all exist
//     before the first one is sent, and then travel in many batches.
const char* const kServerScript =
    "CREATE TABLE BLOKADA (ID INTEGER);\n"
    "INSERT INTO BLOKADA VALUES (1);\n"
    "CREATE TABLE WYNIK_KVR (OKRES INTEGER, KONTO VARCHAR(40), NAZWA VARCHAR(120), WN NUMERIC(18,2),\n"
    "    MA NUMERIC(18,2), NARAST_WN NUMERIC(18,2), NARAST_MA NUMERIC(18,2));\n"
    "INSERT INTO WYNIK_KVR VALUES (3, '1300-1', 'Pierwsze', 1.00, 2.00, 3.00, 4.00);\n"
    "INSERT INTO WYNIK_KVR VALUES (3, '1300-2', 'Drugie', 5.00, 6.00, 7.00, 8.00);\n"
    "INSERT INTO WYNIK_KVR VALUES (9, '1300-9', 'Dziewiąte', 9.00, 0.00, 9.00, 0.00);\n"
    "SET TERM ^ ;\n"
    "CREATE PROCEDURE FK_PREZENTACJA_KVR (OKRES INTEGER, A INTEGER, B INTEGER)\n"
    "RETURNS (KONTO VARCHAR(40), NAZWA VARCHAR(120), WN NUMERIC(18,2), MA NUMERIC(18,2),\n"
    "    NARAST_WN NUMERIC(18,2), NARAST_MA NUMERIC(18,2))\n"
    "AS\n"
    "DECLARE I INTEGER;\n"
    "BEGIN\n"
    "    IF (OKRES = 9) THEN\n"
    "        UPDATE BLOKADA SET ID = ID + 1;\n"
    "    IF (OKRES = 10) THEN BEGIN\n"
    "        I = 0;\n"
    "        WHILE (I < 100000) DO BEGIN\n"
    "            KONTO = '1300-' || I;\n"
    "            NAZWA = 'Wiersz ' || I || ' wyniku, który długo płynie przez sieć';\n"
    "            WN = I; MA = 0; NARAST_WN = I; NARAST_MA = 0;\n"
    "            SUSPEND;\n"
    "            I = I + 1;\n"
    "        END\n"
    "    END\n"
    "    FOR SELECT KONTO, NAZWA, WN, MA, NARAST_WN, NARAST_MA FROM WYNIK_KVR WHERE OKRES = :OKRES\n"
    "        INTO :KONTO, :NAZWA, :WN, :MA, :NARAST_WN, :NARAST_MA DO SUSPEND;\n"
    "END^\n"
    "SET TERM ; ^\n"
    "COMMIT;\n";

const char* const kHeaderPbd =
    "NUMER KONTA|NAZWA KONTA|CZĘŚĆ BUDŻETU|DZIAŁ BUDŻETU|ROZDZIAŁ BUDŻETU|NUMER PARAGRAFU|"
    "ANALITYKA PARAGRAFU|ŹRÓDŁO FINANSOWANIA|OBROTY WN|OBROTY MA|SALDO WN|SALDO MA|"
    "KWOTA PLANU BUDŻETU|ROK BUDŻETOWY";

QByteArray fileLines(const QStringList& lines)
{
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += win1250::encode(line) + "\r\n";
    return bytes;
}

// The statement of period 3.
QByteArray period3Statement()
{
    return fileLines({QString::fromUtf8(kHeaderPbd),
                      QStringLiteral("\"1300-1\"|\"Pierwsze\"|NULL|NULL|NULL|NULL|NULL|NULL|"
                                     "1.00|2.00|3.00|4.00|-1.00|2024"),
                      QStringLiteral("\"1300-2\"|\"Drugie\"|NULL|NULL|NULL|NULL|NULL|NULL|"
                                     "5.00|6.00|7.00|8.00|-1.00|2024")});
}

// The statement text that asks whether FK_PREZENTACJA_KVR runs now.
const QByteArray kProcedureRuns =
    "select count(*) from MON$STATEMENTS where MON$STATE = 1 and MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
    "and MON$SQL_TEXT containing 'FK_PREZENTACJA_KVR'";
// Sets an environment variable for the scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QByteArray& value) : m_name(name) { qputenv(name, value); }
    ~ScopedEnvironment() { qunsetenv(m_name); }

private:
    const char* m_name;
};

class WindowsFkServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (FirebirdServer::program().isEmpty())
            GTEST_SKIP() << "no Firebird server binary (firebird3.0-server)";
        ASSERT_TRUE(m_dir.isValid());
        m_start = m_dir.filePath(QStringLiteral("start"));
        ASSERT_TRUE(QDir().mkpath(m_start + QStringLiteral("/EF2403")));
        m_path = m_dir.filePath(QStringLiteral("fk.fdb"));
        const QString made = createFirebirdDatabase(m_path, QString::fromUtf8(kServerScript));
        ASSERT_TRUE(made.isEmpty()) << made.toStdString();
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("server"))));
        const QString why = server.start(m_dir.filePath(QStringLiteral("server")));
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();

        settings.startDir = m_start;
        settings.windowsEdition = true;
        settings.year = QStringLiteral("2024");
        settings.listWyd = QStringLiteral("1300,");
        settings.listDoch = QStringLiteral("1301,");
        settings.listPlan = QStringLiteral("998,");
        settings.listZan = QStringLiteral("998,");
        settings.partNumber = QStringLiteral("85");
        settings.fkDirectory = server.nameOf(m_path);
        settings.fkUser = QStringLiteral("SYSDBA");
        settings.fkPassword = QStringLiteral("masterkey");
    }

    // One PBD export of `period` with `database`; gives the export's result
    // and its one message (or "").
    int exportPlan(FkDatabase& database, int period, QString* message)
    {
        RecordingFeedback seen;
        const int result = exportStatement(settings, QStringLiteral("EF2403"), QStringLiteral("PBD"), period,
                                           QStringLiteral("PBD"), seen, &database);
        *message = seen.messages.size() == 1 ? seen.messages.front().text : QString();
        EXPECT_LE(seen.messages.size(), 1u);
        return result;
    }

    QByteArray planFile() const { return readFileBytes(m_start + QStringLiteral("/EF2403/PBD.csv")); }

    // Takes BLOKADA's row lock in `holder` (not committed), so that
    // periods 9 and 10 wait for it.
    void holdTheLock(FirebirdSession& holder)
    {
        ASSERT_EQ(holder.open(server.nameOf(m_path)), QString());
        ASSERT_EQ(holder.execute("update BLOKADA set ID = 0"), QString());
    }

    QTemporaryDir m_dir;
    QString m_start;
    QString m_path;
    ExportSettings settings;
    FirebirdServer server;
};

// Waits on its own thread until `condition` holds, then runs `then`: so a
// test acts while its export waits inside the server. After 60 s it gives
// up and kills the server, so a failing test cannot hang. `then` only sends
// the server signals (the QProcess belongs to the test's thread).
class WhenItHolds {
public:
    WhenItHolds(FirebirdServer& server, std::function<bool()> condition, std::function<void()> then)
        : m_thread([&server, condition, then, this] {
              QElapsedTimer clock;
              clock.start();
              while (clock.elapsed() < 60000 && !m_stop) {
                  if (condition()) {
                      m_seen = true;
                      break;
                  }
                  QThread::msleep(5);
              }
              if (m_seen)
                  then();
              else if (!m_stop)
                  signalProcess(server.processId(), SIGKILL);
          })
    {
    }
    ~WhenItHolds()
    {
        m_stop = true;
        m_thread.join();
    }
    bool seen() const { return m_seen; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_seen{false};
    std::thread m_thread;
};

// The condition that the procedure runs on the server (asked from a
// connection of the condition's own, gone before `then` touches the server).
std::function<bool()> procedureRunsOn(const QString& database)
{
    auto watcher = std::make_shared<FirebirdSession>();
    auto opened = std::make_shared<bool>(false);
    return [database, watcher, opened]() mutable {
        if (!*opened) {
            if (!watcher->open(database).isEmpty())
                return false;
            *opened = true;
        }
        if (watcher->number(kProcedureRuns).value_or(0) == 0)
            return false;
        watcher.reset();
        return true;
    };
}

// The condition that some rows of the result came and the export waits for
// more.
std::function<bool()> rowsCameTo(FkDatabase& database)
{
    return [&database] { return database.impl().rowsSoFar > 0; };
}

// ---- the errors of each part ------------------------------------------------

TEST_F(WindowsFkServerTest, EachFailureSaysWhichPartFailedBeforeFirebirdsText)
{
    const QString garbage = m_dir.filePath(QStringLiteral("smieci.fdb"));
    writeFileBytes(garbage, QByteArray(32768, 'x'));
    const QString noProcedure = m_dir.filePath(QStringLiteral("bez_procedury.fdb"));
    ASSERT_EQ(createFirebirdDatabase(noProcedure, QStringLiteral("CREATE TABLE KONTA (KONTO VARCHAR(40));\nCOMMIT;\n")),
              QString());
    const QString otherParameters = m_dir.filePath(QStringLiteral("inne_parametry.fdb"));
    ASSERT_EQ(createFirebirdDatabase(otherParameters,
                                     QStringLiteral("SET TERM ^ ;\n"
                                                    "CREATE PROCEDURE FK_PREZENTACJA_KVR (OKRES INTEGER)\n"
                                                    "RETURNS (KONTO VARCHAR(40)) AS BEGIN\n"
                                                    "    IF (OKRES < 0) THEN SUSPEND;\n"
                                                    "END^\n"
                                                    "SET TERM ; ^\nCOMMIT;\n")),
              QString());
    const QString missing = m_dir.filePath(QStringLiteral("brak.fdb"));
    const int closedPort = freeLoopbackPort();
    ASSERT_NE(closedPort, 0);

    struct Case {
        const char* what;
        QString database;
        QString user;
        QString password;
        QString polish;  // stands before Firebird's own text
    };
    const QString sysdba = QStringLiteral("SYSDBA");
    const QString masterkey = QStringLiteral("masterkey");
    const std::vector<Case> cases = {
        {"nothing listens on the port", QStringLiteral("localhost/%1:%2").arg(closedPort).arg(m_path), sysdba,
         masterkey,
         QStringLiteral("serwer „localhost” nie przyjmuje połączeń na porcie %1 (serwer Firebird na nim nie "
                        "działa albo nazwa lub port są inne)")
             .arg(closedPort)},
        {"unknown host name", QStringLiteral("nieistniejacy-serwer.invalid:") + m_path, sysdba, masterkey,
         QStringLiteral("nie można znaleźć serwera „nieistniejacy-serwer.invalid”: nazwa komputera jest "
                        "nieznana (sprawdź nazwę serwera w ustawieniu katalogu danych FK)")},
        {"wrong password", server.nameOf(m_path), sysdba, QStringLiteral("zle-haslo"),
         QStringLiteral("serwer odrzucił logowanie użytkownika „SYSDBA” (nieprawidłowa nazwa użytkownika lub "
                        "hasło bazy danych FK)")},
        {"no such file on the server", server.nameOf(missing), sysdba, masterkey,
         QStringLiteral("nie ma pliku bazy danych „%1”").arg(missing)},
        {"no such local file", missing, sysdba, masterkey,
         QStringLiteral("nie ma pliku bazy danych „%1”").arg(missing)},
        {"not a database, on the server", server.nameOf(garbage), sysdba, masterkey,
         QStringLiteral("plik „%1” nie jest bazą danych Firebird").arg(garbage)},
        {"not a database, local", garbage, sysdba, masterkey,
         QStringLiteral("plik „%1” nie jest bazą danych Firebird").arg(garbage)},
        {"no right to read", server.nameOf(m_path), QStringLiteral("KSIEGOWA"), QStringLiteral("ksiegowa"),
         QStringLiteral("użytkownik „KSIEGOWA” nie ma prawa do odczytu danych procedury FK_PREZENTACJA_KVR")},
        {"no procedure", server.nameOf(noProcedure), sysdba, masterkey,
         QStringLiteral("w bazie danych FK nie ma procedury FK_PREZENTACJA_KVR")},
        {"procedure of other parameters", server.nameOf(otherParameters), sysdba, masterkey,
         QStringLiteral("parametry procedury FK_PREZENTACJA_KVR są inne niż oczekiwane (okres, 1, -1)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings.fkDirectory = c.database;
        settings.fkUser = c.user;
        settings.fkPassword = c.password;
        FkDatabase database;
        QString message;
        EXPECT_EQ(exportPlan(database, 3, &message), 0);
        EXPECT_EQ(planFile(), fileLines({QString::fromUtf8(kHeaderPbd)}));
        EXPECT_TRUE(message.startsWith(QStringLiteral("PRZEGRYWANIE BŁAD"))) << message.toStdString();
        const qsizetype polish = message.indexOf(c.polish + QStringLiteral(". Komunikat Firebirda: "));
        EXPECT_GT(polish, 0) << message.toStdString();
        // Firebird's own text follows.
        EXPECT_GT(message.size(), polish + c.polish.size() + 30) << message.toStdString();
        EXPECT_FALSE(message.contains(c.password)) << message.toStdString();
        EXPECT_FALSE(database.impl().connection->isAttached());
    }
}

// A port on 127.0.0.1 where the kernel completes the handshakes and nobody
// ever reads or answers; closed when the object goes. port() is 0 when it
// could not listen.
class SilentListener {
public:
    SilentListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && ::listen(m_fd, 8) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~SilentListener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// A port that takes the connection and never answers: the attach ends on
// its connect timeout (shortened for the test), not on Firebird's 180 s.
TEST_F(WindowsFkServerTest, ListenerThatNeverAnswersEndsTheAttachOnItsConnectTimeout)
{
    const SilentListener listener;
    ASSERT_NE(listener.port(), 0);
    const int port = listener.port();
    const ScopedEnvironment bound("TARVIN_FK_TIMEOUT", "2");

    settings.fkDirectory = QStringLiteral("localhost/%1:%2").arg(port).arg(m_path);
    FkDatabase database;
    QString message;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(exportPlan(database, 3, &message), 0);
    // A bound far below Firebird's own 180 s, not a measure of speed.
    EXPECT_LT(clock.elapsed(), 60000);
    EXPECT_TRUE(message.contains(QStringLiteral("Nie można połączyć się z bazą danych FK „%1”: serwer "
                                                "„localhost/%2” nie odpowiedział w ciągu 2 s. Komunikat "
                                                "Firebirda: ")
                                     .arg(settings.fkDirectory)
                                     .arg(port)))
        << message.toStdString();
    EXPECT_EQ(planFile(), fileLines({QString::fromUtf8(kHeaderPbd)}));
}

// "Przerwij" while the attach still waits for the server's first answer:
// there is no connection to close yet, so the attach is left to end on its
// own (its connect timeout) and the reading ends at once.
TEST_F(WindowsFkServerTest, CancelDuringAnAttachWithoutAnswerEndsTheReading)
{
    const SilentListener listener;  // outlives the attach left behind
    ASSERT_NE(listener.port(), 0);
    const ScopedEnvironment bound("TARVIN_FK_TIMEOUT", "2");
    settings.fkDirectory = QStringLiteral("localhost/%1:%2").arg(listener.port()).arg(m_path);

    // Asks to stop at its first chance.
    class Impatient : public RecordingFeedback {
    public:
        bool cancelRequested() override { return true; }
    } impatient;
    {
        FkDatabase database;
        try {
            exportStatement(settings, QStringLiteral("EF2403"), QStringLiteral("PBD"), 3, QStringLiteral("PBD"),
                            impatient, &database);
            ADD_FAILURE() << "the reading was not ended";
        } catch (const FkReadCancelled& e) {
            EXPECT_EQ(e.text(), QStringLiteral("Przerwano odczyt danych z bazy danych FK na żądanie użytkownika. "
                                               "Zestaw plików nie został utworzony."));
        }
        EXPECT_TRUE(impatient.messages.empty());
        EXPECT_EQ(database.impl().abandoned.size(), 1u);
        EXPECT_FALSE(database.impl().connection->isAttached());
    }  // waits for the attach left behind: its connect timeout ends it
}

// ---- a server that freezes ----------------------------------------------------

struct FreezeCase {
    const char* what;
    int period;
    bool rowsFirst;     // freeze once rows came, else once the procedure runs
    const char* phase;  // what the message says was awaited (a pattern)
};

class WindowsFkFreezeTest : public WindowsFkServerTest, public ::testing::WithParamInterface<FreezeCase> {};

// The server stops (SIGSTOP) while the procedure runs or while its rows
// arrive: the export ends within the shortened bound, says so, keeps no
// connection and leaves nothing waiting; once the server goes on, the next
// export of the same program succeeds.
TEST_P(WindowsFkFreezeTest, EndsWithinTheBoundAndTheNextExportSucceeds)
{
    const FreezeCase& c = GetParam();
    FirebirdSession holder;  // ends while the server runs: never waits for a frozen one
    holdTheLock(holder);
    const ScopedEnvironment bound("TARVIN_FK_TIMEOUT", "2");

    FkDatabase database;
    QString message;
    {
        WhenItHolds freeze(server, c.rowsFirst ? rowsCameTo(database) : procedureRunsOn(server.nameOf(m_path)),
                           [this] { server.freeze(); });
        EXPECT_EQ(exportPlan(database, c.period, &message), 0);
        EXPECT_TRUE(freeze.seen());
    }
    const QRegularExpression expected(
        QStringLiteral("^PRZEGRYWANIE BŁADSerwer bazy danych FK „localhost/%1” nie odpowiada od 2 s "
                       "\\(%2\\)\\. Połączenie zostało zerwane; sprawdź, czy serwer bazy danych FK działa, i "
                       "uruchom zasilenie ponownie\\.$")
            .arg(server.port())
            .arg(QString::fromUtf8(c.phase)));
    EXPECT_TRUE(expected.match(message).hasMatch()) << message.toStdString();
    EXPECT_FALSE(database.impl().connection->isAttached());
    EXPECT_TRUE(database.impl().abandoned.empty());

    server.thaw();
    ASSERT_EQ(holder.commit(), QString());
    EXPECT_EQ(exportPlan(database, 3, &message), 1) << message.toStdString();
    EXPECT_EQ(planFile(), period3Statement());
    EXPECT_EQ(database.impl().connectCount, 2);
}

INSTANTIATE_TEST_SUITE_P(
    DuringTheProcedureAndDuringTheTransfer, WindowsFkFreezeTest,
    ::testing::Values(FreezeCase{"procedure", 9, false,
                                 "czekano na pierwszy wiersz wyniku procedury FK_PREZENTACJA_KVR"},
                      // Some rows came, and then none for the bound.
                      FreezeCase{"transfer", 10, true,
                                 "odebrane wiersze wyniku procedury FK_PREZENTACJA_KVR: [1-9][0-9]*, czekano "
                                 "na kolejne"}));

// ---- a server that dies and comes back ----------------------------------------

TEST_F(WindowsFkServerTest, ServerKilledMidFetchAndStartedAgainThenTheNextExportsSucceed)
{
    FkDatabase database;
    QString message;
    {
        FirebirdSession holder;
        holdTheLock(holder);
        WhenItHolds kill(server, rowsCameTo(database),
                         [this] { signalProcess(server.processId(), SIGKILL); });
        EXPECT_EQ(exportPlan(database, 10, &message), 0);
        EXPECT_TRUE(kill.seen());
    }
    EXPECT_TRUE(message.startsWith(QStringLiteral("PRZEGRYWANIE BŁADBłąd odczytu wyniku procedury "
                                                  "FK_PREZENTACJA_KVR: połączenie z serwerem bazy danych FK "
                                                  "zostało zerwane. Komunikat Firebirda: ")))
        << message.toStdString();
    EXPECT_FALSE(database.impl().connection->isAttached());

    ASSERT_EQ(server.restart(), QString());
    EXPECT_EQ(exportPlan(database, 3, &message), 1) << message.toStdString();
    EXPECT_EQ(planFile(), period3Statement());
    EXPECT_EQ(database.impl().connectCount, 2);

    // A server restarted between two exports: the kept connection is dead;
    // the next export connects again by itself.
    ASSERT_EQ(server.restart(), QString());
    EXPECT_EQ(exportPlan(database, 3, &message), 1) << message.toStdString();
    EXPECT_EQ(planFile(), period3Statement());
    EXPECT_EQ(database.impl().connectCount, 3);
}

// ---- the batch mode -------------------------------------------------------------

// `tarvin feed --period N` in START against the database; `environment` is
// added to the program's.
class WindowsFkServerFeedTest : public WindowsFkServerTest {
protected:
    void writeSettings()
    {
        writeFileBytes(m_start + QStringLiteral("/config_kvr.ini"),
                       windowsFkSettingsFile(server.nameOf(m_path)));
    }

    void startFeed(QProcess& feed, int period, const QStringList& more = {}, const QByteArray& bound = {})
    {
        writeSettings();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        if (!bound.isEmpty())
            env.insert(QStringLiteral("TARVIN_FK_TIMEOUT"), QString::fromLatin1(bound));
        feed.setProcessEnvironment(env);
        feed.setWorkingDirectory(m_start);
        feed.start(QStringLiteral(TARVIN_TARVIN_PATH),
                   QStringList{QStringLiteral("feed"), QStringLiteral("--period"), QString::number(period),
                               QStringLiteral("--date"), QStringLiteral("2024-04-10")} +
                       more);  // a later --date wins
        ASSERT_TRUE(feed.waitForStarted(10000));
    }

    QStringList packageFiles() const
    {
        return QDir(m_start).entryList(
            {QStringLiteral("*.zip"), QStringLiteral("*.md5"), QStringLiteral("*.sem")}, QDir::Files);
    }

    // Waits until the procedure runs on the server, polling from here.
    bool procedureRuns()
    {
        FirebirdSession watcher;
        if (!watcher.open(server.nameOf(m_path)).isEmpty())
            return false;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000) {
            if (watcher.number(kProcedureRuns).value_or(0) > 0)
                return true;
            QThread::msleep(20);
        }
        return false;
    }
};

// With the FK database on a loopback server frozen during the procedure,
// `tarvin feed` ends with exit 1 and a Polish text within the bound, and
// makes no package.
TEST_F(WindowsFkServerFeedTest, FrozenServerEndsTheFeedWithExitOneAndNoPackage)
{
    FirebirdSession holder;
    holdTheLock(holder);
    QProcess feed;
    startFeed(feed, 9, {}, "3");
    ASSERT_TRUE(procedureRuns());
    server.freeze();

    // The bound of the wait is 3 s; the test's own bound only keeps it from hanging.
    const bool ended = feed.waitForFinished(90000);
    server.thaw();
    if (!ended)
        feed.kill();
    ASSERT_TRUE(ended);
    const QString err = QString::fromUtf8(feed.readAllStandardError());
    EXPECT_EQ(feed.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(feed.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("Serwer bazy danych FK „localhost/%1” nie odpowiada od 3 s (czekano "
                                            "na pierwszy wiersz wyniku procedury FK_PREZENTACJA_KVR).")
                                 .arg(server.port())))
        << err.toStdString();
    EXPECT_TRUE(packageFiles().isEmpty()) << packageFiles().join(' ').toStdString();
}

// The message of a reading ended on request. The server is asked to stop
// the query; Firebird 3 does not stop one that waits for a lock while its
// rows are sorted, and then the connection is closed from our side after
// a few seconds.
const QRegularExpression kCancelled(QStringLiteral(
    "^Przerwano odczyt danych z bazy danych FK na żądanie użytkownika\\.( Serwer bazy danych FK nie przerwał "
    "zapytania w ciągu 3 s, więc połączenie z nim zostało zerwane\\.)? Zestaw plików nie został utworzony\\.$"));

// Ctrl+C, SIGTERM and SIGHUP during the procedure end the query and the run
// through its error exit: --json still prints its object.
TEST_F(WindowsFkServerFeedTest, SignalsEndTheReadingAndTheJsonIsStillPrinted)
{
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        FirebirdSession holder;
        holdTheLock(holder);
        QProcess feed;
        // A day of its own for each run: a package name of its own.
        startFeed(feed, 9,
                  {QStringLiteral("--json"), QStringLiteral("--date"),
                   QStringLiteral("2024-04-%1").arg(signalNumber, 2, 10, QLatin1Char('0'))});
        ASSERT_TRUE(procedureRuns());
        EXPECT_TRUE(signalProcess(feed.processId(), signalNumber));

        const bool ended = feed.waitForFinished(60000);
        if (!ended)
            feed.kill();
        ASSERT_TRUE(ended);
        const QString err = QString::fromUtf8(feed.readAllStandardError());
        // Ctrl+C ends through the error exit (status 1); SIGTERM and SIGHUP,
        // once the object is out, end the process by the signal itself.
        if (signalNumber == SIGINT) {
            EXPECT_EQ(feed.exitStatus(), QProcess::NormalExit) << err.toStdString();
            EXPECT_EQ(feed.exitCode(), 1) << err.toStdString();
        } else {
            EXPECT_EQ(feed.exitStatus(), QProcess::CrashExit) << err.toStdString();
        }
        const QJsonObject json = QJsonDocument::fromJson(feed.readAllStandardOutput()).object();
        EXPECT_EQ(json.value(QStringLiteral("outcome")).toString(), QStringLiteral("error"));
        const QStringList lines = json.value(QStringLiteral("message")).toString().split(QLatin1Char('\n'));
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [](const QString& line) { return kCancelled.match(line).hasMatch(); }))
            << lines.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Zasilenie przerwano ")))
            << lines.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(packageFiles().isEmpty()) << packageFiles().join(' ').toStdString();
    }
}

}  // namespace
