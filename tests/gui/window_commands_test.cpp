// The window's commands on a real window under the offscreen platform: the
// settings check, confirming, the SFTP switch, the directory chooser, the
// feed of one period and the account map.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <csignal>
#include <functional>

#include "DbfWriter.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "WindowControls.h"
#include "platform/Clock.h"
#include "shell/DirectoryChooser.h"
#include "shell/MessageBox.h"
#include "shell/TfrmKVR.h"

void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

const auto* const kConfigHome = ::testing::AddGlobalTestEnvironment(new IsolatedConfigHome);

const QString kValidationTitle = QStringLiteral(" Wystąpiły błędy.");
const QString kNoKind = QStringLiteral("Wybierz jedną z opcji plan budżetu lub stan kont ");
const QString kNoPeriod = QStringLiteral("Wybierz okres za jaki wygenerować dane.");


// Ctrl+S as the keyboard gives it: to the focused control, shortcuts first.
void pressCtrlS(TfrmKVR& w)
{
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &w;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier, QStringLiteral("\x13"));
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_S, Qt::ControlModifier, QStringLiteral("\x13"));
    QApplication::sendEvent(target, &release);
    QCoreApplication::processEvents();
}

QStringList entries(const QString& dir)
{
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

class WindowCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        start = dir.filePath(QStringLiteral("start"));
        fk = dir.filePath(QStringLiteral("fk"));
        ASSERT_TRUE(QDir().mkpath(start));
        // START's own settings file: the defaults with every path filled, so
        // that they pass the check.
        TfrmKVR first(clock, start);
        fillCheckedSettings(first, dir);
        first.saveSettings();
    }

    // The window as the user gets it: loaded from START and shown. What
    // beforeShow changes is part of the start, no edit.
    std::unique_ptr<TfrmKVR> open(const std::function<void(TfrmKVR&)>& beforeShow = {})
    {
        auto w = std::make_unique<TfrmKVR>(clock, start);
        if (beforeShow)
            beforeShow(*w);
        EXPECT_TRUE(showActive(*w));
        return w;
    }

    QByteArray settingsFile() const
    {
        return readFileBytes(QDir(start).filePath(QStringLiteral("config_kvr.ini")));
    }

    QTemporaryDir dir;
    QString start;
    QString fk;
    FixedClock clock{QDateTime(QDate(2010, 8, 16), QTime(9, 5, 7))};
};

// ---- the settings check ----------------------------------------------------

struct ValidationCase {
    const char* name;
    std::function<void(TfrmKVR&)> edit;  // on the shown window
    QString message;                     // empty: the check passes
    const char* page;                    // shown after a failure
    const char* focused;                 // focused after a failure
};

class ValidationTest : public WindowCommandsTest, public ::testing::WithParamInterface<ValidationCase> {};

TEST_P(ValidationTest, ListsTheFailingRulesAndShowsTheFirstOne)
{
    const ValidationCase& c = GetParam();
    auto w = open();
    // Sending on, so the SFTP fields can take the focus; it needs a server.
    control<QCheckBox>(*w, "chbFTP")->setChecked(true);
    w->setFtpFieldsEnabled(true);
    control<QLineEdit>(*w, "edtFTP")->setText(QStringLiteral("kvr.example.pl"));
    control<QTreeWidget>(*w, "treeKVR")->setCurrentItem(node(*w, QStringLiteral("Fin-księg")));
    focusOn(control<QLineEdit>(*w, "edtGenOper"));
    c.edit(*w);

    MessageBoxRecorder boxes;
    const bool ok = w->validateSettings();

    EXPECT_EQ(ok, c.message.isEmpty());
    if (c.message.isEmpty()) {
        EXPECT_TRUE(boxes.shown.empty());
        EXPECT_EQ(control<QStackedWidget>(*w, "pgKVR")->currentWidget(), control<QWidget>(*w, "tbsFK"));
        EXPECT_EQ(QApplication::focusWidget(), control<QLineEdit>(*w, "edtGenOper"));
    } else {
        ASSERT_EQ(boxes.shown.size(), 1u);
        // "%1" stands for START.
        EXPECT_EQ(boxes.shown[0].text, QString(c.message).replace("%1", QDir::toNativeSeparators(start)));
        EXPECT_EQ(boxes.shown[0].title, kValidationTitle);
        EXPECT_EQ(boxes.shown[0].icon, MessageIcon::Error);
        EXPECT_EQ(boxes.shown[0].buttons, QMessageBox::Ok);
        EXPECT_EQ(control<QStackedWidget>(*w, "pgKVR")->currentWidget()->objectName(), c.page);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), c.focused);
    }
    // The tree and the confirm bar stay as they were.
    EXPECT_EQ(control<QTreeWidget>(*w, "treeKVR")->currentItem(), node(*w, QStringLiteral("Fin-księg")));
    EXPECT_TRUE(control<QFrame>(*w, "pnlZatwierdz")->isVisible());
}

