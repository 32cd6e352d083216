// The "Start" page on a real window under the offscreen platform: this
// month's delivery in words, the tooltip of the notification area, the
// reminder at start-up, and the next step in each state: the button that
// opens the feed for the period, or the one that sends the package that
// waits (to a real SFTP server on loopback with the real client).
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

#include "GuiTestSupport.h"
#include "PackageFixture.h"
#include "SftpTestServer.h"
#include "TestSupport.h"
#include "WindowControls.h"
#include "shell/MessageBox.h"
#include "shell/StartPage.h"
#include "shell/TfrmKVR.h"

void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

const auto* const kConfigHome = ::testing::AddGlobalTestEnvironment(new IsolatedConfigHome);

// November 2026's package, made on 10 December.
const QString kNovember = QStringLiteral("1234567F10EF20261210090507000000");

class StartPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        start = dir.filePath(QStringLiteral("start"));
        archive = dir.filePath(QStringLiteral("fk-archiwum"));
        ASSERT_TRUE(QDir().mkpath(start));
        TfrmKVR first(clock, start);
        control<QLineEdit>(first, "edtArchFK")->setText(archive);
        control<QSpinBox>(first, "edtDzienFK")->setValue(14);
        first.saveSettings();
    }

    void makeNovember(const QString& where)
    {
        ASSERT_TRUE(makePackageFiles(where, kNovember,
                                     {{QStringLiteral("EFPBD2026-01-01.csv"), statementText("PBD", 2)},
                                      {QStringLiteral("EFSTK2026-11-01.csv"), statementText("STK", 3)}}));
    }

    static StartPage* page(TfrmKVR& w) { return control<StartPage>(w, "tbsStart"); }

    // The settings pass the check and sending goes to the server; the
    // client is in START, as the program finds it there.
    void sendTo(TfrmKVR& w, const SftpTestServer& server)
    {
        for (const QString& name : {QStringLiteral("WinSCP3.com"), QStringLiteral("WinSCP3.exe")})
            ASSERT_TRUE(QFile::copy(winscp3ClientPath(), QDir(start).filePath(name)));
        fillCheckedSettings(w, dir);
        control<QCheckBox>(w, "chbFTP")->setChecked(true);
        w.setFtpFieldsEnabled(true);
        control<QLineEdit>(w, "edtUzytkownik")->setText(server.options().user);
        control<QLineEdit>(w, "edtHaslo1")->setText(server.options().password);
        control<QLineEdit>(w, "edtHaslo2")->setText(server.options().password);
        control<QLineEdit>(w, "edtFTP")->setText(QStringLiteral("127.0.0.1"));
        control<QLineEdit>(w, "edtPort")->setText(QString::number(server.port()));
        control<QLineEdit>(w, "edtSciezkaFTP")->setText(QStringLiteral("upload"));
        w.refreshDeliveryState();
    }

    static void select(TfrmKVR& w, const QString& node)
    {
        const QList<QTreeWidgetItem*> nodes =
            control<QTreeWidget>(w, "treeKVR")->findItems(node, Qt::MatchExactly);
        ASSERT_EQ(nodes.size(), 1);
        control<QTreeWidget>(w, "treeKVR")->setCurrentItem(nodes.first());
        QCoreApplication::processEvents();
    }

    QTemporaryDir dir;
    QString start, archive;
    // Three days past the deadline of 14 December.
    FixedClock clock{QDateTime(QDate(2026, 12, 17), QTime(9, 30, 0))};
};

