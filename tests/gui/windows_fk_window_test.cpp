// The window's feed while the Windows edition's FK database is read from a
// Firebird server of the test's own on loopback: the window paints, the
// reading can be ended with "Przerwij" (also when the server is frozen),
// and the next feed in the same window succeeds.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include "FirebirdFixture.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "platform/Clock.h"
#include "shell/MessageBox.h"
#include "shell/TfrmKVR.h"

namespace {

const auto* const kConfigHome = ::testing::AddGlobalTestEnvironment(new IsolatedConfigHome);

// FK_PREZENTACJA_KVR of period 9 first takes BLOKADA's row lock: while the
// test holds it, the procedure waits before its first row, as a slow one
// would.
const char* const kScript =
    "CREATE TABLE BLOKADA (ID INTEGER);\n"
    "INSERT INTO BLOKADA VALUES (1);\n"
    "SET TERM ^ ;\n"
    "CREATE PROCEDURE FK_PREZENTACJA_KVR (OKRES INTEGER, A INTEGER, B INTEGER)\n"
    "RETURNS (KONTO VARCHAR(40), NAZWA VARCHAR(120), WN NUMERIC(18,2), MA NUMERIC(18,2),\n"
    "    NARAST_WN NUMERIC(18,2), NARAST_MA NUMERIC(18,2))\n"
    "AS BEGIN\n"
    "    UPDATE BLOKADA SET ID = ID + 1;\n"
    "    KONTO = '1300-9'; NAZWA = 'Dziewiąte'; WN = 9; MA = 0; NARAST_WN = 9; NARAST_MA = 0;\n"
    "    SUSPEND;\n"
    "END^\n"
    "SET TERM ; ^\n"
    "COMMIT;\n";

const QByteArray kProcedureRuns =
    "select count(*) from MON$STATEMENTS where MON$STATE = 1 and MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
    "and MON$SQL_TEXT containing 'FK_PREZENTACJA_KVR'";

struct PrzerwijCase {
    const char* what;
    bool frozen;      // the server is stopped (SIGSTOP) before "Przerwij"
    QString message;  // of the run's error exit (a pattern)
};

class WindowsFkWindowTest : public ::testing::TestWithParam<PrzerwijCase> {
protected:
    void SetUp() override
    {
        if (FirebirdServer::program().isEmpty())
            GTEST_SKIP() << "no Firebird server binary (firebird3.0-server)";
        ASSERT_TRUE(dir.isValid());
        start = dir.filePath(QStringLiteral("start"));
        ASSERT_TRUE(QDir().mkpath(start));
        database = dir.filePath(QStringLiteral("fk.fdb"));
        const QString made = createFirebirdDatabase(database, QString::fromUtf8(kScript));
        ASSERT_TRUE(made.isEmpty()) << made.toStdString();
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("server"))));
        const QString why = server.start(dir.filePath(QStringLiteral("server")));
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();

        TfrmKVR first(clock, start);
        fillCheckedSettings(first, dir);
        control<QCheckBox>(first, "chbWindows")->setChecked(true);
        control<QLineEdit>(first, "edtFK")->setText(server.nameOf(database));
        control<QLineEdit>(first, "edtUzytkownikFK")->setText(QStringLiteral("SYSDBA"));
        control<QLineEdit>(first, "edtHasloFK")->setText(QStringLiteral("masterkey"));
        first.saveSettings();
    }

    std::unique_ptr<TfrmKVR> openForFeed()
    {
        auto w = std::make_unique<TfrmKVR>(clock, start);
        EXPECT_TRUE(showActive(*w));
        control<QTreeWidget>(*w, "treeKVR")->setCurrentItem(node(*w, QStringLiteral("Fin-księg")));
        control<QComboBox>(*w, "cmbOkresFK")->setCurrentIndex(9);
        control<QDateEdit>(*w, "dtpFK")->setDate(QDate(2010, 8, 16));
        control<QCheckBox>(*w, "chbPBD")->setChecked(true);
        control<QCheckBox>(*w, "chbSTK")->setChecked(false);
        return w;
    }

    QStringList packageFiles() const
    {
        return QDir(start).entryList(
            {QStringLiteral("*.zip"), QStringLiteral("*.md5"), QStringLiteral("*.sem")}, QDir::Files);
    }

    QTemporaryDir dir;
    QString start;
    QString database;
    FixedClock clock{QDateTime(QDate(2010, 8, 16), QTime(9, 5, 7))};
    FirebirdServer server;
};