void setText(QLineEdit* e, const char* text)
{
    e->setText(QString::fromUtf8(text));
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ValidationTest,
    ::testing::Values(
        ValidationCase{"AllValid", [](TfrmKVR&) {}, {}, "", ""},
        ValidationCase{"FkDirectoryAndYear",
                       [](TfrmKVR& w) {
                           control<QLineEdit>(w, "edtFK")->clear();
                           control<QLineEdit>(w, "edtRok")->clear();
                       },
                       QStringLiteral("0. Ścieżka katalogu FK nie może pusta.\n1. Rok nie może pusty.\n"),
                       "tbsFK", "edtFK"},
        ValidationCase{"EveryPathEmpty",
                       [](TfrmKVR& w) {
                           for (QLineEdit* e :
                                {control<QLineEdit>(w, "edtFK"), control<QLineEdit>(w, "edtArchFK"),
                                 control<QLineEdit>(w, "edtPlace"), control<QLineEdit>(w, "edtPlaceArch")})
                               e->clear();
                       },
                       QStringLiteral("0. Ścieżka katalogu FK nie może pusta.\n"
                                      "1. Ścieżka archiwizacji FK nie może pusta.\n"
                                      "2. Ścieżka katalogu kadry i płace nie może pusta.\n"
                                      "3. Ścieżka archiwizacji kadry i płace nie może pusta.\n"),
                       "tbsFK", "edtFK"},
        ValidationCase{"NoPasswordNoUser",
                       [](TfrmKVR& w) { control<QLineEdit>(w, "edtUzytkownik")->clear(); },
                       {},
                       "",
                       ""},
        ValidationCase{"SecondPasswordWithoutUser",
                       [](TfrmKVR& w) {
                           control<QLineEdit>(w, "edtUzytkownik")->clear();
                           setText(control<QLineEdit>(w, "edtHaslo2"), "tajne");
                       },
                       QStringLiteral("0. Nazwa użytkownika nie może pusta.\n"
                                      "1. Wprowadzone hasła się nie zgadzają lub jedno z nich jest puste.\n"),
                       "tbsUstawienia", "edtUzytkownik"},
        ValidationCase{"SecondPasswordOnly",
                       [](TfrmKVR& w) { setText(control<QLineEdit>(w, "edtHaslo2"), "tajne"); },
                       QStringLiteral("0. Wprowadzone hasła się nie zgadzają lub jedno z nich jest puste.\n"),
                       "tbsUstawienia", "edtHaslo1"},
        ValidationCase{"PasswordsDifferInCase",
                       [](TfrmKVR& w) {
                           setText(control<QLineEdit>(w, "edtHaslo1"), "Tajne");
                           setText(control<QLineEdit>(w, "edtHaslo2"), "tajne");
                       },
                       QStringLiteral("0. Wprowadzone hasła się nie zgadzają lub jedno z nich jest puste.\n"),
                       "tbsUstawienia", "edtHaslo1"},
        ValidationCase{"PasswordsMatch",
                       [](TfrmKVR& w) {
                           setText(control<QLineEdit>(w, "edtHaslo1"), "tajne");
                           setText(control<QLineEdit>(w, "edtHaslo2"), "tajne");
                       },
                       {},
                       "",
                       ""},
        ValidationCase{"PortWithALetter", [](TfrmKVR& w) { setText(control<QLineEdit>(w, "edtPort"), "x1"); },
                       QStringLiteral("0. Numer portu ma nie prawidłowy format.\n"), "tbsUstawienia",
                       "edtPort"},
        ValidationCase{"PortEmpty", [](TfrmKVR& w) { control<QLineEdit>(w, "edtPort")->clear(); },
                       QStringLiteral("0. Numer portu nie może pusty.\n"), "tbsUstawienia", "edtPort"},
        // With sending on, a port the client cannot reach.
        ValidationCase{"PortZero", [](TfrmKVR& w) { setText(control<QLineEdit>(w, "edtPort"), "0"); },
                       QStringLiteral("0. Numer portu musi być liczbą od 1 do 65535.\n"), "tbsUstawienia",
                       "edtPort"},
        ValidationCase{"PortNegative", [](TfrmKVR& w) { setText(control<QLineEdit>(w, "edtPort"), "-5"); },
                       QStringLiteral("0. Numer portu musi być liczbą od 1 do 65535.\n"), "tbsUstawienia",
                       "edtPort"},
        ValidationCase{"NoVoivodeship",
                       [](TfrmKVR& w) { control<QComboBox>(w, "cmbWoj")->setCurrentIndex(0); },
                       QStringLiteral("0. Kod województwa nie został wybrany.\n"), "tbsUstawienia", "cmbWoj"},
        ValidationCase{"VoivodeshipMatchingNoItem",
                       [](TfrmKVR& w) { control<QComboBox>(w, "cmbWoj")->setCurrentIndex(-1); },
                       QStringLiteral("0. Kod województwa nie został wybrany.\n"), "tbsUstawienia", "cmbWoj"},
        ValidationCase{
            "UnitNumberWithoutDigits", [](TfrmKVR& w) { control<QLineEdit>(w, "edtNumerJedn")->clear(); },
            QStringLiteral("0. Numer jednostki nie może pusty.\n"), "tbsUstawienia", "edtNumerJedn"},
        ValidationCase{"YearAndAnAccountList",
                       [](TfrmKVR& w) {
                           control<QLineEdit>(w, "edtRok")->clear();
                           control<QLineEdit>(w, "edtGenPlan")->clear();
                       },
                       QStringLiteral("0. Rok nie może pusty.\n1. Konto planu nie może puste.\n"),
                       "tbsUstawienia", "edtRok"},
        ValidationCase{"ArchiveDirectoryIsStart",
                       [](TfrmKVR& w) { setText(control<QLineEdit>(w, "edtArchFK"), "."); },
                       QStringLiteral("0. Ścieżka archiwizacji FK nie może wskazywać katalogu startowego "
                                      "programu (%1).\n"),
                       "tbsFK", "edtArchFK"},
        ValidationCase{"SendingWithoutAServer", [](TfrmKVR& w) { control<QLineEdit>(w, "edtFTP")->clear(); },
                       QStringLiteral("0. Nazwa serwera SFTP nie może być pusta.\n"), "tbsUstawienia",
                       "edtFTP"},
        ValidationCase{
            "SendingToPort99999", [](TfrmKVR& w) { setText(control<QLineEdit>(w, "edtPort"), "99999"); },
            QStringLiteral("0. Numer portu musi być liczbą od 1 do 65535.\n"), "tbsUstawienia", "edtPort"},
        ValidationCase{"EveryNewRuleAtOnce",
                       [](TfrmKVR& w) {
                           setText(control<QLineEdit>(w, "edtArchFK"), ".");
                           control<QLineEdit>(w, "edtUzytkownik")->clear();
                           setText(control<QLineEdit>(w, "edtHaslo1"), "tajne");
                           setText(control<QLineEdit>(w, "edtHaslo2"), "tajme");
                           control<QLineEdit>(w, "edtFTP")->clear();
                           setText(control<QLineEdit>(w, "edtPort"), "0");
                       },
                       QStringLiteral("0. Ścieżka archiwizacji FK nie może wskazywać katalogu startowego "
                                      "programu (%1).\n"
                                      "1. Nazwa użytkownika nie może pusta.\n"
                                      "2. Wprowadzone hasła się nie zgadzają lub jedno z nich jest puste.\n"
                                      "3. Nazwa serwera SFTP nie może być pusta.\n"
                                      "4. Numer portu musi być liczbą od 1 do 65535.\n"),
                       "tbsFK", "edtArchFK"}),
    [](const ::testing::TestParamInfo<ValidationCase>& info) { return std::string(info.param.name); });