TEST_F(StartPageTest, NothingSentAfterTheDeadlineIsSaidInWordsAndOnce)
{
    TfrmKVR w(clock, start);
    ASSERT_TRUE(showActive(w));
    // The window still opens on the feed page.
    EXPECT_EQ(control<QStackedWidget>(w, "pgKVR")->currentWidget(), control<QWidget>(w, "tbsFK"));

    const QString line = QStringLiteral(
        "Dane za listopad 2026 (okres 11), termin wysyłki 2026-12-14: nie wygenerowany; termin minął 3 dni "
        "temu.");
    EXPECT_EQ(w.startupReminder(), line);
    EXPECT_TRUE(control<QSystemTrayIcon>(w, "tyiKVR")->toolTip().endsWith(line))
        << control<QSystemTrayIcon>(w, "tyiKVR")->toolTip().toStdString();

    // The tree's "Start" node is current from start-up; another node first.
    select(w, QStringLiteral("Archiwum"));
    select(w, QStringLiteral("Start"));
    EXPECT_EQ(control<QStackedWidget>(w, "pgKVR")->currentWidget(), control<QWidget>(w, "tbsStart"));
    StartPage* p = page(w);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(control<QLabel>(*p, "lblStartOkres")->text(), QStringLiteral("listopad 2026 (okres 11)"));
    EXPECT_EQ(control<QLabel>(*p, "lblStartTermin")->text(), QStringLiteral("2026-12-14"));
    EXPECT_EQ(control<QLabel>(*p, "lblStartStan")->text(), QStringLiteral("nie wygenerowany"));
    EXPECT_EQ(control<QLabel>(*p, "lblStartDni")->text(), QStringLiteral("termin minął 3 dni temu"));
    EXPECT_EQ(control<QPushButton>(*p, "btnStartFK")->text(),
              QStringLiteral("Przygotuj dane za listopad 2026"));

    // A package made meanwhile shows when the page is shown again.
    makeNovember(start);
    select(w, QStringLiteral("Fin-księg"));
    select(w, QStringLiteral("Start"));
    EXPECT_EQ(control<QLabel>(*p, "lblStartStan")->text(),
              QStringLiteral("zestaw oczekuje na wysyłkę: zestaw %1 z 2026-12-10 09:05:07").arg(kNovember));
    EXPECT_TRUE(control<QSystemTrayIcon>(w, "tyiKVR")->toolTip().contains("zestaw oczekuje na wysyłkę"));

    // The button opens the feed page with November chosen.
    control<QComboBox>(w, "cmbOkresFK")->setCurrentIndex(0);
    control<QPushButton>(*p, "btnStartFK")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(control<QStackedWidget>(w, "pgKVR")->currentWidget(), control<QWidget>(w, "tbsFK"));
    EXPECT_EQ(control<QComboBox>(w, "cmbOkresFK")->currentIndex(), 11);
    EXPECT_TRUE(control<QFrame>(w, "pnlZatwierdz")->isVisible());
}

TEST_F(StartPageTest, SentPackageMeansNoReminder)
{
    makeNovember(archive);
    TfrmKVR w(clock, start);
    ASSERT_TRUE(showActive(w));
    EXPECT_TRUE(w.startupReminder().isEmpty());
    select(w, QStringLiteral("Start"));
    StartPage* p = page(w);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(control<QLabel>(*p, "lblStartStan")->text(),
              QStringLiteral("wysłany: zestaw %1 z 2026-12-10 09:05:07").arg(kNovember));
    EXPECT_EQ(control<QLabel>(*p, "lblStartDni")->text(), QStringLiteral("dane wysłane"));
    EXPECT_TRUE(control<QSystemTrayIcon>(w, "tyiKVR")->toolTip().contains("wysłany: zestaw " + kNovember));
}

// A corrected month made after the delivery and not sent yet: the page says
// both in one line, and the month counts as not delivered.
TEST_F(StartPageTest, ANewerPackageWaitingAfterTheDeliveryIsSaid)
{
    makeNovember(archive);
    const QString newer = QStringLiteral("1234567F10EF20261215081500000000");
    ASSERT_TRUE(
        makePackageFiles(start, newer, {{QStringLiteral("EFSTK2026-11-01.csv"), statementText("STK", 4)}}));
    TfrmKVR w(clock, start);
    ASSERT_TRUE(showActive(w));
    select(w, QStringLiteral("Start"));
    StartPage* p = page(w);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(control<QLabel>(*p, "lblStartStan")->text(),
              QStringLiteral("wysłany: zestaw %1 z 2026-12-10 09:05:07; nowszy zestaw za ten okres z "
                             "2026-12-15 08:15:00 oczekuje na wysyłkę")
                  .arg(kNovember));
    EXPECT_EQ(control<QLabel>(*p, "lblStartDni")->text(), QStringLiteral("termin minął 3 dni temu"));
    EXPECT_FALSE(w.startupReminder().isEmpty());
    EXPECT_TRUE(control<QSystemTrayIcon>(w, "tyiKVR")->toolTip().contains("oczekuje na wysyłkę"))
        << control<QSystemTrayIcon>(w, "tyiKVR")->toolTip().toStdString();
}

