// What changed in the delivered months, in the window under the offscreen
// platform: the "Start" page's line, "Pokaż zmiany" and "Przygotuj ponownie
// dane za <miesiąc>", the check made on a worker thread and only again when
// the settings, the FK data or the archive directory changed, and the
// feed's summary telling the months delivered before. Packages are made by
// the real feed (real 7z) from real dBASE files and moved into the archive
// directory as a sent package is.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <map>

#include "DbfWriter.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "WindowControls.h"
#include "fk/windows/WindowsFkSource.h"
#include "package/BuildPackage.h"
#include "settings/Requests.h"
#include "shell/MessageBox.h"
#include "shell/StartPage.h"
#include "shell/StartPageChanges.h"
#include "shell/TfrmChanges.h"
#include "shell/TfrmFeedSummary.h"
#include "shell/TfrmKVR.h"

void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

const auto* const kConfigHome = ::testing::AddGlobalTestEnvironment(new IsolatedConfigHome);

const QByteArray kBought = "1300-750-75411-4210";
const QByteArray kIncome = "1301-750-75411-0830";
const QByteArray kPlan = "998-750-75411-4210";

const QString kChecking = QStringLiteral("Sprawdzanie, czy dane wysłanych miesięcy się zmieniły…");
const QString kUnchanged = QStringLiteral("Dane wysłanych miesięcy roku 2010 nie zmieniły się od wysyłki.");
const QString kJuneAndJuly =
    QStringLiteral("Po wysyłce zmieniły się dane za: czerwiec (1 konto), lipiec (2 konta).");

class StartPageChangesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        start = dir.filePath(QStringLiteral("start"));
        fk = dir.filePath(QStringLiteral("fk"));
        archive = dir.filePath(QStringLiteral("fk-archiwum"));
        ASSERT_TRUE(QDir().mkpath(start));
        ASSERT_TRUE(QDir().mkpath(archive));
        writeBooks({});
        TfrmKVR first(clock, start);
        fillCheckedSettings(first, dir);
        ASSERT_TRUE(first.saveSettings());
    }

    // The unit's books: every month 100.00 debit and 1.00 credit on each
    // account, but for the amounts given ("WN03" of an account, say).
    void writeBooks(const std::map<std::pair<QByteArray, QByteArray>, QByteArray>& changed)
    {
        QDir().mkpath(fk);
        writeChart(fk + "/kpk.dbf",
                   {{kBought, "Zakup materialow"}, {kIncome, "Wplywy z uslug"}, {kPlan, "Plan wydatkow"}});
        std::vector<Balance> balances;
        for (const QByteArray& account : {kBought, kIncome, kPlan}) {
            Balance b;
            b.account = account;
            b.amounts["BO_WN"] = "10.00";
            for (int m = 1; m <= 12; ++m) {
                const QByteArray month = QByteArray::number(m).rightJustified(2, '0');
                b.amounts["WN" + month] = "100.00";
                b.amounts["MA" + month] = "1.00";
            }
            for (const auto& [key, amount] : changed) {
                if (key.first == account)
                    b.amounts[key.second] = amount;
            }
            balances.push_back(b);
        }
        writeBalances(fk + "/kso.dbf", balances);
    }

    // A feed of `period` by the feed's own pipeline with the settings as
    // saved, made at 10:`minute` on 2010-08-`day` and moved into the archive
    // directory as a sent package is.
    void deliver(int period, int day, int minute)
    {
        TfrmKVR saved(clock, start);
        PackageRequest request = feedRequestFrom(saved.currentSettings(), start);
        request.period = period;
        request.dispatchDate = QDate(2010, 8, day);
        request.withPlan = true;
        request.withBalances = true;
        RecordingFeedback feedback;
        const FixedClock madeAt(QDateTime(QDate(2010, 8, day), QTime(10, minute)));
        FkDatabase database;
        FeedSummary summary;
        ASSERT_TRUE(buildPackage(request, feedback, madeAt, &database, &summary));
        for (const char* ext : {".zip", ".md5", ".sem"})
            ASSERT_TRUE(QFile::rename(start + "/" + summary.packageId + ext,
                                      archive + "/" + summary.packageId + ext));
    }

    // June and July delivered; then an income booked again in March (both
    // months change) and an expense in July (July only).
    void deliverAndChange()
    {
        deliver(6, 2, 0);
        deliver(7, 3, 0);
        writeBooks({{{kIncome, "WN03"}, "150.00"}, {{kBought, "WN07"}, "120.00"}});
    }

    static StartPage* page(TfrmKVR& w) { return control<StartPage>(w, "tbsStart"); }

    // The page shown at once; its check, started by it, cannot have
    // delivered its outcome before events are handled.
    static void selectOnly(TfrmKVR& w, const QString& text)
    {
        control<QTreeWidget>(w, "treeKVR")->setCurrentItem(node(w, text));
    }
    static void select(TfrmKVR& w, const QString& text)
    {
        selectOnly(w, text);
        QCoreApplication::processEvents();
    }

    // The Start page shown anew, and its check (if one runs) ended.
    static QString checked(TfrmKVR& w)
    {
        select(w, QStringLiteral("Archiwum"));
        select(w, QStringLiteral("Start"));
        EXPECT_TRUE(w.deliveredChangesCheck().waitForIdle(60000));
        QCoreApplication::processEvents();
        return control<QLabel>(*page(w), "lblStartZmiany")->text();
    }

    static QStringList againButtons(TfrmKVR& w)
    {
        QStringList shown;
        for (QPushButton* b : page(w)->findChildren<QPushButton*>()) {
            if (b->objectName().startsWith(QLatin1String("btnStartPonownie")) && b->isVisible())
                shown << b->objectName() + QLatin1Char(' ') + b->text();
        }
        shown.sort();
        return shown;
    }

    QTemporaryDir dir;
    QString start, fk, archive;
    FixedClock clock{QDateTime(QDate(2010, 8, 16), QTime(9, 5, 7))};
};

