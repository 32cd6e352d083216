// The window never lies about its settings: stored passwords that do not
// unprotect, saves that fail, characters the settings file cannot hold, and
// an account map that cannot be written.
#include <sys/resource.h>

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <csignal>
#include <functional>

#include "DbfWriter.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "WindowControls.h"
#include "platform/Clock.h"
#include "settings/PasswordProtection.h"
#include "shell/DirectoryChooser.h"
#include "shell/MessageBox.h"
#include "shell/TfrmKVR.h"

void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Registers IsolatedConfigHome as a global test environment; the pointer is kept only so the
// registration runs during static initialisation, before any test.
const auto* const kConfigHome = ::testing::AddGlobalTestEnvironment(new IsolatedConfigHome);

// Returns one settings line, from the first "key^" to the next CRLF. For example, key "sROK" in
// "…\r\nsROK^2011^edtRok\r\n…" gives "sROK^2011^edtRok". It returns an empty array when the key is
// absent, and the rest of the file when no CRLF follows.
QByteArray lineOf(const QByteArray& file, const QByteArray& key)
{
    const qsizetype at = file.indexOf(key + "^");
    return at < 0 ? QByteArray() : file.mid(at, file.indexOf("\r\n", at) - at);
}

class SettingsSafetyTest : public ::testing::Test {
protected:
    // Saves START's settings once through a first window, so each test begins from a written
    // config_kvr.ini whose passwords are stored protected and a key file at keyPath.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        start = dir.filePath("start");
        fk = dir.filePath("fk");
        ASSERT_TRUE(QDir().mkpath(start));
        // The tests remove, damage or restore the file at this path; the first test reads it back
        // as 32 bytes.
        keyPath = passwordKeyPath();
        // START's settings: every path filled, the SFTP server and password set.
        TfrmKVR first(clock, start);
        control<QLineEdit>(first, "edtFTP")->setText("kvr.example.pl");
        control<QLineEdit>(first, "edtFK")->setText(fk);
        control<QLineEdit>(first, "edtArchFK")->setText(dir.filePath("fk-archiwum"));
        control<QLineEdit>(first, "edtPlace")->setText(dir.filePath("place"));
        control<QLineEdit>(first, "edtPlaceArch")->setText(dir.filePath("place-archiwum"));
        control<QLineEdit>(first, "edtNumerJedn")->setText("1234567");
        control<QLineEdit>(first, "edtHaslo1")->setText("tajne");
        control<QLineEdit>(first, "edtHaslo2")->setText("tajne");
        // Every test reads this file back; a failed save here would leave them nothing to compare.
        ASSERT_TRUE(first.saveSettings());
    }

    // Opens a second window on the same START, shown and active, and handles pending events, so
    // start-up work such as the missing-key warning has run before the caller looks.
    std::unique_ptr<TfrmKVR> open()
    {
        auto w = std::make_unique<TfrmKVR>(clock, start);
        EXPECT_TRUE(showActive(*w));
        QCoreApplication::processEvents();
        return w;
    }

    QString iniPath() const { return QDir(start).filePath("config_kvr.ini"); }
    // Raw bytes, so CRLF endings and stored password values are compared exactly as on disk.
    QByteArray settingsFile() const { return readFileBytes(iniPath()); }

    // An edit on the settings page, confirmed with the button.
    void editAndConfirm(TfrmKVR& w, const QString& year)
    {
        // edtRok lives on the settings page, so that page is selected before the year is typed.
        control<QTreeWidget>(w, "treeKVR")->setCurrentItem(node(w, "Ustawienia"));
        control<QLineEdit>(w, "edtRok")->setText(year);
        // An ASSERT in a void helper returns only from the helper; the calling test goes on.
        ASSERT_TRUE(control<QPushButton>(w, "btnZatwierdz")->isEnabled());
        control<QPushButton>(w, "btnZatwierdz")->click();
    }

    QTemporaryDir dir;
    QString start;
    QString fk;
    QString keyPath;
    // A fixed time keeps whatever the window stamps with the clock the same on every run.
    FixedClock clock{QDateTime(QDate(2010, 8, 16), QTime(9, 5, 7))};
};