// The month's sent archive was cut short: the page names it as damaged and
// does not say the month was never made.
TEST_F(StartPageTest, ATruncatedArchiveIsNamedAndTheMonthIsNotCalledUnmade)
{
    makeNovember(archive);
    const QString zip = archive + "/" + kNovember + ".zip";
    QFile file(zip);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(file.size() / 2));
    file.close();

    TfrmKVR w(clock, start);
    ASSERT_TRUE(showActive(w));
    select(w, QStringLiteral("Archiwum"));
    select(w, QStringLiteral("Start"));
    StartPage* p = page(w);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(control<QLabel>(*p, "lblStartStan")
                    ->text()
                    .startsWith(QStringLiteral("nie można ustalić: w katalogu archiwum nie "
                                               "można odczytać archiwum %1.zip")
                                    .arg(kNovember)))
        << control<QLabel>(*p, "lblStartStan")->text().toStdString();
    EXPECT_FALSE(control<QLabel>(*p, "lblStartStan")->text().contains("nie wygenerowany"));
    EXPECT_TRUE(control<QLabel>(*p, "lblStartUszkodzone")->isVisible());
    EXPECT_TRUE(control<QLabel>(*p, "lblStartUszkodzone")
                    ->text()
                    .startsWith("Uszkodzone archiwum zestawu " + kNovember + " w katalogu archiwum FK (" +
                                QDir::toNativeSeparators(zip) + "): "))
        << control<QLabel>(*p, "lblStartUszkodzone")->text().toStdString();
}

// A budget year that is not the year of the period due is warned about:
// the statements would carry it.
TEST_F(StartPageTest, ABudgetYearThatIsNotThePeriodsIsWarnedAbout)
{
    TfrmKVR w(clock, start);
    ASSERT_TRUE(showActive(w));
    control<QLineEdit>(w, "edtRok")->setText(QStringLiteral("2025"));
    select(w, QStringLiteral("Archiwum"));
    select(w, QStringLiteral("Start"));
    StartPage* p = page(w);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(control<QLabel>(*p, "lblStartRok")->isVisible());
    EXPECT_EQ(control<QLabel>(*p, "lblStartRok")->text(),
              QStringLiteral("Uwaga: w ustawieniach jest rok 2025, a dane są za listopad 2026: zestawienia "
                             "dostałyby rok 2025. Przed przygotowaniem danych popraw pole „Rok” na stronie "
                             "Ustawienia."));

    control<QLineEdit>(w, "edtRok")->setText(QStringLiteral("2026"));
    select(w, QStringLiteral("Archiwum"));
    select(w, QStringLiteral("Start"));
    EXPECT_FALSE(control<QLabel>(*p, "lblStartRok")->isVisible());
}