// While the procedure waits inside the server, the window paints and
// "Przerwij" is enabled; pressing it ends the run through the error exit
// (also when the server is frozen and never answers the request to stop),
// and once the server goes on the next feed in the same window succeeds.
TEST_P(WindowsFkWindowTest, PrzerwijEndsTheReadingAndTheNextFeedSucceeds)
{
    const PrzerwijCase& c = GetParam();
    FirebirdSession holder;  // ends while the server runs
    ASSERT_EQ(holder.open(server.nameOf(database)), QString());
    ASSERT_EQ(holder.execute("update BLOKADA set ID = 0"), QString());
    FirebirdSession watcher;
    ASSERT_EQ(watcher.open(server.nameOf(database)), QString());

    auto w = openForFeed();
    ASSERT_FALSE(control<QPushButton>(*w, "btnPrzerwij")->isEnabled());
    MessageBoxRecorder boxes;
    PaintCounter paints(control<QProgressBar>(*w, "pgbFK"));

    bool runs = false;
    bool cancelEnabled = false;
    bool busyBar = false;
    bool painted = false;
    bool timedOut = false;
    int paintsBefore = -1;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (elapsed.elapsed() > 60000) {  // the cancel did not work: fail, do not hang
            timedOut = true;
            poll.stop();
            server.kill();
            return;
        }
        if (!runs) {
            runs = watcher.number(kProcedureRuns).value_or(0) > 0;
            if (!runs)
                return;
            if (c.frozen)
                server.freeze();
            cancelEnabled = control<QPushButton>(*w, "btnPrzerwij")->isEnabled();
            busyBar = control<QProgressBar>(*w, "pgbFK")->maximum() == 0;
            paintsBefore = paints.count;
            control<QProgressBar>(*w, "pgbFK")->update();
            return;
        }
        if (paints.count > paintsBefore) {
            painted = true;
            poll.stop();
            clickAt(control<QPushButton>(*w, "btnPrzerwij"));
        }
    });
    poll.start();
    control<QPushButton>(*w, "btnStanKont")->click();
    poll.stop();
    server.thaw();

    ASSERT_FALSE(timedOut);
    EXPECT_TRUE(runs);
    EXPECT_TRUE(cancelEnabled);
    EXPECT_TRUE(busyBar);
    EXPECT_TRUE(painted);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Błąd KVR."));
    EXPECT_TRUE(QRegularExpression(c.message).match(boxes.shown[0].text).hasMatch())
        << boxes.shown[0].text.toStdString();
    EXPECT_TRUE(packageFiles().isEmpty()) << packageFiles().join(' ').toStdString();
    EXPECT_FALSE(control<QPushButton>(*w, "btnPrzerwij")->isEnabled());

    // The lock goes; the same feed in the same window, a minute later, now
    // succeeds.
    ASSERT_EQ(holder.commit(), QString());
    clock.set(QDateTime(QDate(2010, 8, 16), QTime(9, 6, 7)));
    boxes.shown.clear();
    control<QPushButton>(*w, "btnStanKont")->click();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Sukces.")) << boxes.shown[0].text.toStdString();
    EXPECT_EQ(packageFiles().size(), 3) << packageFiles().join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    SlowAndFrozenServer, WindowsFkWindowTest,
    ::testing::Values(
        // Firebird 3 may not stop a query that waits for a lock while its
        // rows are sorted: then the connection is closed after 3 s.
        PrzerwijCase{
            "slow procedure", false,
            QStringLiteral("^Przerwano odczyt danych z bazy danych FK na żądanie użytkownika\\.( Serwer "
                           "bazy danych FK nie przerwał zapytania w ciągu 3 s, więc połączenie z nim "
                           "zostało zerwane\\.)? Zestaw plików nie został utworzony\\.$")},
        PrzerwijCase{
            "frozen server", true,
            QStringLiteral("^Przerwano odczyt danych z bazy danych FK na żądanie użytkownika\\. Serwer "
                           "bazy danych FK nie przerwał zapytania w ciągu 3 s, więc połączenie z nim "
                           "zostało zerwane\\. Zestaw plików nie został utworzony\\.$")}),
    [](const ::testing::TestParamInfo<PrzerwijCase>& info) {
        return std::string(info.param.frozen ? "FrozenServer" : "SlowProcedure");
    });

}  // namespace