// The key file goes (a new home directory, a restored backup): the stored
// passwords are not used, the user is told once, and saves keep their lines
// for the key to open again once restored.
TEST_F(SettingsSafetyTest, PasswordsThatDoNotUnprotectAreToldAtStartUpAndKeptBySaves)
{
    // Kept in memory so the same key can be written back at the end.
    const QByteArray key = readFileBytes(keyPath);
    ASSERT_EQ(key.size(), 32);
    const QByteArray before = settingsFile();
    // Both password lines are captured verbatim; a later save must keep them byte for byte.
    const QByteArray sftpLine = lineOf(before, "sHASLO");
    const QByteArray fkLine = lineOf(before, "sFK_HASLO");
    // The SFTP password is stored behind the protection marker, not in plain text.
    ASSERT_TRUE(sftpLine.startsWith("sHASLO^" + protectedValueMarker().toLatin1())) << sftpLine.toStdString();
    ASSERT_TRUE(QFile::remove(keyPath));

    // The recorder exists before the window opens, so the start-up warning is caught.
    MessageBoxRecorder boxes;
    auto w = open();
    // Exactly one box covers both passwords; it is not one box per password.
    ASSERT_EQ(boxes.shown.size(), 1u);
    const MessageBox::Shown& warning = boxes.shown[0];
    EXPECT_EQ(warning.title, "Ostrzeżenie");
    EXPECT_EQ(warning.icon, MessageIcon::Warning);
    EXPECT_TRUE(warning.text.contains("brak pliku klucza ochrony haseł " + QDir::toNativeSeparators(keyPath)))
        << warning.text.toStdString();
    EXPECT_TRUE(warning.text.contains("hasło serwera SFTP")) << warning.text.toStdString();
    EXPECT_TRUE(warning.text.contains("hasło bazy danych FK")) << warning.text.toStdString();
    EXPECT_TRUE(warning.text.contains("Wprowadź hasło ponownie")) << warning.text.toStdString();
    EXPECT_EQ(control<QLineEdit>(*w, "edtHaslo1")->text(), "");
    EXPECT_EQ(control<QLineEdit>(*w, "edtHaslo2")->text(), "");
    EXPECT_EQ(control<QLineEdit>(*w, "edtHasloFK")->text(), "");
    // Confirm is disabled because opening the window leaves no edit pending.
    EXPECT_FALSE(control<QPushButton>(*w, "btnZatwierdz")->isEnabled());

    editAndConfirm(*w, "2011");
    // The save after the edit must not repeat the start-up warning.
    EXPECT_EQ(boxes.shown.size(), 1u) << "told once";

    // A feed that would send with it stops and says why; nothing is built.
    control<QCheckBox>(*w, "chbFTP")->click();
    ASSERT_TRUE(w->sendingEnabled());
    // The feed is run directly, with sending switched on just before.
    w->actZasilFKExecute();
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].title, "Błąd!");
    EXPECT_TRUE(boxes.shown[1].text.contains("hasło serwera SFTP")) << boxes.shown[1].text.toStdString();
    // The missing FK password does not block this feed, so only the SFTP password is named.
    EXPECT_FALSE(boxes.shown[1].text.contains("hasło bazy danych FK"))
        << "the DOS edition needs no FK password";
    EXPECT_TRUE(QDir(start).entryList({"*.zip", "*.sem"}, QDir::Files).isEmpty());
    // Sending is switched back off before the file is read.
    control<QCheckBox>(*w, "chbFTP")->click();
    const QByteArray after = settingsFile();
    EXPECT_TRUE(after.contains("\r\nsROK^2011^edtRok\r\n"));
    EXPECT_EQ(lineOf(after, "sHASLO"), sftpLine);
    EXPECT_EQ(lineOf(after, "sFK_HASLO"), fkLine);
    EXPECT_FALSE(QFileInfo::exists(keyPath)) << "no key was made for values kept as they were";
    // The window is destroyed before the key returns, so the next window reads the settings
    // afresh.
    w.reset();

    // The key restored: the passwords are back.
    writeFileBytes(keyPath, key);
    MessageBoxRecorder quiet;
    auto again = open();
    EXPECT_TRUE(quiet.shown.empty());
    EXPECT_EQ(control<QLineEdit>(*again, "edtHaslo1")->text(), "tajne");
    // The FK password comes back too, although SetUp never typed one.
    EXPECT_EQ(control<QLineEdit>(*again, "edtHasloFK")->text(), "masterkey");
}