// The next step in every state of the month: "Przygotuj dane" when no
// package for it waits, "Wyślij zestaw" (the package that waits) when one
// does, nothing once the month is delivered.
TEST_F(StartPageTest, TheButtonOffersTheNextStepInEveryState)
{
    const QString newer = QStringLiteral("1234567F10EF20261215081500000000");
    const QString feed = QStringLiteral("Przygotuj dane za listopad 2026");
    struct Case {
        const char* name;
        std::function<void()> make;
        bool sending;
        QString feedButton;  // empty: not shown
        QString waiting;     // the package "Wyślij zestaw" sends; empty: not shown
    };
    const Case cases[] = {
        {"nothing made", [] {}, true, feed, {}},
        {"a package waits", [&] { makeNovember(start); }, true, {}, kNovember},
        {"a package waits, sending off", [&] { makeNovember(start); }, false, {}, kNovember},
        {"delivered", [&] { makeNovember(archive); }, true, {}, {}},
        {"delivered, a newer package waits",
         [&] {
             makeNovember(archive);
             ASSERT_TRUE(makePackageFiles(
                 start, newer, {{QStringLiteral("EFSTK2026-11-01.csv"), statementText("STK", 4)}}));
         },
         true,
         {},
         newer},
        {"only a damaged archive",
         [&] {
             makeNovember(archive);
             QFile file(archive + "/" + kNovember + ".zip");
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             ASSERT_TRUE(file.resize(file.size() / 2));
         },
         true,
         feed,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(archive).removeRecursively());
        for (const QString& name : QDir(start).entryList({"*.zip", "*.md5", "*.sem"}, QDir::Files))
            ASSERT_TRUE(QFile::remove(QDir(start).filePath(name)));
        c.make();

        TfrmKVR w(clock, start);
        ASSERT_TRUE(showActive(w));
        control<QCheckBox>(w, "chbFTP")->setChecked(c.sending);
        w.setFtpFieldsEnabled(c.sending);
        select(w, QStringLiteral("Start"));
        StartPage* p = page(w);
        auto* feedButton = control<QPushButton>(*p, "btnStartFK");
        auto* sendButton = control<QPushButton>(*p, "btnStartWyslij");
        EXPECT_EQ(feedButton->isVisible(), !c.feedButton.isEmpty());
        if (!c.feedButton.isEmpty()) {
            EXPECT_EQ(feedButton->text(), c.feedButton);
        }
        EXPECT_EQ(sendButton->isVisible(), !c.waiting.isEmpty());
        EXPECT_EQ(p->waitingPackage(), c.waiting);
        // The progress of a send and its "Przerwij" come with the button.
        EXPECT_EQ(control<QProgressBar>(*p, "pgbStart")->isVisible(), !c.waiting.isEmpty());
        EXPECT_EQ(control<QPushButton>(*p, "btnStartPrzerwij")->isVisible(), !c.waiting.isEmpty());
        EXPECT_FALSE(control<QPushButton>(*p, "btnStartPrzerwij")->isEnabled());
        if (!c.waiting.isEmpty()) {
            EXPECT_EQ(sendButton->text(), QStringLiteral("Wyślij zestaw"));
            EXPECT_EQ(sendButton->isEnabled(), c.sending);
            // Without sending the page says why the button cannot be pressed.
            EXPECT_EQ(control<QLabel>(*p, "lblStartWysylka")->isVisible(), !c.sending);
            if (!c.sending) {
                EXPECT_EQ(control<QLabel>(*p, "lblStartWysylka")->text(),
                          "Wysyłka na FTP jest wyłączona w ustawieniach: zestaw " + kNovember +
                              " czeka w katalogu startowym. Aby go wysłać, włącz wysyłkę na stronie "
                              "Ustawienia.");
            }
        }
        const QString shots = qEnvironmentVariable("TARVIN_SCREENSHOTS");
        if (!shots.isEmpty())
            w.grab().save(QStringLiteral("%1/start-step-%2.png").arg(shots, QString::fromLatin1(c.name)));
    }
}