TEST_F(WindowCommandsTest, TheCheckClosesTheAccountListsAndThatIsAnEdit)
{
    auto w = open([](TfrmKVR& w) {
        setText(control<QLineEdit>(w, "edtGenWyd"), "1300");
        setText(control<QLineEdit>(w, "edtGenDoch"), "1301,1302");
        control<QLineEdit>(w, "edtRok")->clear();
    });
    EXPECT_FALSE(control<QPushButton>(*w, "btnZatwierdz")->isEnabled());

    MessageBoxRecorder boxes;
    EXPECT_FALSE(w->validateSettings());  // the year fails; the lists are closed all the same

    EXPECT_EQ(control<QLineEdit>(*w, "edtGenWyd")->text(), "1300,");
    EXPECT_EQ(control<QLineEdit>(*w, "edtGenDoch")->text(), "1301,1302,");
    EXPECT_EQ(control<QLineEdit>(*w, "edtGenPlan")->text(), "998,");
    EXPECT_TRUE(control<QPushButton>(*w, "btnZatwierdz")->isEnabled());
}

// With sending off, the server and the port's range are not looked at.
TEST_F(WindowCommandsTest, WithoutSendingTheServerAndThePortRangeAreNotChecked)
{
    auto w = open([](TfrmKVR& w) {
        control<QLineEdit>(w, "edtFTP")->clear();
        setText(control<QLineEdit>(w, "edtPort"), "99999");
    });
    ASSERT_FALSE(control<QCheckBox>(*w, "chbFTP")->isChecked());
    MessageBoxRecorder boxes;
    EXPECT_TRUE(w->validateSettings());
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(WindowCommandsTest, AFailingFieldThatIsSwitchedOffStillGetsItsMessage)
{
    auto w = open([](TfrmKVR& w) { setText(control<QLineEdit>(w, "edtPort"), "x1"); });
    ASSERT_FALSE(control<QLineEdit>(*w, "edtPort")->isEnabled());  // sending is off by default

    MessageBoxRecorder boxes;
    EXPECT_FALSE(w->validateSettings());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("0. Numer portu ma nie prawidłowy format.\n"));
    EXPECT_EQ(control<QStackedWidget>(*w, "pgKVR")->currentWidget(), control<QWidget>(*w, "tbsUstawienia"));
}

// ---- confirming --------------------------------------------------------------

TEST_F(WindowCommandsTest, CtrlSBeforeAnyEditDoesNothing)
{
    auto w = open();
    control<QTreeWidget>(*w, "treeKVR")->setCurrentItem(node(*w, QStringLiteral("Ustawienia")));
    const QByteArray before = settingsFile();
    QFile::remove(QDir(start).filePath(QStringLiteral("config_kvr.ini")));

    MessageBoxRecorder boxes;
    pressCtrlS(*w);

    EXPECT_FALSE(QFile::exists(QDir(start).filePath(QStringLiteral("config_kvr.ini"))));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_FALSE(before.isEmpty());
}

