// Outside programs kept in START and the files around them: a program that
// someone else could have put or changed is not run; the transfer script a
// killed run left is removed at start-up (only the user's own, dead file);
// the archive move says where each file is when it cannot undo itself; the
// client's notice of a newly trusted server key reaches the person.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <optional>

#include "DbfWriter.h"
#include "PackageFixture.h"
#include "TestSupport.h"
#include "package/BuildPackage.h"
#include "package/SendPackage.h"
#include "platform/Error.h"

void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

const QString kId = QStringLiteral("1234567F10EF20100816090507000000");
const QStringList kPackageFiles{kId + QStringLiteral(".zip"), kId + QStringLiteral(".md5"),
                                kId + QStringLiteral(".sem")};
const QString kSuccess =
    QStringLiteral("Pomyślnie zakończono wysyłanie danych o identyfikatorze ") + kId + QLatin1Char('.');
constexpr uid_t kOtherUid = 4242;

void setMode(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

// A shell script as an outside program: it leaves START/ran behind, then
// runs the given tail.
void writeProgram(const QString& path, const QByteArray& tail)
{
    writeFileBytes(path, "#!/bin/sh\ntouch \"$PWD/ran\"\n" + tail + "\n");
    setMode(path, 0755);
}

std::optional<QString> send(const PackageRequest& request, Feedback& feedback)
{
    return sendPackageFailure(request, kId, feedback);
}

// START holds a package and the two client files (a stand-in that succeeds).
class StartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_start = m_dir.filePath(QStringLiteral("start"));
        ASSERT_TRUE(QDir().mkpath(m_start));
        setMode(m_start, 0755);
        // A whole package: only such a one is ever handed to the client.
        ASSERT_TRUE(makePackageFiles(m_start, kId, {{QStringLiteral("EFSTK2010-07-01.csv"),
                                                     statementText(QStringLiteral("STK"), 1)}}));
        m_request.exportSettings.startDir = m_start;
        m_request.send = true;
        m_request.sftp = {QStringLiteral("kvr"), QStringLiteral("tajne"), QStringLiteral("127.0.0.1"),
                          QStringLiteral("22"), QStringLiteral("kvr")};
    }

    QString start(const QString& name) const { return QDir(m_start).filePath(name); }

    void installClient(const QByteArray& tail = "exit 0")
    {
        writeProgram(start(QStringLiteral("WinSCP3.com")), tail);
        writeFileBytes(start(QStringLiteral("WinSCP3.exe")), "MZ");
        setMode(start(QStringLiteral("WinSCP3.exe")), 0644);
    }

    QTemporaryDir m_dir;
    QString m_start;
    PackageRequest m_request;
};

// ---- programs in START that are not safe to run ----------------------------------

struct UnsafeCase {
    const char* name;
    const char* program;  // the file in START the case is about
    // Spoils (or not) the program's file or START; false: the case needs root.
    bool (*prepare)(const QString& start, const QString& program);
    const char* problem;  // part of the refusal; empty: the program runs
};