// Every failed save is said, with the file and the reason, and the edit
// stays pending.
TEST_F(SettingsSafetyTest, AFailedSaveIsSaidAndTheConfirmButtonStaysEnabled)
{
    // The current file-size limit is kept so the second case can restore it.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    // make breaks the save after the window opens, undo repairs it, and reason is the expected
    // start of the error text.
    struct Case {
        const char* what;
        std::function<void(TfrmKVR&)> make;
        std::function<void()> undo;
        QString reason;
    };
    const QString shownPath = QDir::toNativeSeparators(iniPath());
    const std::vector<Case> cases = {
        {"a directory stands where the file should be",
         [&](TfrmKVR&) {
             QFile::remove(iniPath());
             // A directory at the ini path makes opening it as a file fail.
             ASSERT_TRUE(QDir().mkdir(iniPath()));
         },
         [&] { QDir().rmdir(iniPath()); },
         "Nie można zapisać pliku ustawień " + shownPath + ": w miejscu pliku jest katalog."},
        {"the disk takes 100 bytes of a file",
         [&](TfrmKVR&) {
             rlimit small = limit;
             small.rlim_cur = 100;
             // With RLIMIT_FSIZE at 100 bytes, a write past that size fails with EFBIG. The signal
             // it also raises is ignored below, so the test process survives.
             ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
         },
         [&] { ::setrlimit(RLIMIT_FSIZE, &limit); }, "Nie można zapisać pliku ustawień " + shownPath + ": "},
        {"a new password and a damaged key",
         [&](TfrmKVR& w) {
             // The key file is overwritten with 10 bytes. A new password must then be protected
             // with a key that cannot be read.
             writeFileBytes(keyPath, "uszkodzony");
             control<QLineEdit>(w, "edtHaslo1")->setText("nowe");
             control<QLineEdit>(w, "edtHaslo2")->setText("nowe");
         },
         [&] { QFile::remove(keyPath); },
         "Nie można zapisać pliku ustawień " + shownPath + ":\nPlik klucza ochrony haseł " +
             QDir::toNativeSeparators(keyPath) + " jest uszkodzony lub nieczytelny."},
    };
    // Each case starts from this copy; the first case deletes the file.
    const QByteArray original = settingsFile();
    // SIGXFSZ would otherwise end the process when the size limit is exceeded.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFileBytes(iniPath(), original);
        auto w = open();
        control<QTreeWidget>(*w, "treeKVR")->setCurrentItem(node(*w, "Ustawienia"));
        control<QCheckBox>(*w, "chbFTP")->click();  // the SFTP fields can take the password
        c.make(*w);
        // Created after the window opens, so only the box from the save is counted.
        MessageBoxRecorder boxes;
        editAndConfirm(*w, "2012");
        // Undo runs before any ASSERT can leave the test, so no directory, limit or broken key
        // outlives a failing case.
        c.undo();
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].title, "Błąd");
        EXPECT_EQ(boxes.shown[0].icon, MessageIcon::Error);
        EXPECT_TRUE(boxes.shown[0].text.startsWith(c.reason)) << boxes.shown[0].text.toStdString();
        // At least 40 characters past the path, so a real reason follows the prefix, as in the
        // second case's bare ": ".
        EXPECT_GT(boxes.shown[0].text.size(), shownPath.size() + 40) << "the reason is given";
        EXPECT_TRUE(control<QPushButton>(*w, "btnZatwierdz")->isEnabled());
        // The failed save must not have written the new year.
        EXPECT_FALSE(readFileBytes(iniPath()).contains("sROK^2012"));
    }
    std::signal(SIGXFSZ, oldHandler);
}

// First start where no key can be made: the file is written all the same,
// its password lines empty, and the window says why.
TEST_F(SettingsSafetyTest, FirstStartWithoutAKeyWritesTheFileAndSaysWhy)
{
    // The old value is restored once the window is gone, before the assertions.
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    writeFileBytes(dir.filePath("plik"), "to nie katalog");
    // The config home lies beneath a plain file, so no directory can be created there and no key
    // can be made.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("plik/config")));
    const QString fresh = dir.filePath("nowy");
    ASSERT_TRUE(QDir().mkpath(fresh));
    MessageBoxRecorder boxes;
    {
        // A START with no config_kvr.ini, so this window writes it on first start.
        TfrmKVR w(clock, fresh);
        EXPECT_TRUE(showActive(w));
        QCoreApplication::processEvents();
        EXPECT_EQ(control<QLineEdit>(w, "edtUzytkownik")->text(), "userKVR");
        EXPECT_EQ(control<QLineEdit>(w, "edtHasloFK")->text(), "");
    }
    qputenv("XDG_CONFIG_HOME", previous);
    const QByteArray file = readFileBytes(QDir(fresh).filePath("config_kvr.ini"));
    // The whole file is 27 CRLF-terminated lines.
    EXPECT_EQ(file.count("\r\n"), 27);
    // The FK password line carries an empty value between its carets.
    EXPECT_TRUE(file.contains("\r\nsFK_HASLO^^edtHasloFK\r\n"));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(boxes.shown[0].text.contains("utworzono z pustymi hasłami"))
        << boxes.shown[0].text.toStdString();
    EXPECT_TRUE(boxes.shown[0].text.contains("Nie można utworzyć klucza ochrony haseł"))
        << boxes.shown[0].text.toStdString();
}