TEST_F(WindowCommandsTest, CtrlSOnTheStartPageDoesNothingEvenWithAnEdit)
{
    auto w = open();
    control<QLineEdit>(*w, "edtRok")->setText(QStringLiteral("2011"));
    ASSERT_TRUE(control<QPushButton>(*w, "btnZatwierdz")->isEnabled());
    control<QTreeWidget>(*w, "treeKVR")->setCurrentItem(node(*w, QStringLiteral("Płace")));
    control<QTreeWidget>(*w, "treeKVR")->setCurrentItem(node(*w, QStringLiteral("Start")));
    ASSERT_FALSE(control<QFrame>(*w, "pnlZatwierdz")->isVisible());
    const QByteArray before = settingsFile();

    MessageBoxRecorder boxes;
    pressCtrlS(*w);

    EXPECT_EQ(settingsFile(), before);
    EXPECT_TRUE(control<QPushButton>(*w, "btnZatwierdz")->isEnabled());
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(WindowCommandsTest, CtrlSOnTheSettingsPageChecksAndSaves)
{
    auto w = open();
    control<QTreeWidget>(*w, "treeKVR")->setCurrentItem(node(*w, QStringLiteral("Ustawienia")));
    focusOn(control<QLineEdit>(*w, "edtRok"));
    control<QLineEdit>(*w, "edtRok")->setText(QStringLiteral("2011"));
    ASSERT_TRUE(control<QPushButton>(*w, "btnZatwierdz")->isEnabled());

    MessageBoxRecorder boxes;
    pressCtrlS(*w);

    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(settingsFile().contains("\r\nsROK^2011^edtRok\r\n"));
    EXPECT_FALSE(control<QPushButton>(*w, "btnZatwierdz")->isEnabled());
}

TEST_F(WindowCommandsTest, ConfirmingInvalidSettingsSavesNothingAndKeepsTheEditPending)
{
    auto w = open();
    control<QTreeWidget>(*w, "treeKVR")->setCurrentItem(node(*w, QStringLiteral("Ustawienia")));
    control<QLineEdit>(*w, "edtRok")->clear();
    const QByteArray before = settingsFile();

    MessageBoxRecorder boxes;
    control<QPushButton>(*w, "btnZatwierdz")->click();

    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("0. Rok nie może pusty.\n"));
    EXPECT_EQ(settingsFile(), before);
    EXPECT_TRUE(control<QPushButton>(*w, "btnZatwierdz")->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), control<QLineEdit>(*w, "edtRok"));
}

// ---- sending on and off -----------------------------------------------------

TEST_F(WindowCommandsTest, UntickingSendingGreysAndDisablesTheSftpFieldsAtOnce)
{
    {
        TfrmKVR on(clock, start);
        control<QCheckBox>(on, "chbFTP")->setChecked(true);
        on.setFtpFieldsEnabled(true);
        on.saveSettings();
    }
    auto w = open();
    control<QTreeWidget>(*w, "treeKVR")->setCurrentItem(node(*w, QStringLiteral("Ustawienia")));
    const QList<QLineEdit*> fields{
        control<QLineEdit>(*w, "edtUzytkownik"), control<QLineEdit>(*w, "edtHaslo1"),
        control<QLineEdit>(*w, "edtHaslo2"),     control<QLineEdit>(*w, "edtFTP"),
        control<QLineEdit>(*w, "edtSciezkaFTP"), control<QLineEdit>(*w, "edtPort")};
    for (QLineEdit* f : fields)
        ASSERT_TRUE(f->isEnabled()) << f->objectName().toStdString();
    const QByteArray before = settingsFile();

    control<QCheckBox>(*w, "chbFTP")->click();

    const QColor grey = w->palette().color(QPalette::ToolTipBase);
    for (QLineEdit* f : fields) {
        EXPECT_FALSE(f->isEnabled()) << f->objectName().toStdString();
        EXPECT_EQ(f->palette().color(QPalette::Active, QPalette::Base), grey)
            << f->objectName().toStdString();
    }
    EXPECT_FALSE(w->sendingEnabled());
    EXPECT_TRUE(control<QPushButton>(*w, "btnZatwierdz")->isEnabled());
    EXPECT_EQ(settingsFile(), before);  // not confirmed yet
}

// ---- the directory chooser ------------------------------------------------

TEST_F(WindowCommandsTest, ChoosingADirectoryFillsTheFieldAndIsAnEdit)
{
    auto w = open([](TfrmKVR& w) { control<QLineEdit>(w, "edtPlaceArch")->clear(); });
    control<QTreeWidget>(*w, "treeKVR")->setCurrentItem(node(*w, QStringLiteral("Płace")));
    const QString chosen = dir.filePath(QStringLiteral("wybrany"));
    ASSERT_TRUE(QDir().mkpath(chosen));

    DirectoryChooserStub chooser;
    chooser.answers.push_back(chosen);
    MessageBoxRecorder boxes;
    control<QPushButton>(*w, "btnPlaceArch")->click();

    ASSERT_EQ(chooser.startDirectories.size(), 1u);
    EXPECT_EQ(chooser.startDirectories[0], w->startDirectory());  // the field was empty
    EXPECT_EQ(control<QLineEdit>(*w, "edtPlaceArch")->text(), QDir::toNativeSeparators(chosen));
    EXPECT_TRUE(control<QPushButton>(*w, "btnZatwierdz")->isEnabled());
    EXPECT_TRUE(boxes.shown.empty());

    // Next time it starts where the field points.
    chooser.answers.push_back(QString());  // cancel
    control<QPushButton>(*w, "btnPlaceArch")->click();
    ASSERT_EQ(chooser.startDirectories.size(), 2u);
    EXPECT_EQ(chooser.startDirectories[1], QDir::toNativeSeparators(chosen));
    EXPECT_EQ(control<QLineEdit>(*w, "edtPlaceArch")->text(), QDir::toNativeSeparators(chosen));
}

