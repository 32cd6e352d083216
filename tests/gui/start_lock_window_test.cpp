// The window's commands that write into START while another run works there:
// the feed, "Wyślij ponownie" and the account map each say so in a message
// box and touch nothing; once the other run ends, they work.
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <map>

#include "DbfWriter.h"
#include "GuiTestSupport.h"
#include "PackageFixture.h"
#include "TestSupport.h"
#include "WindowControls.h"
#include "platform/StartLock.h"
#include "shell/ArchiwumPage.h"
#include "shell/MessageBox.h"
#include "shell/TfrmKVR.h"

void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

const auto* const kConfigHome = ::testing::AddGlobalTestEnvironment(new IsolatedConfigHome);

// The id of the package SetUp leaves waiting in START; "send again" selects it.
const QString kWaiting = QStringLiteral("1234567F10EF20100816090507000000");

// Maps every entry in a directory, hidden ones included, from name to bytes. Two such snapshots
// differ when a command added, removed or changed anything.
std::map<QString, QByteArray> filesIn(const QString& dir)
{
    std::map<QString, QByteArray> files;
    for (const QString& name : QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        files[name] = readFileBytes(QDir(dir).filePath(name));
    return files;
}

class StartLockWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        start = dir.filePath(QStringLiteral("start"));
        ASSERT_TRUE(QDir().mkpath(start));
        writeSmallDosFk(dir.filePath(QStringLiteral("fk")));
        TfrmKVR first(clock, start);
        fillCheckedSettings(first, dir);
        control<QLineEdit>(first, "edtGenOper")->setText(QStringLiteral("Operator"));
        control<QCheckBox>(first, "chbFTP")->setChecked(true);
        first.setFtpFieldsEnabled(true);
        control<QLineEdit>(first, "edtUzytkownik")->setText(QStringLiteral("kvr"));
        control<QLineEdit>(first, "edtHaslo1")->setText(QStringLiteral("tajne"));
        control<QLineEdit>(first, "edtHaslo2")->setText(QStringLiteral("tajne"));
        control<QLineEdit>(first, "edtFTP")->setText(QStringLiteral("127.0.0.1"));
        control<QLineEdit>(first, "edtPort")->setText(QStringLiteral("1"));
        control<QLineEdit>(first, "edtSciezkaFTP")->setText(QStringLiteral("upload"));
        ASSERT_TRUE(first.saveSettings());
        ASSERT_TRUE(makePackageFiles(start, kWaiting,
                                     {{QStringLiteral("EFSTK2010-07-01.csv"), statementText("STK", 2)}}));
    }

    QTemporaryDir dir;
    QString start;
    FixedClock clock{QDateTime(QDate(2010, 8, 20), QTime(9, 0, 0))};
};

TEST_F(StartLockWindowTest, EachCommandSaysAnotherRunWorksThereAndTouchesNothing)
{
    TfrmKVR w(clock, start);
    ASSERT_TRUE(showActive(w));
    control<QComboBox>(w, "cmbOkresFK")->setCurrentIndex(7);
    control<QCheckBox>(w, "chbPBD")->setChecked(true);
    control<QCheckBox>(w, "chbSTK")->setChecked(true);
    control<QLineEdit>(w, "edtRok")->setText(QStringLiteral("2010"));  // an edit the feed would save
    auto* archiwum = control<ArchiwumPage>(w, "tbsArchiwum");
    ASSERT_NE(archiwum, nullptr);
    // Refreshed so the waiting package is listed before selectPackage looks for it.
    archiwum->refresh();

    // The exact refusal names START and this process's id, since the lock is held by this process.
    const QString refusal = QStringLiteral(
                                "W katalogu %1 pracuje już inne uruchomienie programu Tarvin (proces "
                                "%2). Poczekaj, aż się zakończy, i spróbuj ponownie. Nic nie zostało "
                                "zmienione.")
                                .arg(start)
                                .arg(::getpid());
    struct Command {
        const char* name;
        std::function<void()> run;
        QString title;
    };
    const Command commands[] = {
        {"feed", [&] { control<QPushButton>(w, "btnStanKont")->click(); }, QStringLiteral("Błąd KVR.")},
        {"send again",
         [&] {
             ASSERT_TRUE(archiwum->selectPackage(kWaiting));
             ASSERT_TRUE(control<QPushButton>(*archiwum, "btnWyslijPonownie")->isEnabled());
             control<QPushButton>(*archiwum, "btnWyslijPonownie")->click();
         },
         QStringLiteral("Błąd KVR.")},
        {"account map", [&] { control<QPushButton>(w, "btnGenKont")->click(); }, QStringLiteral("Błąd")},
    };

    {
        // A lock taken in this process plays the other run; it is released when the block ends.
        const StartLock other(start);
        ASSERT_TRUE(other.acquired()) << other.refusal().toStdString();
        // Taken after the lock is acquired, so the lock file is part of the snapshot and must
        // survive unchanged.
        const std::map<QString, QByteArray> before = filesIn(start);
        for (const Command& c : commands) {
            SCOPED_TRACE(c.name);
            MessageBoxRecorder boxes;
            c.run();
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_EQ(boxes.shown[0].text, refusal);
            EXPECT_EQ(boxes.shown[0].title, c.title);
            EXPECT_EQ(boxes.shown[0].icon, MessageIcon::Error);
            EXPECT_EQ(filesIn(start), before);
        }
    }

    // The other run has ended: the feed goes (sending fails on the closed
    // port, the new package stays), and the map is written.
    MessageBoxRecorder boxes;
    control<QPushButton>(w, "btnStanKont")->click();
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_NE(boxes.shown[0].text, refusal);
    // Two archives: the waiting package and the one the feed just built.
    EXPECT_EQ(QDir(start).entryList({QStringLiteral("*.zip")}, QDir::Files).size(), 2);
    modalShownDuring([&] { control<QPushButton>(w, "btnGenKont")->click(); });
    EXPECT_TRUE(QFileInfo::exists(QDir(start).filePath(QStringLiteral("MapKont.csv"))));
    // The lock file is gone once the other run's lock was released.
    EXPECT_FALSE(QFileInfo::exists(QDir(start).filePath(StartLock::fileName())));
}

}  // namespace