// A character Windows-1250 has no byte for would come back from the file as
// "?": typed, it is refused with a word; chosen, the directory is refused.
TEST_F(SettingsSafetyTest, CharactersTheFileCannotHoldAreRefusedWithAMessage)
{
    auto w = open();
    // edtFK is on the Fin-księg page.
    control<QTreeWidget>(*w, "treeKVR")->setCurrentItem(node(*w, "Fin-księg"));
    const QString before = control<QLineEdit>(*w, "edtFK")->text();
    focusOn(control<QLineEdit>(*w, "edtFK"));
    // The cursor is moved to the end, so an accepted character would be appended.
    control<QLineEdit>(*w, "edtFK")->end(false);
    // The key event carries only text, with no key code; that is what the line edit inserts.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("ж"));
    QApplication::sendEvent(control<QLineEdit>(*w, "edtFK"), &press);
    EXPECT_EQ(control<QLineEdit>(*w, "edtFK")->text(), before);
    EXPECT_EQ(control<QLabel>(*w, "stbKVRPanel0")->text(),
              "Znaku „ж” nie można zapisać w pliku ustawień (Windows-1250).");
    // A refused key leaves no edit pending.
    EXPECT_FALSE(control<QPushButton>(*w, "btnZatwierdz")->isEnabled());

    // A caret is refused even though Windows-1250 has it: it separates the fields of a settings
    // line, as in "sROK^2011^edtRok".
    QKeyEvent caret(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("^"));
    QApplication::sendEvent(control<QLineEdit>(*w, "edtFK"), &caret);
    EXPECT_EQ(control<QLineEdit>(*w, "edtFK")->text(), before);
    EXPECT_TRUE(control<QLabel>(*w, "stbKVRPanel0")->text().contains("„^”"))
        << control<QLabel>(*w, "stbKVRPanel0")->text().toStdString();

    // ł has a Windows-1250 byte, so it is accepted and appended.
    QKeyEvent letter(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("ł"));
    QApplication::sendEvent(control<QLineEdit>(*w, "edtFK"), &letter);
    EXPECT_EQ(control<QLineEdit>(*w, "edtFK")->text(), before + "ł");
    control<QLineEdit>(*w, "edtFK")->setText(before);

    // The chooser: a directory on a UTF-8 file system whose name has no
    // Windows-1250 bytes.
    const QString chosen = dir.filePath("ана/fk");
    ASSERT_TRUE(QDir().mkpath(chosen));
    DirectoryChooserStub chooser;
    // The stub hands back this path when the chooser is opened.
    chooser.answers.push_back(chosen);
    MessageBoxRecorder boxes;
    // A refused choice must leave the pending state as it found it.
    const bool pendingBefore = control<QPushButton>(*w, "btnZatwierdz")->isEnabled();
    control<QPushButton>(*w, "btnFK")->click();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, "Błąd!");
    EXPECT_TRUE(boxes.shown[0].text.contains(QDir::toNativeSeparators(chosen)))
        << boxes.shown[0].text.toStdString();
    // The message names the first character that cannot be stored, here „а”.
    EXPECT_TRUE(boxes.shown[0].text.contains("„а”")) << boxes.shown[0].text.toStdString();
    EXPECT_EQ(control<QLineEdit>(*w, "edtFK")->text(), before);
    EXPECT_EQ(control<QPushButton>(*w, "btnZatwierdz")->isEnabled(), pendingBefore);
}

// The account map into a START where MapKont.csv cannot be written: the
// error, and no viewer.
TEST_F(SettingsSafetyTest, AnAccountMapThatCannotBeWrittenShowsTheErrorAndNoViewer)
{
    // FK data is written so the account map has something to read.
    writeSmallDosFk(fk);
    // A directory named MapKont.csv stops the file from being created.
    ASSERT_TRUE(QDir(start).mkdir("MapKont.csv"));
    auto w = open();
    control<QLineEdit>(*w, "edtGenOper")->setText("Operator");

    MessageBoxRecorder boxes;
    // An empty result means no modal window opened during the click.
    EXPECT_EQ(modalShownDuring([&] { control<QPushButton>(*w, "btnGenKont")->click(); }), "") << "no viewer";
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(boxes.shown[0].text.startsWith("Error  in iFKGenKont(...)\n\nNie można utworzyć pliku " +
                                               QDir::toNativeSeparators(QDir(start).filePath("MapKont.csv"))))
        << boxes.shown[0].text.toStdString();
    EXPECT_EQ(boxes.shown[0].title, "Błąd");
}

}  // namespace