TEST_F(StartPageChangesTest, ThePageSaysWhichMonthsChangedAndLeadsToTheirFeeds)
{
    deliver(6, 2, 0);
    deliver(7, 3, 0);
    TfrmKVR w(clock, start);
    ASSERT_TRUE(showActive(w));
    selectOnly(w, QStringLiteral("Start"));
    // The check runs beside the window, and the page says so.
    EXPECT_TRUE(w.deliveredChangesCheck().running());
    EXPECT_EQ(control<QLabel>(*page(w), "lblStartZmiany")->text(), kChecking);
    EXPECT_TRUE(control<QLabel>(*page(w), "lblStartZmiany")->isVisible());
    ASSERT_TRUE(w.deliveredChangesCheck().waitForIdle(60000));
    EXPECT_EQ(control<QLabel>(*page(w), "lblStartZmiany")->text(), kUnchanged);
    EXPECT_FALSE(control<QPushButton>(*page(w), "btnStartZmiany")->isVisible());
    EXPECT_TRUE(againButtons(w).isEmpty());

    writeBooks({{{kIncome, "WN03"}, "150.00"}, {{kBought, "WN07"}, "120.00"}});
    EXPECT_EQ(checked(w), kJuneAndJuly);
    EXPECT_TRUE(control<QPushButton>(*page(w), "btnStartZmiany")->isVisible());
    EXPECT_EQ(againButtons(w), (QStringList{"btnStartPonownie06 Przygotuj ponownie dane za czerwiec",
                                            "btnStartPonownie07 Przygotuj ponownie dane za lipiec"}));
    const QString shots = qEnvironmentVariable("TARVIN_SCREENSHOTS");
    if (!shots.isEmpty())
        w.grab().save(shots + QStringLiteral("/start-changes.png"));

    // "Pokaż zmiany": the table of the changes.
    QString rows;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<TfrmChanges*>(QApplication::activeModalWidget())) {
            const QAbstractItemModel* m = dialog->tblZmiany->model();
            for (int r = 0; r < m->rowCount(); ++r)
                rows += m->index(r, 0).data().toString() + QLatin1Char(' ') +
                        m->index(r, 2).data().toString() + QLatin1Char(' ') +
                        m->index(r, 4).data().toString() + QLatin1Char('\n');
            dialog->reject();
        }
    });
    closer.start();
    clickAt(control<QPushButton>(*page(w), "btnStartZmiany"));
    closer.stop();
    EXPECT_TRUE(rows.startsWith("czerwiec " + QString::fromLatin1(kIncome) + " OBROTY WN\n"))
        << rows.toStdString();
    EXPECT_TRUE(rows.contains("lipiec " + QString::fromLatin1(kBought) + " OBROTY WN\n"))
        << rows.toStdString();

    // "Przygotuj ponownie dane za czerwiec": the feed page with June chosen.
    control<QComboBox>(w, "cmbOkresFK")->setCurrentIndex(0);
    clickAt(control<QPushButton>(*page(w), "btnStartPonownie06"));
    QCoreApplication::processEvents();
    EXPECT_EQ(control<QStackedWidget>(w, "pgKVR")->currentWidget(), control<QWidget>(w, "tbsFK"));
    EXPECT_EQ(control<QComboBox>(w, "cmbOkresFK")->currentIndex(), 6);
}