// "Wyślij zestaw" sends the package that waits as "Wyślij ponownie" does:
// its progress on the page, the same success box, the package moved to
// the archive directory; then the month is delivered and nothing is left
// to do.
TEST_F(StartPageTest, SendTheWaitingPackageAndTheMonthIsDelivered)
{
    SftpTestServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    ASSERT_TRUE(QDir(server.rootDir()).mkdir(QStringLiteral("upload")));
    makeNovember(start);
    std::map<QString, QByteArray> package;
    for (const char* suffix : {".zip", ".md5", ".sem"})
        package[kNovember + suffix] = readFileBytes(QDir(start).filePath(kNovember + suffix));

    TfrmKVR w(clock, start);
    ASSERT_TRUE(showActive(w));
    sendTo(w, server);
    select(w, QStringLiteral("Start"));
    StartPage* p = page(w);
    ASSERT_TRUE(control<QPushButton>(*p, "btnStartWyslij")->isEnabled());

    // What the page shows when the success box comes up.
    std::vector<MessageBox::Shown> boxes;
    QString progressText;
    int progress = -1;
    MessageBox::setHandler([&](const MessageBox::Shown& shown) {
        boxes.push_back(shown);
        progressText = control<QLabel>(*p, "lblStartPostep")->text();
        progress = control<QProgressBar>(*p, "pgbStart")->value();
        return QMessageBox::Ok;
    });
    clickAt(control<QPushButton>(*p, "btnStartWyslij"));
    MessageBox::setHandler({});

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Sukces."));
    EXPECT_EQ(boxes[0].text, "Pomyślnie zakończono wysyłanie danych o identyfikatorze " + kNovember + ".");
    EXPECT_EQ(progressText, "Przeniesienie do archiwum " + kNovember + ".");
    EXPECT_GT(progress, 0);
    for (const auto& [name, bytes] : package) {
        EXPECT_EQ(readFileBytes(server.rootDir() + "/upload/" + name), bytes) << name.toStdString();
        EXPECT_EQ(readFileBytes(QDir(archive).filePath(name)), bytes) << name.toStdString();
        EXPECT_FALSE(QFileInfo::exists(QDir(start).filePath(name))) << name.toStdString();
    }
    EXPECT_EQ(control<QLabel>(*p, "lblStartStan")->text(),
              QStringLiteral("wysłany: zestaw %1 z 2026-12-10 09:05:07").arg(kNovember));
    EXPECT_FALSE(control<QPushButton>(*p, "btnStartWyslij")->isVisible());
    EXPECT_FALSE(control<QPushButton>(*p, "btnStartFK")->isVisible());
    EXPECT_TRUE(control<QSystemTrayIcon>(w, "tyiKVR")->toolTip().contains("wysłany: zestaw " + kNovember));
}

// "Przerwij" below the button ends a send that hangs; the package still
// waits and the page still offers to send it.
TEST_F(StartPageTest, PrzerwijEndsASendThatHangsAndThePackageStillWaits)
{
    SftpTestServer::Options options;
    options.fault = QStringLiteral("stall-writes");
    SftpTestServer server(options);
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    ASSERT_TRUE(QDir(server.rootDir()).mkdir(QStringLiteral("upload")));
    makeNovember(start);

    TfrmKVR w(clock, start);
    ASSERT_TRUE(showActive(w));
    sendTo(w, server);
    select(w, QStringLiteral("Start"));
    StartPage* p = page(w);
    auto* cancel = control<QPushButton>(*p, "btnStartPrzerwij");

    MessageBoxRecorder boxes;
    bool timedOut = false;
    bool pressed = false;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (elapsed.elapsed() > 60000) {  // the cancel did not work: fail, do not hang
            timedOut = true;
            poll.stop();
            server.stop();
            return;
        }
        // Pressed once the upload has begun: the client is up and the
        // button is the one way out.
        if (cancel->isEnabled() && elapsed.elapsed() > 1500) {
            pressed = true;
            poll.stop();
            clickAt(cancel);
        }
    });
    poll.start();
    clickAt(control<QPushButton>(*p, "btnStartWyslij"));
    poll.stop();

    ASSERT_FALSE(timedOut);
    EXPECT_TRUE(pressed);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Błąd KVR."));
    EXPECT_FALSE(cancel->isEnabled());
    for (const char* suffix : {".zip", ".md5", ".sem"})
        EXPECT_TRUE(QFileInfo::exists(QDir(start).filePath(kNovember + suffix))) << suffix;
    EXPECT_TRUE(control<QLabel>(*p, "lblStartStan")->text().startsWith("zestaw oczekuje na wysyłkę"));
    EXPECT_TRUE(control<QPushButton>(*p, "btnStartWyslij")->isVisible());
    EXPECT_EQ(p->waitingPackage(), kNovember);
}

}  // namespace