TEST_F(WindowCommandsTest, EachButtonFillsItsOwnField)
{
    auto w = open();
    const struct {
        QPushButton* button;
        QLineEdit* field;
    } pairs[] = {{control<QPushButton>(*w, "btnFK"), control<QLineEdit>(*w, "edtFK")},
                 {control<QPushButton>(*w, "btnArchFK"), control<QLineEdit>(*w, "edtArchFK")},
                 {control<QPushButton>(*w, "btnPlace"), control<QLineEdit>(*w, "edtPlace")},
                 {control<QPushButton>(*w, "btnPlaceArch"), control<QLineEdit>(*w, "edtPlaceArch")}};
    DirectoryChooserStub chooser;
    for (const auto& p : pairs) {
        const QString chosen = dir.filePath(p.field->objectName());
        ASSERT_TRUE(QDir().mkpath(chosen));
        const QString before = p.field->text();
        chooser.answers.push_back(chosen);
        w->actKatalogExecute(p.button);
        EXPECT_EQ(chooser.startDirectories.back(), before);
        EXPECT_EQ(p.field->text(), QDir::toNativeSeparators(chosen)) << p.field->objectName().toStdString();
    }
    // Started by anything else: no chooser.
    w->actKatalogExecute(control<QPushButton>(*w, "btnZatwierdz"));
    EXPECT_EQ(chooser.startDirectories.size(), 4u);
}

TEST_F(WindowCommandsTest, ATypedDirectoryThatDoesNotExistIsCreatedOnlyWhenTheUserAgrees)
{
    auto w = open();
    const QString before = control<QLineEdit>(*w, "edtFK")->text();
    const QString typed = dir.filePath(QStringLiteral("nowy/katalog/fk"));
    DirectoryChooserStub chooser;

    {
        MessageBoxRecorder boxes(QMessageBox::No);
        chooser.answers.push_back(typed);
        control<QPushButton>(*w, "btnFK")->click();
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(
            boxes.shown[0].text,
            QStringLiteral("Katalog „%1” nie istnieje. Utworzyć go?").arg(QDir::toNativeSeparators(typed)));
        EXPECT_EQ(boxes.shown[0].buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("nowy"))));
        EXPECT_EQ(control<QLineEdit>(*w, "edtFK")->text(), before);
    }
    {
        MessageBoxRecorder boxes(QMessageBox::Yes);
        chooser.answers.push_back(typed);
        control<QPushButton>(*w, "btnFK")->click();
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_TRUE(QFileInfo(typed).isDir());
        EXPECT_EQ(control<QLineEdit>(*w, "edtFK")->text(), QDir::toNativeSeparators(typed));
    }
}

TEST_F(WindowCommandsTest, TheRealChooserOffersToCreateATypedDirectory)
{
    const QString startIn = dir.filePath(QStringLiteral("place"));
    ASSERT_TRUE(QDir().mkpath(startIn));
    auto w = open([&](TfrmKVR& w) { control<QLineEdit>(w, "edtPlace")->setText(startIn); });
    const QString typed = dir.filePath(QStringLiteral("place/nowy/podkatalog"));

    // The user types a path that does not exist and confirms.
    QString dialogStart;
    QTimer user;
    user.setInterval(20);
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        user.stop();
        dialogStart = dialog->directory().absolutePath();
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(typed);
        QMetaObject::invokeMethod(dialog, "accept");
        if (dialog->isVisible())
            dialog->reject();  // the test failed; do not hang
    });
    user.start();
    MessageBoxRecorder boxes(QMessageBox::Yes);
    control<QPushButton>(*w, "btnPlace")->click();

    EXPECT_EQ(dialogStart, startIn);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text,
              QStringLiteral("Katalog „%1” nie istnieje. Utworzyć go?").arg(QDir::toNativeSeparators(typed)));
    EXPECT_TRUE(QFileInfo(typed).isDir());
    EXPECT_EQ(control<QLineEdit>(*w, "edtPlace")->text(), QDir::toNativeSeparators(typed));
    EXPECT_TRUE(control<QPushButton>(*w, "btnZatwierdz")->isEnabled());
}

// ---- the feed ------------------------------------------------------------------

struct FeedRefusal {
    const char* name;
    int period;
    bool plan;
    bool balances;
    QString message;
    const char* focused;
};

class FeedRefusalTest : public WindowCommandsTest, public ::testing::WithParamInterface<FeedRefusal> {};

TEST_P(FeedRefusalTest, SavesTheSettingsAndNamesWhatIsMissing)
{
    const FeedRefusal& c = GetParam();
    auto w = open();
    control<QTreeWidget>(*w, "treeKVR")->setCurrentItem(node(*w, QStringLiteral("Fin-księg")));
    control<QComboBox>(*w, "cmbOkresFK")->setCurrentIndex(c.period);
    control<QCheckBox>(*w, "chbPBD")->setChecked(c.plan);
    control<QCheckBox>(*w, "chbSTK")->setChecked(c.balances);
    control<QLineEdit>(*w, "edtRok")->setText(QStringLiteral("2011"));  // an edit, saved by the feed
    QFile::remove(QDir(start).filePath(QStringLiteral("config_kvr.ini")));

    MessageBoxRecorder boxes;
    control<QPushButton>(*w, "btnStanKont")->click();

    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, c.message);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Błąd!"));
    EXPECT_EQ(boxes.shown[0].icon, MessageIcon::Error);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), c.focused);
    EXPECT_TRUE(settingsFile().contains("\r\nsROK^2011^edtRok\r\n"));
    EXPECT_TRUE(
        control<QPushButton>(*w, "btnZatwierdz")->isEnabled());  // the feed leaves the confirm button alone
    EXPECT_EQ(entries(start), QStringList{QStringLiteral("config_kvr.ini")});
}