// The check is made again only when what it reads changed: the FK data,
// the archive directory or the settings; showing the page is not enough.
TEST_F(StartPageChangesTest, TheCheckIsMadeAgainOnlyWhenItsInputsChanged)
{
    deliverAndChange();
    TfrmKVR w(clock, start);
    ASSERT_TRUE(showActive(w));
    int checks = 0;
    QObject::connect(&w.deliveredChangesCheck(), &DeliveredChangesCheck::started, [&] { ++checks; });
    EXPECT_EQ(checked(w), kJuneAndJuly);
    EXPECT_EQ(checks, 1);

    struct Step {
        const char* what;
        std::function<void()> change;
        int checks;
        QString line;
    };
    const Step steps[] = {
        {"the page shown again", [] {}, 1, kJuneAndJuly},
        {"the FK data",
         [&] {
             writeBooks({{{kIncome, "WN03"}, "150.00"}});
         },
         2, QStringLiteral("Po wysyłce zmieniły się dane za: czerwiec (1 konto), lipiec (1 konto).")},
        {"the page shown again", [] {}, 2,
         QStringLiteral("Po wysyłce zmieniły się dane za: czerwiec (1 konto), lipiec (1 konto).")},
        {"the archive directory: July gone",
         [&] {
             for (const QString& name : QDir(archive).entryList({"*F10EF20100803*"}, QDir::Files))
                 ASSERT_TRUE(QFile::remove(QDir(archive).filePath(name)));
         },
         3, QStringLiteral("Po wysyłce zmieniły się dane za: czerwiec (1 konto).")},
        {"the settings: another archive directory",
         [&] { control<QLineEdit>(w, "edtArchFK")->setText(dir.filePath(QStringLiteral("pusty"))); }, 4,
         QStringLiteral("Za rok 2010 nie wysłano jeszcze żadnych danych: nie ma czego porównać.")},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        EXPECT_EQ(checked(w), s.line);
        EXPECT_EQ(checks, s.checks);
    }
}

// FK data that cannot be read: the line says so, no message box comes up.
TEST_F(StartPageChangesTest, UnreadableFkDataIsSaidOnThePageWithoutABox)
{
    deliverAndChange();
    ASSERT_TRUE(QFile::remove(fk + "/kso.dbf"));
    MessageBoxRecorder boxes;
    TfrmKVR w(clock, start);
    ASSERT_TRUE(showActive(w));
    const QString line = checked(w);
    EXPECT_TRUE(line.startsWith(
        QStringLiteral("Nie udało się sprawdzić, czy dane wysłanych miesięcy się zmieniły: ")))
        << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("kso.dbf"))) << line.toStdString();
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_FALSE(control<QPushButton>(*page(w), "btnStartZmiany")->isVisible());
}

// A window closed while its check runs goes at once and cleanly: the
// worker is stopped and waited for, and its outcome, still to come, is
// never delivered to a window that is gone.
TEST_F(StartPageChangesTest, AWindowClosedWhileItChecksGoesCleanly)
{
    deliverAndChange();
    for (int i = 0; i < 5; ++i) {
        auto w = std::make_unique<TfrmKVR>(clock, start);
        ASSERT_TRUE(showActive(*w));
        selectOnly(*w, QStringLiteral("Start"));
        EXPECT_TRUE(w->deliveredChangesCheck().running());
        w->close();
        w.reset();
        QCoreApplication::processEvents();
    }
    // Nothing was written anywhere by the checks.
    EXPECT_EQ(QDir(start).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{"config_kvr.ini"}));
}

// The feed's summary also tells what changed in the months delivered
// before the period fed: from the Start page's check when it is of the
// same inputs, else from a check of its own run beside the feed.
TEST_F(StartPageChangesTest, TheFeedSummaryTellsTheMonthsDeliveredBefore)
{
    deliverAndChange();
    struct Case {
        const char* what;
        bool startPageFirst;
        int period;
        QString line;
    };
    const Case cases[] = {
        {"August, the Start page's check", true, 8, kJuneAndJuly},
        {"August, a check of its own", false, 8, kJuneAndJuly},
        {"July: June only", true, 7, QStringLiteral("Po wysyłce zmieniły się dane za: czerwiec (1 konto).")},
        {"June: nothing before it", false, 6, QStringLiteral("Wcześniej nie wysłano danych za rok 2010.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TfrmKVR w(clock, start);
        ASSERT_TRUE(showActive(w));
        if (c.startPageFirst) {
            EXPECT_EQ(checked(w), kJuneAndJuly);
            select(w, QStringLiteral("Fin-księg"));
        }
        control<QComboBox>(w, "cmbOkresFK")->setCurrentIndex(c.period);
        control<QCheckBox>(w, "chbPBD")->setChecked(true);
        control<QCheckBox>(w, "chbSTK")->setChecked(true);

        QString line;
        bool tableShown = false;
        const std::vector<MessageBox::Shown> shown = feedAndOpenSummary(w, [&](TfrmFeedSummary& viewer) {
            line = viewer.lblZmiany->text();
            tableShown = viewer.tblZmiany->isVisibleTo(&viewer);
        });
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, QStringLiteral("Sukces.")) << shown[0].text.toStdString();
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(tableShown, c.period > 6);
        for (const QString& name : QDir(start).entryList({"*.zip", "*.md5", "*.sem"}, QDir::Files))
            ASSERT_TRUE(QFile::remove(QDir(start).filePath(name)));
    }
}

}  // namespace
