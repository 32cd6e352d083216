/*
 * Drives the main window TfrmKVR under a fixed clock and a fresh temporary start directory:
 * loading and writing config_kvr.ini, presets taken from the date, the navigation tree and confirm
 * bar, Tab order, the SFTP fields, input validators and password echo, feedback to progress bars
 * and message boxes, closing, tray behaviour and the About box. Widgets are found by object name
 * through control<T>, and tree nodes by their text through node. Each test builds its own windows,
 * so settings saved by one window are seen only by a later window over the same directory.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTreeWidget>

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "WindowControls.h"
#include "platform/Clock.h"
#include "shell/MessageBox.h"
#include "shell/TfrmAboutBox.h"
#include "shell/TfrmKVR.h"
#include "shell/WindowFeedback.h"

namespace {

const auto* const kConfigHome = ::testing::AddGlobalTestEnvironment(new IsolatedConfigHome);

// Every test time is 9:30, so the cases differ only by date.
QDateTime at(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(9, 30));
}

// The six fields that follow the sending switch; tests check their enabled state and colours as a
// group.
QList<QLineEdit*> sftpFields(const TfrmKVR& w)
{
    return {control<QLineEdit>(w, "edtUzytkownik"), control<QLineEdit>(w, "edtHaslo1"),
            control<QLineEdit>(w, "edtHaslo2"),     control<QLineEdit>(w, "edtFTP"),
            control<QLineEdit>(w, "edtSciezkaFTP"), control<QLineEdit>(w, "edtPort")};
}

QColor baseOf(const QWidget* w)
{
    // Only the Active group is read here; SendingOnAndOffSetsTheSftpFields checks the Disabled
    // group on its own.
    return w->palette().color(QPalette::Active, QPalette::Base);
}

class MainWindowTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FixedClock clock{at(2024, 3, 15)};
};

TEST_F(MainWindowTest, FirstStartInAnEmptyDirectoryShowsTheDefaultsAndWritesTheFile)
{
    // Constructing the window is enough to load settings; with no file in the directory the
    // defaults are written before any show or save.
    TfrmKVR w(clock, dir.path());

    const QByteArray file = readFileBytes(dir.filePath(QStringLiteral("config_kvr.ini")));
    // The first line holds three caret-separated parts, the last naming edtUzytkownik, whose
    // default text is the middle part, and it ends in CR LF.
    EXPECT_TRUE(file.startsWith("sUSER^userKVR^edtUzytkownik\r\n"));

    EXPECT_EQ(w.startDirectory(), dir.path());
    EXPECT_EQ(w.settingsFilePath(), dir.filePath(QStringLiteral("config_kvr.ini")));
    EXPECT_EQ(control<QLineEdit>(w, "edtUzytkownik")->text(), "userKVR");
    EXPECT_EQ(control<QLineEdit>(w, "edtPort")->text(), "21");
    EXPECT_EQ(control<QLineEdit>(w, "edtWersjaKVR")->text(), "10");
    EXPECT_EQ(control<QComboBox>(w, "cmbWoj")->currentText(), "B - podlaskie");
    // maskedText is used for edtNumerJedn because the field keeps fixed positions, as
    // SettingsFieldsRefuseTheFileSeparators shows.
    EXPECT_EQ(TfrmKVR::maskedText(control<QLineEdit>(w, "edtNumerJedn")), "1000000");
    EXPECT_EQ(control<QSpinBox>(w, "edtDzienFK")->value(), 14);
    EXPECT_EQ(control<QComboBox>(w, "cmbKodFK")->currentText(), "Latin");
    EXPECT_EQ(control<QComboBox>(w, "cmbKodPlace")->currentText(), "Latin");
    EXPECT_EQ(control<QLineEdit>(w, "edtRok")->text(), "2010");
    EXPECT_FALSE(control<QCheckBox>(w, "chbFTP")->isChecked());
    // With chbFTP unchecked, all six SFTP fields start disabled.
    for (QLineEdit* field : sftpFields(w))
        EXPECT_FALSE(field->isEnabled()) << field->objectName().toStdString();
    EXPECT_FALSE(control<QCheckBox>(w, "chbWindows")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(w, "chbDodNumer")->isChecked());
    EXPECT_EQ(control<QLineEdit>(w, "edtGenWyd")->text(), "1300,");
    EXPECT_EQ(control<QLineEdit>(w, "edtGenDoch")->text(), "1301,");
    EXPECT_EQ(control<QLineEdit>(w, "edtGenPlan")->text(), "998,");
    EXPECT_EQ(control<QLineEdit>(w, "edtGenZan")->text(), "998,");
    EXPECT_EQ(control<QLineEdit>(w, "edtGenCzesc")->text(), "85");
    EXPECT_EQ(control<QLineEdit>(w, "edtUzytkownikFK")->text(), "SYSDBA");
    EXPECT_EQ(control<QLineEdit>(w, "edtHasloFK")->text(), "masterkey");

    EXPECT_FALSE(w.sendingEnabled());
    EXPECT_EQ(w.currentSettings().sNumerJedn, "1000000");
    EXPECT_EQ(w.currentSettings().sWersja, "10");
    // iKodFK and iKodPlace of 2 go with the "Latin" entries the two combo boxes show.
    EXPECT_EQ(w.currentSettings().iKodFK, 2);
    EXPECT_EQ(w.currentSettings().iKodPlace, 2);
    EXPECT_EQ(w.prefix(), "EF");

    EXPECT_EQ(w.windowTitle(), "Tarvin - System przesyłania danych straży pożarnej. Version[1.0.1.15]");
    EXPECT_EQ(control<QStackedWidget>(w, "pgKVR")->currentWidget(), control<QWidget>(w, "tbsFK"));
    // The page shown and the selected node agree.
    EXPECT_EQ(control<QTreeWidget>(w, "treeKVR")->currentItem(), node(w, QStringLiteral("Fin-księg")));
    EXPECT_EQ(control<QLabel>(w, "stbKVRPanel1")->text(), dir.path());

    // Loading was no edit: the window opens with nothing to confirm.
    w.show();
    // Showing the window brings up the confirm bar with its button off; a single edit, here a new
    // year, turns it on.
    EXPECT_TRUE(control<QFrame>(w, "pnlZatwierdz")->isVisible());
    EXPECT_FALSE(control<QPushButton>(w, "btnZatwierdz")->isEnabled());
    control<QLineEdit>(w, "edtRok")->setText(QStringLiteral("2011"));
    EXPECT_TRUE(control<QPushButton>(w, "btnZatwierdz")->isEnabled());
}

TEST_F(MainWindowTest, LoadingAFileThatChangesEveryFieldIsNoEdit)
{
    TfrmKVR first(clock, dir.path());
    // The first window changes values and saves them to the shared directory; the second window
    // over the same directory must load them.
    control<QLineEdit>(first, "edtRok")->setText(QStringLiteral("2023"));
    control<QComboBox>(first, "cmbWoj")->setCurrentIndex(5);
    control<QCheckBox>(first, "chbFTP")->setChecked(true);
    first.setFtpFieldsEnabled(true);
    control<QCheckBox>(first, "chbDodNumer")->setChecked(false);
    control<QLineEdit>(first, "edtHaslo1")->setText(QStringLiteral("tajne"));
    first.saveSettings();

    TfrmKVR w(clock, dir.path());
    EXPECT_EQ(control<QLineEdit>(w, "edtRok")->text(), "2023");
    EXPECT_EQ(control<QComboBox>(w, "cmbWoj")->currentIndex(), 5);
    EXPECT_EQ(control<QLineEdit>(w, "edtHaslo1")->text(), "tajne");
    // Only edtHaslo1 was set before saving, yet after loading edtHaslo2 holds the same text.
    EXPECT_EQ(control<QLineEdit>(w, "edtHaslo2")->text(), "tajne");
    EXPECT_TRUE(w.sendingEnabled());
    for (QLineEdit* field : sftpFields(w))
        EXPECT_TRUE(field->isEnabled()) << field->objectName().toStdString();
    w.show();
    // Although the loaded values differ from the defaults, loading counts as no edit and the
    // confirm button stays disabled.
    EXPECT_FALSE(control<QPushButton>(w, "btnZatwierdz")->isEnabled());
}

TEST_F(MainWindowTest, TheStartDatePresetsThePreviousMonth)
{
    struct Case {
        QDateTime now;
        int period;
        const char* periodText;
        bool boxesChecked;
    };
    // March gives index 2 and December index 11, the current month minus one; January would give
    // 0, yet the case expects -1, nothing selected, with both boxes unchecked.
    const Case cases[] = {
        {at(2024, 3, 15), 2, "Luty", true},
        {at(2024, 12, 1), 11, "Listopad", true},
        {at(2025, 1, 10), -1, "", false},  // January: nothing chosen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now.toString(Qt::ISODate).toStdString());
        // Each case gets its own clock and window, because the preset is made only while the
        // window is constructed.
        FixedClock fixed(c.now);
        TfrmKVR w(fixed, dir.path());
        EXPECT_EQ(control<QComboBox>(w, "cmbOkresFK")->currentIndex(), c.period);
        EXPECT_EQ(control<QComboBox>(w, "cmbOkresFK")->currentText(), QString::fromUtf8(c.periodText));
        EXPECT_EQ(control<QCheckBox>(w, "chbPBD")->isChecked(), c.boxesChecked);
        EXPECT_EQ(control<QCheckBox>(w, "chbSTK")->isChecked(), c.boxesChecked);
        // Whatever the month, the date picker and the second status panel show today and lblFK
        // starts empty.
        EXPECT_EQ(control<QDateEdit>(w, "dtpFK")->date(), c.now.date());
        EXPECT_EQ(control<QLabel>(w, "stbKVRPanel2")->text(), c.now.date().toString(Qt::ISODate));
        EXPECT_TRUE(control<QLabel>(w, "lblFK")->text().isEmpty());
    }
}

TEST_F(MainWindowTest, TheTreeChangesPagesAndTheConfirmBarFollowsThem)
{
    TfrmKVR w(clock, dir.path());

    // Invisible while it is built: selecting a node changes nothing.
    control<QTreeWidget>(w, "treeKVR")->setCurrentItem(node(w, QStringLiteral("Archiwum")));
    EXPECT_EQ(control<QStackedWidget>(w, "pgKVR")->currentWidget(), control<QWidget>(w, "tbsFK"));
    // Start is made current while the window is still hidden, so the click further down lands on
    // the node that is already current.
    control<QTreeWidget>(w, "treeKVR")->setCurrentItem(node(w, QStringLiteral("Start")));

    w.show();
    control<QLineEdit>(w, "edtRok")->setText(QStringLiteral("2012"));  // a pending edit
    ASSERT_TRUE(control<QPushButton>(w, "btnZatwierdz")->isEnabled());

    // "Start" was selected while the window was built, with the FK page
    // shown: a click on it, the current node, shows its page.
    QTreeWidget* tree = control<QTreeWidget>(w, "treeKVR");
    QTreeWidgetItem* start = node(w, QStringLiteral("Start"));
    ASSERT_EQ(tree->currentItem(), start);
    EXPECT_EQ(control<QStackedWidget>(w, "pgKVR")->currentWidget(), control<QWidget>(w, "tbsFK"));
    // The click is sent as a press and a release at the centre of the node's rectangle, in
    // viewport coordinates, with the matching global position.
    const QPointF at = tree->visualItemRect(start).center();
    const QPointF global = tree->viewport()->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &release);
    EXPECT_EQ(control<QStackedWidget>(w, "pgKVR")->currentWidget(), control<QWidget>(w, "tbsStart"));
    // The Start page hides the confirm bar.
    EXPECT_FALSE(control<QFrame>(w, "pnlZatwierdz")->isVisible());

    struct Case {
        const char* node;
        QWidget* page;
        bool confirmBar;
    };
    // The confirm bar shows for Płace, Ustawienia and Fin-księg and is hidden for Archiwum and
    // Start; the year edit stays pending across page changes, so the button stays enabled
    // throughout.
    const Case cases[] = {
        {"Płace", control<QWidget>(w, "tbsPlace"), true},
        {"Archiwum", control<QWidget>(w, "tbsArchiwum"), false},
        {"Ustawienia", control<QWidget>(w, "tbsUstawienia"), true},
        {"Fin-księg", control<QWidget>(w, "tbsFK"), true},
        {"Start", control<QWidget>(w, "tbsStart"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        QTreeWidgetItem* item = node(w, QString::fromUtf8(c.node));
        control<QTreeWidget>(w, "treeKVR")->setCurrentItem(item);
        EXPECT_EQ(control<QStackedWidget>(w, "pgKVR")->currentWidget(), c.page);
        EXPECT_EQ(control<QFrame>(w, "pnlZatwierdz")->isVisible(), c.confirmBar);
        EXPECT_EQ(control<QTreeWidget>(w, "treeKVR")->currentItem(), item);
        EXPECT_TRUE(control<QPushButton>(w, "btnZatwierdz")->isEnabled());
    }
}

TEST_F(MainWindowTest, TabGoesThroughEachPageTopToBottom)
{
    TfrmKVR w(clock, dir.path());
    const struct {
        const char* page;
        QStringList order;  // the controls Tab reaches, from the first
    } pages[] = {
        {"tbsStart", {"btnStartFK", "btnStartWyslij", "btnStartZmiany"}},
        {"tbsFK", {"chbWindows", "edtDzienFK", "edtUzytkownikFK", "edtHasloFK", "edtFK",
                   "btnFK",      "edtArchFK",  "btnArchFK",       "cmbKodFK",   "chbDodNumer",
                   "edtGenWyd",  "edtGenDoch", "edtGenPlan",      "edtGenZan",  "cmbOkresFK",
                   "dtpFK",      "chbPBD",     "chbSTK",          "edtGenOper", "edtGenCzesc"}},
        {"tbsPlace", {"edtPlace", "btnPlace", "edtPlaceArch", "btnPlaceArch", "cmbKodPlace"}},
        {"tbsUstawienia",
         {"chbFTP", "edtUzytkownik", "edtHaslo1", "edtHaslo2", "edtFTP", "edtSciezkaFTP", "edtPort", "edtRok",
          "cmbWoj", "edtNumerJedn"}},
        {"tbsArchiwum",
         {"tblArchiwum", "btnWyslijPonownie", "btnPokaz", "btnPodsumowanie", "btnUsun", "btnOdswiez"}},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        auto* page = control<QWidget>(w, p.page);
        // The walk follows the whole focus chain from the page's first control back round to it,
        // keeping only controls on this page that accept Tab focus.
        QWidget* first = control<QWidget>(*page, qPrintable(p.order.first()));
        QStringList reached;
        QWidget* at = first;
        do {
            // The line edits inside the spin and date boxes are Qt's own (qt_...).
            if (page->isAncestorOf(at) && (at->focusPolicy() & Qt::TabFocus) &&
                !at->objectName().startsWith(QLatin1String("qt_")))
                reached << at->objectName();
            at = at->nextInFocusChain();
        } while (at != first);
        // The names are compared as joined strings, so a wrong order shows as one readable
        // difference.
        EXPECT_EQ(reached.join(u' ').toStdString(), p.order.join(u' ').toStdString());
    }
}

TEST_F(MainWindowTest, SendingOnAndOffSetsTheSftpFields)
{
    TfrmKVR w(clock, dir.path());
    // Disabled fields are expected in the tooltip base colour of the window's palette.
    const QColor infoTip = w.palette().color(QPalette::ToolTipBase);
    // The sequence true, false, true also checks that switching back on after off restores both
    // the state and the colours.
    for (bool flag : {true, false, true}) {
        SCOPED_TRACE(flag);
        w.setFtpFieldsEnabled(flag);
        EXPECT_EQ(w.sendingEnabled(), flag);
        for (QLineEdit* field : sftpFields(w)) {
            EXPECT_EQ(field->isEnabled(), flag) << field->objectName().toStdString();
            EXPECT_EQ(baseOf(field), flag ? QColor(Qt::white) : infoTip) << field->objectName().toStdString();
            // The Disabled group's Base is set too, so a field shows the expected colour whether
            // it is enabled or not.
            EXPECT_EQ(field->palette().color(QPalette::Disabled, QPalette::Base),
                      flag ? QColor(Qt::white) : infoTip);
        }
    }
    // edtWersjaKVR stays disabled and in the tooltip colour whatever the flag.
    EXPECT_FALSE(control<QLineEdit>(w, "edtWersjaKVR")->isEnabled());
    EXPECT_EQ(baseOf(control<QLineEdit>(w, "edtWersjaKVR")), infoTip);
}

TEST_F(MainWindowTest, SettingsFieldsRefuseTheFileSeparators)
{
    TfrmKVR w(clock, dir.path());
    for (QLineEdit* e : {control<QLineEdit>(w, "edtFK"), control<QLineEdit>(w, "edtUzytkownik"),
                         control<QLineEdit>(w, "edtHaslo1"), control<QLineEdit>(w, "edtGenOper"),
                         control<QLineEdit>(w, "edtHasloFK")}) {
        SCOPED_TRACE(e->objectName().toStdString());
        ASSERT_NE(e->validator(), nullptr);
        // The rejected texts hold a caret, a line feed, a carriage return, Cyrillic letters or an
        // emoji; the accepted text shows that Polish letters, a dash and the euro sign pass.
        for (const char* bad : {"a^b", "a\nb", "a\rb", "/home/ана/fk", "x\U0001F600"}) {
            QString text = QString::fromUtf8(bad);
            int pos = 0;
            EXPECT_EQ(e->validator()->validate(text, pos), QValidator::Invalid) << bad;
        }
        QString good = QStringLiteral("C:/FK dane, łódź – 5 €");
        int pos = 0;
        EXPECT_EQ(e->validator()->validate(good, pos), QValidator::Acceptable);
    }
    // The unit number takes digits only and keeps seven positions.
    control<QLineEdit>(w, "edtNumerJedn")->setText(QStringLiteral("12"));
    // Two digits in the seven-position field leave five trailing spaces.
    EXPECT_EQ(TfrmKVR::maskedText(control<QLineEdit>(w, "edtNumerJedn")), "12     ");
}

TEST_F(MainWindowTest, PasswordFieldsShowHashesAndOtherFieldsTheirText)
{
    TfrmKVR w(clock, dir.path());
    const struct {
        const char* field;
        QString shown;
    } cases[] = {
        {"edtHaslo1", QStringLiteral("#####")},       {"edtHaslo2", QStringLiteral("#####")},
        {"edtHasloFK", QStringLiteral("#####")},      {"edtUzytkownik", QStringLiteral("tajne")},
        {"edtUzytkownikFK", QStringLiteral("tajne")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        auto* field = control<QLineEdit>(w, c.field);
        field->setText(QStringLiteral("tajne"));
        // displayText shows what the user sees and text what the program reads: the three password
        // fields show one hash per character, the two user fields show the text itself.
        EXPECT_EQ(field->displayText(), c.shown);
        EXPECT_EQ(field->text(), "tajne");
    }
}

TEST_F(MainWindowTest, FeedbackAndMessagesOfTheWindow)
{
    TfrmKVR w(clock, dir.path());
    // boxes records each message box the window shows, so that its text, title and icon can be
    // checked.
    MessageBoxRecorder boxes;
    WindowFeedback& feedback = w.feedFeedback();
    // The first argument becomes the bar's maximum and the second its value: 7 and 3 here.
    feedback.setProgress(7, 3);
    feedback.setStatus(QStringLiteral("Generuję stan kont"));
    feedback.message(QStringLiteral("Błąd zapisu."), QStringLiteral("Błąd KVR."), MessageIcon::Error);
    EXPECT_EQ(control<QProgressBar>(w, "pgbFK")->maximum(), 7);
    EXPECT_EQ(control<QProgressBar>(w, "pgbFK")->value(), 3);
    EXPECT_EQ(control<QLabel>(w, "lblFK")->text(), "Generuję stan kont");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Błąd zapisu.");
    EXPECT_EQ(boxes.shown[0].title, "Błąd KVR.");
    EXPECT_EQ(boxes.shown[0].icon, MessageIcon::Error);

    // mapFeedback drives pgbGen, a different bar from the one feedFeedback drives.
    w.mapFeedback().setProgress(10, 10);
    EXPECT_EQ(control<QProgressBar>(w, "pgbGen")->value(), 10);
}

TEST_F(MainWindowTest, ClosingTheWindowSavesNothing)
{
    TfrmKVR w(clock, dir.path());
    const QByteArray before = readFileBytes(w.settingsFilePath());
    w.show();
    control<QLineEdit>(w, "edtRok")->setText(QStringLiteral("2030"));
    // close is accepted, yet the pending year edit never reaches the file, which stays byte for
    // byte as it was.
    EXPECT_TRUE(w.close());
    EXPECT_EQ(readFileBytes(w.settingsFilePath()), before);
}

TEST_F(MainWindowTest, WithoutANotificationAreaTheWindowIsMinimisedNotHidden)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());  // the offscreen platform has none
    TfrmKVR w(clock, dir.path());
    w.show();
    // With no notification area, the tray action minimises the window and leaves it visible.
    control<QAction>(w, "actZasobnik")->trigger();
    EXPECT_FALSE(w.isHidden());
    EXPECT_TRUE(w.isMinimized());

    // The notification area icon's double click: hide when shown, show when hidden.
    w.showNormal();
    w.tyiKVRDblClick();
    EXPECT_TRUE(w.isHidden());
    w.tyiKVRDblClick();
    EXPECT_TRUE(w.isVisible());
}

TEST_F(MainWindowTest, TheAboutBoxIsModalAndClosesWithOk)
{
    TfrmKVR w(clock, dir.path());
    auto* about = new TfrmAboutBox(&w);
    w.setAboutBox(about);
    bool wasModal = false;
    // The trigger returns only after the dialog closes, so this zero-delay timer runs inside the
    // dialog's own event loop, records whether it is visible and modal, and clicks OK.
    QTimer::singleShot(0, about, [&] {
        wasModal = about->isVisible() && about->isModal();
        about->OKButton->click();
    });
    control<QAction>(w, "HelpAbout1")->trigger();
    EXPECT_TRUE(wasModal);
    EXPECT_FALSE(about->isVisible());
    EXPECT_EQ(about->windowTitle(), "O programie");
    EXPECT_EQ(about->size(), QSize(298, 218));
}

}  // namespace