INSTANTIATE_TEST_SUITE_P(
    Checks, FeedRefusalTest,
    ::testing::Values(FeedRefusal{"NoKind", 7, false, false, kNoKind, "chbSTK"},
                      FeedRefusal{"EmptyPeriod", 0, true, true, kNoPeriod, "cmbOkresFK"},
                      FeedRefusal{"NoPeriodSelected", -1, true, false, kNoPeriod, "cmbOkresFK"}),
    [](const ::testing::TestParamInfo<FeedRefusal>& info) { return std::string(info.param.name); });

TEST_F(WindowCommandsTest, AFeedWithInvalidSettingsSavesThemAndBuildsNothing)
{
    writeSmallDosFk(fk);
    auto w = open();
    control<QTreeWidget>(*w, "treeKVR")->setCurrentItem(node(*w, QStringLiteral("Fin-księg")));
    control<QComboBox>(*w, "cmbOkresFK")->setCurrentIndex(7);
    control<QCheckBox>(*w, "chbPBD")->setChecked(true);
    control<QCheckBox>(*w, "chbSTK")->setChecked(true);
    control<QLineEdit>(*w, "edtRok")->clear();
    control<QLineEdit>(*w, "edtGenWyd")->setText(QStringLiteral("1300"));

    MessageBoxRecorder boxes;
    control<QPushButton>(*w, "btnStanKont")->click();

    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("0. Rok nie może pusty.\n"));
    EXPECT_EQ(boxes.shown[0].title, kValidationTitle);
    EXPECT_EQ(control<QStackedWidget>(*w, "pgKVR")->currentWidget(), control<QWidget>(*w, "tbsUstawienia"));
    EXPECT_EQ(QApplication::focusWidget(), control<QLineEdit>(*w, "edtRok"));
    EXPECT_EQ(control<QTreeWidget>(*w, "treeKVR")->currentItem(), node(*w, QStringLiteral("Fin-księg")));
    // The invalid values are in the file, the list with its closing comma.
    const QByteArray file = settingsFile();
    EXPECT_TRUE(file.contains("\r\nsROK^^edtRok\r\n")) << file.constData();
    EXPECT_TRUE(file.contains("\r\niFK_WYD^1300,^edtGenWyd\r\n")) << file.constData();
    EXPECT_EQ(entries(start), QStringList{QStringLiteral("config_kvr.ini")});
}

TEST_F(WindowCommandsTest, AFeedBuildsThePackageInStart)
{
    writeSmallDosFk(fk);
    auto w = open();
    control<QTreeWidget>(*w, "treeKVR")->setCurrentItem(node(*w, QStringLiteral("Fin-księg")));
    control<QComboBox>(*w, "cmbOkresFK")->setCurrentIndex(7);
    control<QDateEdit>(*w, "dtpFK")->setDate(QDate(2010, 8, 16));
    control<QCheckBox>(*w, "chbPBD")->setChecked(true);
    control<QCheckBox>(*w, "chbSTK")->setChecked(true);
    ASSERT_FALSE(w->sendingEnabled());

    MessageBoxRecorder boxes;
    control<QPushButton>(*w, "btnStanKont")->click();

    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Sukces."));
    const QStringList zips = QDir(start).entryList({QStringLiteral("*.zip")}, QDir::Files);
    ASSERT_EQ(zips.size(), 1);
    const QString id = QFileInfo(zips.first()).completeBaseName();
    EXPECT_TRUE(id.startsWith(QStringLiteral("1234567"))) << id.toStdString();
    EXPECT_TRUE(boxes.shown[0].text.endsWith(id)) << boxes.shown[0].text.toStdString();
    EXPECT_EQ(entries(start),
              (QStringList{id + ".md5", id + ".sem", id + ".zip", QStringLiteral("config_kvr.ini")}));
    EXPECT_EQ(readFileBytes(QDir(start).filePath(id + ".md5")).size(), 32);
    EXPECT_TRUE(readFileBytes(QDir(start).filePath(id + ".sem")).isEmpty());
    EXPECT_FALSE(control<QPushButton>(*w, "btnZatwierdz")->isEnabled());
}

// ---- the account map ------------------------------------------------------------

TEST_F(WindowCommandsTest, TheAccountMapWithoutAnOperatorDoesNothing)
{
    writeSmallDosFk(fk);
    auto w = open();
    control<QLineEdit>(*w, "edtGenOper")->clear();
    control<QLineEdit>(*w, "edtRok")->clear();  // invalid, yet nothing is checked
    const QByteArray before = settingsFile();
    QFile::remove(QDir(start).filePath(QStringLiteral("config_kvr.ini")));

    MessageBoxRecorder boxes;
    control<QPushButton>(*w, "btnGenKont")->click();

    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(entries(start).isEmpty());  // no map, no settings file
    EXPECT_EQ(control<QStackedWidget>(*w, "pgKVR")->currentWidget(), control<QWidget>(*w, "tbsFK"));
    EXPECT_FALSE(before.isEmpty());
}

