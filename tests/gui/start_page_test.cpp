// The "Start" page on a real window under the offscreen platform: this
// month's delivery in words, the tooltip of the notification area, the
// reminder at start-up and the button that opens the feed for the period.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTreeWidget>

#include "GuiTestSupport.h"
#include "PackageFixture.h"
#include "TestSupport.h"
#include "WindowControls.h"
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

}  // namespace