bool chmodTo(const QString& path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

bool giveAway(const QString& path)
{
    return ::geteuid() == 0 && ::chown(QFile::encodeName(path).constData(), kOtherUid, kOtherUid) == 0;
}

const UnsafeCase kUnsafeCases[] = {
    {"OwnFileInOwnStart", "7z", [](const QString&, const QString&) { return true; }, ""},
    {"GroupWritable", "7z", [](const QString&, const QString& p) { return chmodTo(p, 0775); },
     "mogą go zmieniać inni użytkownicy (prawo zapisu dla grupy lub pozostałych)"},
    {"OthersWritable", "7z", [](const QString&, const QString& p) { return chmodTo(p, 0757); },
     "prawo zapisu dla grupy lub pozostałych"},
    {"OwnedByAnotherUser", "7z", [](const QString&, const QString& p) { return giveAway(p); },
     "jego właścicielem jest inny użytkownik (UID 4242)"},
    {"SymbolicLink", "7z",
     [](const QString&, const QString& p) {
         return QFile::remove(p) && QFile::link(QStandardPaths::findExecutable(QStringLiteral("7z")), p);
     },
     "to dowiązanie symboliczne, a nie zwykły plik"},
    {"StartWritableByAll", "7z", [](const QString& s, const QString&) { return chmodTo(s, 0777); },
     "mogą zapisywać wszyscy użytkownicy (prawo zapisu dla pozostałych)"},
    {"StartSharedWithStickyBit", "7z", [](const QString& s, const QString&) { return chmodTo(s, 01777); },
     "(prawo zapisu dla pozostałych, także z bitem sticky)"},
    // A directory shared by the office's group is the group's to keep.
    {"StartWritableByGroup", "7z", [](const QString& s, const QString&) { return chmodTo(s, 0775); }, ""},
    {"ClientOwnFile", "WinSCP3.com", [](const QString&, const QString&) { return true; }, ""},
    {"ClientOwnedByAnotherUser", "WinSCP3.com", [](const QString&, const QString& p) { return giveAway(p); },
     "jego właścicielem jest inny użytkownik (UID 4242)"},
    {"ClientGroupWritable", "WinSCP3.com", [](const QString&, const QString& p) { return chmodTo(p, 0775); },
     "prawo zapisu dla grupy lub pozostałych"},
    {"ClientSecondFileWritableByAll", "WinSCP3.exe",
     [](const QString&, const QString& p) { return chmodTo(p, 0666); },
     "prawo zapisu dla grupy lub pozostałych"},
    {"ClientInStartWritableByAll", "WinSCP3.com",
     [](const QString& s, const QString&) { return chmodTo(s, 0777); }, "mogą zapisywać wszyscy użytkownicy"},
};

class UnsafeProgramTest : public StartTest, public ::testing::WithParamInterface<UnsafeCase> {};

TEST_P(UnsafeProgramTest, RunsOnlyAProgramNobodyElseCouldHavePutOrChanged)
{
    const UnsafeCase& c = GetParam();
    const QString program = start(QString::fromLatin1(c.program));
    const bool archiver = program.endsWith(QStringLiteral("/7z"));
    if (archiver) {
        // The stand-in archiver hands over to the real one.
        const QByteArray real = QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("7z")));
        ASSERT_FALSE(real.isEmpty());
        writeProgram(program, "exec '" + real + "' \"$@\"");
        for (const QString& name : kPackageFiles)
            QFile::remove(start(name));
        writeSmallDosFk(m_dir.filePath(QStringLiteral("fk")));
        ExportSettings& e = m_request.exportSettings;
        e.year = QStringLiteral("2010");
        e.listWyd = QStringLiteral("1300,");
        e.listDoch = QStringLiteral("1301,");
        e.listPlan = QStringLiteral("998,");
        e.listZan = QStringLiteral("998,");
        e.partNumber = QStringLiteral("85");
        e.fkDirectory = m_dir.filePath(QStringLiteral("fk"));
        e.charStandard = 2;
        m_request.unitNumber = QStringLiteral("1234567");
        m_request.version = QStringLiteral("10");
        m_request.period = 7;
        m_request.dispatchDate = QDate(2010, 8, 16);
        m_request.withPlan = true;
        m_request.withBalances = true;
        m_request.send = false;
    } else {
        installClient();
    }
    if (!c.prepare(m_start, program))
        GTEST_SKIP() << "this case needs root (chown) or a working chmod";

    RecordingFeedback feedback;
    QString refusal;
    if (archiver) {
        const FixedClock clock{QDateTime(QDate(2010, 8, 16), QTime(9, 5, 7))};
        const bool built = buildPackage(m_request, feedback, clock, nullptr);
        ASSERT_FALSE(feedback.messages.empty());
        if (!built) {
            EXPECT_EQ(feedback.messages.back().title, QStringLiteral("Błąd KVR."));
            refusal = feedback.messages.back().text;
        }
    } else {
        refusal = send(m_request, feedback).value_or(QString());
    }
    const bool ran = QFileInfo::exists(start(QStringLiteral("ran")));
    setMode(m_start, 0755);  // what the cases did to START must not outlive them

    if (*c.problem == '\0') {
        EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
        EXPECT_TRUE(ran);
        return;
    }
    EXPECT_FALSE(ran) << "the program was run";
    EXPECT_TRUE(refusal.startsWith(QStringLiteral("Nie uruchomiono programu ") +
                                   QDir::toNativeSeparators(program) +
                                   QStringLiteral(", bo nie jest to bezpieczne: ")))
        << refusal.toStdString();
    EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.problem))) << refusal.toStdString();
    EXPECT_FALSE(QFileInfo::exists(start(QStringLiteral("ssh.txt"))));
    if (archiver)
        EXPECT_FALSE(QFileInfo::exists(start(kId + QStringLiteral(".zip"))));
    else
        for (const QString& name : kPackageFiles)
            EXPECT_TRUE(QFileInfo(start(name)).isFile()) << name.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, UnsafeProgramTest, ::testing::ValuesIn(kUnsafeCases),
                         [](const ::testing::TestParamInfo<UnsafeCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- the transfer script a killed run left behind ------------------------------------

struct LeftoverCase {
    const char* name;
    bool (*prepare)(const QString& script, const QString& dir);
    bool removed;
};

const LeftoverCase kLeftoverCases[] = {
    {"OwnFile",
     [](const QString& s, const QString&) {
         writeFileBytes(s, "open sftp://kvr:tajne@serwer:22\r\n");
         return chmodTo(s, 0600);
     },
     true},
    {"NoFile", [](const QString&, const QString&) { return true; }, false},
    {"SymbolicLink",
     [](const QString& s, const QString& d) {
         writeFileBytes(d + QStringLiteral("/cel"), "nie usuwać");
         return QFile::link(d + QStringLiteral("/cel"), s);
     },
     false},
    {"AnotherUsersFile",
     [](const QString& s, const QString&) {
         writeFileBytes(s, "open sftp://inny:haslo@serwer:22\r\n");
         return giveAway(s);
     },
     false},
    {"Directory", [](const QString& s, const QString&) { return QDir().mkdir(s); }, false},
};

class LeftoverScriptTest : public StartTest, public ::testing::WithParamInterface<LeftoverCase> {};

TEST_P(LeftoverScriptTest, OnlyTheUsersOwnRegularFileIsRemoved)
{
    const LeftoverCase& c = GetParam();
    const QString script = start(QStringLiteral("ssh.txt"));
    if (!c.prepare(script, m_dir.path()))
        GTEST_SKIP() << "this case needs root (chown)";

    EXPECT_EQ(removeLeftoverScript(m_start), c.removed);

    struct stat st {};
    const bool present = ::lstat(QFile::encodeName(script).constData(), &st) == 0;
    EXPECT_EQ(present, !c.removed && std::string(c.name) != "NoFile");
    EXPECT_EQ(readFileBytes(m_dir.filePath(QStringLiteral("cel"))),
              std::string(c.name) == "SymbolicLink" ? QByteArray("nie usuwać") : QByteArray());
}

INSTANTIATE_TEST_SUITE_P(Cases, LeftoverScriptTest, ::testing::ValuesIn(kLeftoverCases),
                         [](const ::testing::TestParamInfo<LeftoverCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(StartTest, TheScriptOfARunStillSendingIsLeftAlone)
{
    // The stand-in client tries the start-up removal of a second program
    // while the first still sends: the script must survive it.
    installClient(
        "s=\"${1#/script=}\"\n"
        "cp \"$s\" \"$PWD/seen-before\"\n"
        "\"$TARVIN_REMOVE_LEFTOVER\" \"$PWD\" || true\n"
        "cp \"$s\" \"$PWD/seen-after\"\n");
    const QString remover = QStringLiteral(TARVIN_TARVIN_PATH);
    // `tarvin packages` may not exist; any batch invocation removes a leftover
    // script at start-up, so an unknown command does.
    const QString wrapper = m_dir.filePath(QStringLiteral("remover"));
    writeFileBytes(wrapper,
                   "#!/bin/sh\ncd \"$1\" && exec '" + QFile::encodeName(remover) + "' nieznane-polecenie\n");
    setMode(wrapper, 0755);
    qputenv("TARVIN_REMOVE_LEFTOVER", QFile::encodeName(wrapper));
    RecordingFeedback feedback;

    const std::optional<QString> error = send(m_request, feedback);
    qunsetenv("TARVIN_REMOVE_LEFTOVER");

    ASSERT_FALSE(error) << error->toStdString();
    EXPECT_FALSE(readFileBytes(start(QStringLiteral("seen-before"))).isEmpty());
    EXPECT_EQ(readFileBytes(start(QStringLiteral("seen-after"))),
              readFileBytes(start(QStringLiteral("seen-before"))));
    EXPECT_FALSE(QFileInfo::exists(start(QStringLiteral("ssh.txt"))));
}

// ---- the client's notice of a server key trusted for the first time --------------------

TEST_F(StartTest, TheFirstUseOfAServerKeyIsToldInTheDetailsOfTheSuccess)
{
    const QByteArray notice =
        "Pierwsze połączenie z serwerem 127.0.0.1:22: zapisano klucz SHA256:"
        "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG w pliku /home/kvr/.config/tarvin/known_hosts.";
    installClient("echo 'Połączono.'\necho '" + notice + "'\necho 'EF.zip 120'\nexit 0");
    m_request.archiveDir = QStringLiteral("archiwum");
    RecordingFeedback feedback;

    const std::optional<QString> error = send(m_request, feedback);

    ASSERT_FALSE(error) << error->toStdString();
    ASSERT_EQ(feedback.messages.size(), 1u);
    EXPECT_EQ(feedback.messages[0].title, QStringLiteral("Sukces."));
    EXPECT_EQ(feedback.messages[0].text, kSuccess);
    EXPECT_EQ(feedback.messages[0].icon, MessageIcon::Information);
    EXPECT_TRUE(feedback.messages[0].details.endsWith(QLatin1Char('\n') + QString::fromUtf8(notice)))
        << feedback.messages[0].details.toStdString();
}

TEST_F(StartTest, AKnownServerGetsTheSuccessTextAlone)
{
    installClient("echo 'Połączono.'\nexit 0");
    m_request.archiveDir = QStringLiteral("archiwum");
    RecordingFeedback feedback;

    ASSERT_FALSE(send(m_request, feedback));
    ASSERT_EQ(feedback.messages.size(), 1u);
    EXPECT_EQ(feedback.messages[0].text, kSuccess);
}

// ---- the archive move, when it cannot undo itself ---------------------------------------

// Sets or clears an inode flag (immutable, append-only) as chattr does.
bool setInodeFlag(const QString& path, int flag, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | flag) : (flags & ~flag);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

TEST_F(StartTest, AFailedMoveNamesWhereEachFileIsWhenOneCannotBePutBack)
{
    // The archive takes new files but gives none back (append-only), and
    // the semaphore file cannot be moved (immutable): the archive file and
    // the digest go in, the semaphore file stays, and neither of the two
    // can return to START.
    installClient();
    const QString archive = m_dir.filePath(QStringLiteral("archiwum"));
    ASSERT_TRUE(QDir().mkpath(archive));
    m_request.archiveDir = archive;
    const QString semaphore = start(kId + QStringLiteral(".sem"));
    if (!setInodeFlag(archive, FS_APPEND_FL, true))
        GTEST_SKIP() << "the file system or the user cannot set append-only directories";
    const bool immutable = setInodeFlag(semaphore, FS_IMMUTABLE_FL, true);
    RecordingFeedback feedback;

    const std::optional<QString> error = immutable ? send(m_request, feedback) : std::nullopt;
    setInodeFlag(semaphore, FS_IMMUTABLE_FL, false);
    setInodeFlag(archive, FS_APPEND_FL, false);
    if (!immutable)
        GTEST_SKIP() << "the file system cannot set immutable files";

    ASSERT_FALSE(error) << error->toStdString();
    ASSERT_EQ(feedback.messages.size(), 2u);
    EXPECT_EQ(feedback.messages[0].text, kSuccess);
    const QString warning = feedback.messages[1].text;
    EXPECT_EQ(feedback.messages[1].title, QStringLiteral("Uwaga"));
    const QString arch = QDir::toNativeSeparators(archive);
    const QString home = QDir::toNativeSeparators(m_start);
    EXPECT_TRUE(warning.startsWith(
        QStringLiteral("Nie udało się przenieść wysłanych plików do katalogu archiwum %1: plik %2.sem: ")
            .arg(arch, kId)))
        << warning.toStdString();
    EXPECT_TRUE(
        warning.endsWith(QStringLiteral("Nie udało się też przenieść z powrotem do katalogu %1 plików "
                                        "%2.zip, %2.md5. Pliki są teraz w różnych katalogach: %2.zip "
                                        "w katalogu %3, %2.md5 w katalogu %3, %2.sem w katalogu %1.")
                             .arg(home, kId, arch)))
        << warning.toStdString();
    EXPECT_FALSE(warning.contains(QStringLiteral("pozostały w katalogu")));
    // And that is where they are.
    EXPECT_TRUE(QFileInfo(QDir(archive).filePath(kId + QStringLiteral(".zip"))).isFile());
    EXPECT_TRUE(QFileInfo(QDir(archive).filePath(kId + QStringLiteral(".md5"))).isFile());
    EXPECT_FALSE(QFileInfo::exists(QDir(archive).filePath(kId + QStringLiteral(".sem"))));
    EXPECT_TRUE(QFileInfo(semaphore).isFile());
    EXPECT_FALSE(QFileInfo::exists(start(kId + QStringLiteral(".zip"))));
}

TEST_F(StartTest, AMovePutBackWholeStillSaysTheFilesStayedInStart)
{
    // Only the semaphore file cannot be moved: the other two come back.
    installClient();
    const QString archive = m_dir.filePath(QStringLiteral("archiwum"));
    m_request.archiveDir = archive;
    const QString semaphore = start(kId + QStringLiteral(".sem"));
    if (!setInodeFlag(semaphore, FS_IMMUTABLE_FL, true))
        GTEST_SKIP() << "the file system or the user cannot set immutable files";
    RecordingFeedback feedback;

    const std::optional<QString> error = send(m_request, feedback);
    setInodeFlag(semaphore, FS_IMMUTABLE_FL, false);

    ASSERT_FALSE(error) << error->toStdString();
    ASSERT_EQ(feedback.messages.size(), 2u);
    EXPECT_TRUE(feedback.messages[1].text.endsWith(
        QStringLiteral("Pliki %1.zip, %1.md5 i %1.sem pozostały w katalogu %2.")
            .arg(kId, QDir::toNativeSeparators(m_start))))
        << feedback.messages[1].text.toStdString();
    for (const QString& name : kPackageFiles) {
        EXPECT_TRUE(QFileInfo(start(name)).isFile()) << name.toStdString();
        EXPECT_FALSE(QFileInfo::exists(QDir(archive).filePath(name))) << name.toStdString();
    }
}

}  // namespace