TEST_F(WindowCommandsTest, TheAccountMapWithInvalidSettingsSavesThemAndWritesNoMap)
{
    writeSmallDosFk(fk);
    auto w = open();
    control<QLineEdit>(*w, "edtGenOper")->setText(QStringLiteral("Operator"));
    control<QLineEdit>(*w, "edtRok")->clear();

    MessageBoxRecorder boxes;
    control<QPushButton>(*w, "btnGenKont")->click();

    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, kValidationTitle);
    EXPECT_TRUE(settingsFile().contains("\r\nsROK^^edtRok\r\n"));
    EXPECT_EQ(entries(start), QStringList{QStringLiteral("config_kvr.ini")});
}

TEST_F(WindowCommandsTest, TheAccountMapWritesTheMapAndShowsIt)
{
    writeSmallDosFk(fk);
    auto w = open();
    control<QLineEdit>(*w, "edtGenOper")->setText(QStringLiteral("Operator"));
    control<QLineEdit>(*w, "edtGenWyd")->setText(QStringLiteral("1300"));

    // The viewer is modal: note it and close it once it is up.
    MessageBoxRecorder boxes;
    const QString shownWindow = modalShownDuring([&] { control<QPushButton>(*w, "btnGenKont")->click(); });

    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(shownWindow, QStringLiteral("TfrmMapViewer"));
    EXPECT_EQ(control<QLineEdit>(*w, "edtGenWyd")->text(), "1300,");
    EXPECT_TRUE(QFileInfo(QDir(start).filePath(QStringLiteral("MapKont.csv"))).size() > 0);
    EXPECT_TRUE(QFileInfo::exists(QDir(start).filePath(QStringLiteral("MapKontAll.csv"))));
    EXPECT_TRUE(settingsFile().contains("\r\niFK_WYD^1300,^edtGenWyd\r\n"));
}

// ---- the batch mode says the same ---------------------------------------------

TEST_F(WindowCommandsTest, TheBatchFeedPrintsTheLinesOfTheWindowsMessage)
{
    auto w = open();
    control<QLineEdit>(*w, "edtFK")->clear();
    control<QLineEdit>(*w, "edtPort")->setText(QStringLiteral("x1"));
    control<QComboBox>(*w, "cmbWoj")->setCurrentIndex(0);
    control<QLineEdit>(*w, "edtRok")->clear();
    MessageBoxRecorder boxes;
    ASSERT_FALSE(w->validateSettings());
    ASSERT_EQ(boxes.shown.size(), 1u);
    w->saveSettings();

    QProcess batch;
    batch.setWorkingDirectory(start);
    batch.start(QStringLiteral(TARVIN_TARVIN_PATH),
                {QStringLiteral("feed"), QStringLiteral("--period"), "7"});
    ASSERT_TRUE(batch.waitForFinished(60000));
    EXPECT_EQ(batch.exitCode(), 2);
    EXPECT_EQ(QString::fromUtf8(batch.readAllStandardError()), boxes.shown[0].text);
    EXPECT_TRUE(
        boxes.shown[0].text.startsWith(QStringLiteral("0. Ścieżka katalogu FK nie może pusta.\n1. ")));
}

// ---- an outside program running under the window --------------------------------



// What the window did while the slow program ran, seen from a timer that
// fires inside the feed; `end` then ends the program the way the user would.
struct WhileRunning {
    qint64 pid = 0;
    bool cancelEnabled = false;
    bool painted = false;
    QString typed;
    QString focused;
    bool planStillTicked = false;
    bool closed = false;
    bool timedOut = false;
};

WhileRunning runFeedWithSlowProgram(TfrmKVR& w, const QString& pidFile, const std::function<void()>& end)
{
    WhileRunning seen;
    PaintCounter paints(control<QLabel>(w, "lblFK"));
    int paintsBefore = -1;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (clock.elapsed() > 30000) {  // the cancel did not work: fail, do not hang
            seen.timedOut = true;
            poll.stop();
            if (seen.pid > 0)
                ::kill(static_cast<pid_t>(seen.pid), SIGKILL);
            return;
        }
        if (seen.pid == 0) {
            seen.pid = readFileBytes(pidFile).trimmed().toLongLong();
            if (seen.pid == 0)
                return;
            seen.cancelEnabled = control<QPushButton>(w, "btnPrzerwij")->isEnabled();
            // The user tries other things meanwhile.
            pressKey(control<QLineEdit>(w, "edtGenOper"), Qt::Key_X, QStringLiteral("x"));
            seen.typed = control<QLineEdit>(w, "edtGenOper")->text();
            clickAt(control<QCheckBox>(w, "chbPBD"));
            seen.planStillTicked = control<QCheckBox>(w, "chbPBD")->isChecked();
            seen.focused =
                QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
            seen.closed = w.close();
            paintsBefore = paints.count;
            control<QLabel>(w, "lblFK")->update();
            return;
        }
        if (paints.count > paintsBefore) {
            seen.painted = true;
            poll.stop();
            end();
        }
    });
    focusOn(control<QLineEdit>(w, "edtGenOper"));  // where the user's typing would go
    poll.start();
    control<QPushButton>(w, "btnStanKont")->click();
    poll.stop();
    return seen;
}

class ProgramRunTest : public WindowCommandsTest {
protected:
    void SetUp() override
    {
        WindowCommandsTest::SetUp();
        writeSmallDosFk(fk);
        pidFile = dir.filePath(QStringLiteral("program.pid"));
    }

    std::unique_ptr<TfrmKVR> openForFeed(bool sending)
    {
        auto w = open();
        control<QTreeWidget>(*w, "treeKVR")->setCurrentItem(node(*w, QStringLiteral("Fin-księg")));
        control<QComboBox>(*w, "cmbOkresFK")->setCurrentIndex(7);
        control<QDateEdit>(*w, "dtpFK")->setDate(QDate(2010, 8, 16));
        control<QCheckBox>(*w, "chbPBD")->setChecked(true);
        control<QCheckBox>(*w, "chbSTK")->setChecked(true);
        if (sending) {
            control<QTreeWidget>(*w, "treeKVR")->setCurrentItem(node(*w, QStringLiteral("Ustawienia")));
            control<QCheckBox>(*w, "chbFTP")->click();
            control<QLineEdit>(*w, "edtFTP")->setText(QStringLiteral("127.0.0.1"));
            control<QLineEdit>(*w, "edtSciezkaFTP")->setText(QStringLiteral("kvr"));
            control<QTreeWidget>(*w, "treeKVR")->setCurrentItem(node(*w, QStringLiteral("Fin-księg")));
        }
        EXPECT_EQ(w->sendingEnabled(), sending);
        return w;
    }

    QString id() const { return QStringLiteral("1234567F10EF20100816090507000000"); }
    QString inStart(const QString& name) const { return QDir(start).filePath(name); }

    QString pidFile;
};

TEST_F(ProgramRunTest, PrzerwijEndsTheArchiverAndTheRunGoesThroughTheErrorExit)
{
    writeSlowProgram(inStart(QStringLiteral("7z")), pidFile, "printf 'PK' > \"$3\"");
    auto w = openForFeed(false);
    ASSERT_FALSE(control<QPushButton>(*w, "btnPrzerwij")->isEnabled());
    MessageBoxRecorder boxes;

    const WhileRunning seen =
        runFeedWithSlowProgram(*w, pidFile, [&] { clickAt(control<QPushButton>(*w, "btnPrzerwij")); });

    ASSERT_FALSE(seen.timedOut);
    EXPECT_TRUE(seen.cancelEnabled);
    EXPECT_TRUE(seen.painted);
    EXPECT_EQ(seen.typed, QStringLiteral("Operator"));
    EXPECT_TRUE(seen.planStillTicked);
    EXPECT_EQ(seen.focused, QStringLiteral("edtGenOper"));
    EXPECT_FALSE(seen.closed);
    EXPECT_TRUE(w->isVisible());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Błąd KVR."));
    EXPECT_EQ(
        boxes.shown[0].text,
        QStringLiteral("Przerwano tworzenie pliku archiwum %1.zip na żądanie użytkownika. Pliki zestawień "
                       "pozostały w katalogu %2.")
            .arg(id(), QDir::toNativeSeparators(inStart(id()))));
    EXPECT_TRUE(processGone(seen.pid));
    EXPECT_FALSE(QFileInfo::exists(inStart(id() + QStringLiteral(".zip"))));
    EXPECT_EQ(entries(inStart(id())),
              (QStringList{QStringLiteral("EFPBD2010-01-01.csv"), QStringLiteral("EFSTK2010-07-01.csv")}));
    EXPECT_EQ(control<QProgressBar>(*w, "pgbFK")->value(), 0);
    // The window takes input again.
    EXPECT_FALSE(control<QPushButton>(*w, "btnPrzerwij")->isEnabled());
    pressKey(control<QLineEdit>(*w, "edtGenOper"), Qt::Key_X, QStringLiteral("x"));
    EXPECT_EQ(control<QLineEdit>(*w, "edtGenOper")->text(),
              QStringLiteral("x"));  // the focus had selected it all
}

TEST_F(ProgramRunTest, EscEndsTheUploadAndThePackageStaysInStart)
{
    writeSlowProgram(inStart(QStringLiteral("WinSCP3.com")), pidFile);
    writeFileBytes(inStart(QStringLiteral("WinSCP3.exe")), "MZ");
    auto w = openForFeed(true);
    MessageBoxRecorder boxes;

    const WhileRunning seen = runFeedWithSlowProgram(
        *w, pidFile, [&] { pressKey(control<QLineEdit>(*w, "edtGenOper"), Qt::Key_Escape); });

    ASSERT_FALSE(seen.timedOut);
    EXPECT_TRUE(seen.cancelEnabled);
    EXPECT_TRUE(seen.painted);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Błąd KVR."));
    EXPECT_EQ(boxes.shown[0].text,
              QStringLiteral("Nie udało się wysłać zestawu plików %1.\nWysyłanie przerwano na żądanie "
                             "użytkownika.\nZestaw plików pozostał w katalogu %2. Można go wysłać ponownie "
                             "przyciskiem „Wyślij ponownie” na stronie „Archiwum” albo poleceniem tarvin send %1.")
                  .arg(id(), QDir::toNativeSeparators(start)));
    EXPECT_TRUE(processGone(seen.pid));
    EXPECT_FALSE(QFileInfo::exists(inStart(QStringLiteral("ssh.txt"))));
    for (const QString& ext : {QStringLiteral(".zip"), QStringLiteral(".md5"), QStringLiteral(".sem")})
        EXPECT_TRUE(QFileInfo(inStart(id() + ext)).isFile()) << ext.toStdString();
}

TEST_F(ProgramRunTest, OpeningTheWindowRemovesATransferScriptAKilledRunLeft)
{
    writeFileBytes(inStart(QStringLiteral("ssh.txt")), "open sftp://kvr:tajne@serwer:22\r\n");

    auto w = open();

    EXPECT_FALSE(QFileInfo::exists(inStart(QStringLiteral("ssh.txt"))));
}

}  // namespace
