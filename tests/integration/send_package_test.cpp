// The transfer step: sendPackage with the real client (tools/winscp3) and a
// real SFTP server on 127.0.0.1, and with small stand-in clients where the
// test must see what the client was given.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <functional>
#include <optional>

#include "DbfWriter.h"
#include "PackageFixture.h"
#include "SftpTestServer.h"
#include "TestSupport.h"
#include "package/SendPackage.h"
#include "platform/Error.h"

namespace {

// The identifier of the package each test makes in START; send() and the expected messages use it.
const QString kId = QStringLiteral("1234567F10EF20100816090507000000");
// Kept in the same order in which m_package stores their bytes, so expectPackageIn can compare
// them by index.
const QStringList kPackageFiles{kId + QStringLiteral(".zip"), kId + QStringLiteral(".md5"),
                                kId + QStringLiteral(".sem")};
// The exact error when either client file is missing from START.
const QString kMissingClient = QStringLiteral(
    "Nie można nawiązać połączenia z programem WinSCP3.(brak pliku WinSCP3.com lub WinSCP3.exe");
const QString kSuccess =
    QStringLiteral("Pomyślnie zakończono wysyłanie danych o identyfikatorze ") + kId + QLatin1Char('.');

// bounded(256) gives a value from 0 to 255 for each byte.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// What sendPackage raised, if anything.
std::optional<QString> send(const PackageRequest& request, Feedback& feedback)
{
    // Always uses kId; tests of other identifiers call sendPackageFailure directly.
    return sendPackageFailure(request, kId, feedback);
}

class SendPackageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_start.isValid());
        ASSERT_TRUE(m_home.isValid());
        // The client's known hosts go to a file in a fresh temporary home, so no key is remembered
        // at first. This is why a successful upload reports a first connection.
        qputenv("TARVIN_KNOWN_HOSTS", m_home.filePath(QStringLiteral("known_hosts")).toLocal8Bit());
        // A real package (only a whole one is ever sent), its statement
        // too random to compress: an archive of more than one write.
        ASSERT_TRUE(makePackageFiles(m_start.path(), kId,
                                     {{QStringLiteral("EFSTK2010-07-01.csv"), randomBytes(70 * 1024)}}));
        // The package bytes are saved before sending, to compare with the uploaded and archived
        // copies and with what stays in START after a failure.
        m_package.clear();
        for (const QString& name : kPackageFiles)
            m_package << readFileBytes(start(name));
        m_request.exportSettings.startDir = m_start.path();
        m_request.send = true;
        // Relative, so it is taken under START, as the expected archive path start("archiwum/FK")
        // shows.
        m_request.archiveDir = QStringLiteral("archiwum/FK");
        // The fields are user, password, host, port and remote directory; startServer replaces
        // this port.
        m_request.sftp = {QStringLiteral("kvr"), QStringLiteral("tajne"), QStringLiteral("127.0.0.1"),
                          QStringLiteral("22"), QStringLiteral("upload")};
    }

    // The variable is cleared so it does not reach other tests in the same process.
    void TearDown() override { qunsetenv("TARVIN_KNOWN_HOSTS"); }

    QString start(const QString& name) const { return m_start.filePath(name); }

    void installRealClient()
    {
        // The same client program is copied under both names, since sending needs both files
        // present.
        for (const QString& name : {QStringLiteral("WinSCP3.com"), QStringLiteral("WinSCP3.exe")})
            ASSERT_TRUE(QFile::copy(winscp3ClientPath(), start(name)));
    }

    // A stand-in client: a shell script that keeps a copy of what it was
    // given in the record directory, then runs the given tail.
    void installRecordingClient(const QString& tail = QStringLiteral("exit 0"))
    {
        ASSERT_TRUE(m_record.isValid());
        // The script records the argument count and the arguments, its working directory, a copy
        // of the file named after /script= and that file's permission bits in octal, all before
        // the tail runs. sendPackage deletes the script afterwards, so the copy must be made while
        // the client runs.
        const QString script = QStringLiteral(
                                   "#!/bin/sh\n"
                                   "rec='%1'\n"
                                   "printf '%s\\n' \"$#\" \"$@\" > \"$rec/args\"\n"
                                   "pwd > \"$rec/cwd\"\n"
                                   "s=\"${1#/script=}\"\n"
                                   "cp \"$s\" \"$rec/script\"\n"
                                   "stat -c %a \"$s\" > \"$rec/mode\"\n"
                                   "%2\n")
                                   .arg(m_record.path(), tail);
        writeFileBytes(start(QStringLiteral("WinSCP3.com")), script.toUtf8());
        // Read, write and execute for the owner only; AClientThatCannotBeStartedEndsTheRun removes
        // the execute bit from this.
        QFile::setPermissions(start(QStringLiteral("WinSCP3.com")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The .exe only has to exist; the records show the .com is the one started.
        writeFileBytes(start(QStringLiteral("WinSCP3.exe")), "MZ");
    }

    void startServer(SftpTestServer::Options options = {})
    {
        // The server starts with the given options, and a failed start stops the test with the
        // server's own error text.
        m_server = std::make_unique<SftpTestServer>(std::move(options));
        ASSERT_TRUE(m_server->start()) << m_server->errorText().toStdString();
        // The remote directory named in SetUp's settings must exist in the server's root.
        ASSERT_TRUE(QDir(m_server->rootDir()).mkdir(QStringLiteral("upload")));
        // The credentials and the real port come from the server, so the request matches whichever
        // port it got.
        m_request.sftp.user = m_server->options().user;
        m_request.sftp.password = m_server->options().password;
        m_request.sftp.port = QString::number(m_server->port());
    }

    // A path in the server's local root directory, where uploaded files land.
    QString remote(const QString& path) const { return QDir(m_server->rootDir()).filePath(path); }

    void expectPackageIn(const QString& directory) const
    {
        // Checks that each package file exists in the directory and equals, byte for byte, the
        // bytes saved before sending.
        for (qsizetype i = 0; i < kPackageFiles.size(); ++i) {
            const QString path = QDir(directory).filePath(kPackageFiles[i]);
            EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
            EXPECT_EQ(readFileBytes(path), m_package[i]) << path.toStdString();
        }
    }

    void expectNoPackageIn(const QString& directory) const
    {
        for (const QString& name : kPackageFiles)
            EXPECT_FALSE(QFileInfo::exists(QDir(directory).filePath(name))) << name.toStdString();
    }

    QTemporaryDir m_start;
    QTemporaryDir m_home;
    QTemporaryDir m_record;
    QList<QByteArray> m_package;
    PackageRequest m_request;
    std::unique_ptr<SftpTestServer> m_server;
};

TEST_F(SendPackageTest, UploadsThePackageThenMovesItIntoTheArchive)
{
    installRealClient();
    startServer();
    RecordingFeedback feedback;

    const std::optional<QString> error = send(m_request, feedback);

    // The streamed text is only built when the assertion fails, so error is dereferenced only when
    // it holds a value.
    ASSERT_FALSE(error) << error->toStdString();
    expectPackageIn(remote(QStringLiteral("upload")));
    expectPackageIn(start(QStringLiteral("archiwum/FK")));
    // The files end up in the remote directory and in START's archive directory, none stay in
    // START itself, and the script file is removed.
    expectNoPackageIn(m_start.path());
    EXPECT_FALSE(QFileInfo::exists(start(QStringLiteral("ssh.txt"))));
    // A new server: the key the client trusted is in the details, for the
    // person to check with the KVR administrator.
    ASSERT_FALSE(feedback.messages.empty());
    const QString details = feedback.messages[0].details;
    EXPECT_TRUE(details.startsWith(QStringLiteral("Przy pierwszym połączeniu z serwerem zapamiętano jego klucz.")))
        << details.toStdString();
    // The details name host:port and the fingerprint of the test server's shared public host key,
    // the key the client had to accept.
    EXPECT_TRUE(details.contains(QStringLiteral("\nPierwsze połączenie z serwerem 127.0.0.1:%1: zaufano kluczowi %2 ")
                                     .arg(m_server->port())
                                     .arg(SftpTestServer::fingerprintOfPublicKey(readFileBytes(
                                         SftpTestServer::sharedHostKey() + QStringLiteral(".pub"))))))
        << details.toStdString();
    // On the send path progress goes on from 5 to 7 of 7, the archive step reports its status, and
    // the success message comes last.
    EXPECT_EQ(
        feedback.events,
        QStringList({QStringLiteral("progress 7 5"),
                     QStringLiteral("status Przeniesienie do archiwum ") + kId + '.',
                     QStringLiteral("repaint"), QStringLiteral("pause 100"), QStringLiteral("progress 7 6"),
                     QStringLiteral("pause 100"), QStringLiteral("progress 7 7"), QStringLiteral("pause 100"),
                     QStringLiteral("message Sukces.|") + kSuccess}));
    ASSERT_EQ(feedback.messages.size(), 1u);
    // The send's success message has an information icon.
    EXPECT_EQ(feedback.messages[0].icon, MessageIcon::Information);
    // The upload told how far it got; the last word is the whole file.
    ASSERT_FALSE(feedback.transfers.empty());
    // Sizes are shown in thousands of bytes rounded up, (size + 999) / 1000, so 70,001 bytes gives
    // 71, and the final report shows the whole size twice at 100%.
    EXPECT_TRUE(feedback.transfers.contains(
        QStringLiteral("Wysyłanie pliku %1.zip: %2 KB z %2 KB (100%)").arg(kId).arg((m_package[0].size() + 999) / 1000)))
        << feedback.transfers.join(QLatin1Char('\n')).toStdString();
}

TEST_F(SendPackageTest, PasswordWithColonAndAtAndAnEmptyRemoteDirectory)
{
    installRealClient();
    SftpTestServer::Options options;
    options.password = QStringLiteral("p:a@s@ł");
    startServer(options);
    // With no remote directory, the files go to the server's root.
    m_request.sftp.remoteDir.clear();
    RecordingFeedback feedback;

    const std::optional<QString> error = send(m_request, feedback);

    ASSERT_FALSE(error) << error->toStdString();
    expectPackageIn(m_server->rootDir());
    expectPackageIn(start(QStringLiteral("archiwum/FK")));
}

// One upload failure case: spoil changes the request, the server or the known-hosts file after the
// server has started, and the test expects the sentence in the main text and clientText in the
// details.
struct UploadFailure {
    const char* name;
    const char* fault;  // of the server; "" for a sound one
    void (*spoil)(PackageRequest&, SftpTestServer&, const QString& knownHosts);
    const char* sentence;    // what the main text says happened ("%1": host:port)
    const char* clientText;  // part of the client's own message, in the details
};

class SendPackageFailureTest : public SendPackageTest, public ::testing::WithParamInterface<UploadFailure> {};

// The main text says in words what happened and what to do next; the
// client's own lines go into the details.
TEST_P(SendPackageFailureTest, SaysWhatHappenedAndKeepsThePackageForASecondTry)
{
    const UploadFailure& c = GetParam();
    installRealClient();
    SftpTestServer::Options options;
    options.fault = QString::fromUtf8(c.fault);
    startServer(options);
    // Host and port in the form the sentence's %1 shows them.
    const QString server = QStringLiteral("127.0.0.1:%1").arg(m_server->port());
    c.spoil(m_request, *m_server, m_home.filePath(QStringLiteral("known_hosts")));
    // Shortens the client's timeout to 3 s, so the frozen-server case ends quickly and says so in
    // the details.
    qputenv("TARVIN_SFTP_TIMEOUT", "3");
    RecordingFeedback feedback;

    QString text, details;
    // TarvinError is caught here rather than going through send(), because both its text and its
    // details are checked.
    try {
        sendPackage(m_request, kId, feedback);
    } catch (const TarvinError& error) {
        text = error.text();
        details = error.details();
    }
    // Cleared after the catch, so the variable is reset whether or not sendPackage threw a
    // TarvinError.
    qunsetenv("TARVIN_SFTP_TIMEOUT");

    // The main text is three lines: the package that failed, the case's sentence, and the next
    // step naming START and the resend command.
    const QString head = QStringLiteral("Nie udało się wysłać zestawu plików %1.\n").arg(kId) +
                         QString::fromUtf8(c.sentence).arg(server);
    const QString nextStep = QStringLiteral("\nZestaw plików pozostał w katalogu %1. Można go wysłać ponownie "
                                            "przyciskiem „Wyślij ponownie” na stronie „Archiwum” albo poleceniem "
                                            "tarvin send %2.")
                                 .arg(m_start.path(), kId);
    EXPECT_TRUE(text.startsWith(head)) << text.toStdString();
    EXPECT_TRUE(text.endsWith(nextStep)) << text.toStdString();
    // Exactly two line breaks, so neither the sentence nor the client's output adds lines to the
    // main text.
    EXPECT_EQ(text.count(QLatin1Char('\n')), 2) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Connection refused"))) << "English in the main text";
    EXPECT_FALSE(text.contains(QStringLiteral("wierszu"))) << "script jargon in the main text";
    EXPECT_TRUE(details.contains(QString::fromUtf8(c.clientText))) << details.toStdString();
    // The configured password must appear in neither the main text nor the details.
    EXPECT_FALSE((text + details).contains(QStringLiteral("tajne")));
    // A failed upload raises an error and shows no message itself; showing it is left to the
    // caller.
    EXPECT_TRUE(feedback.messages.empty());
    expectPackageIn(m_start.path());
    // No archive directory is made after a failed upload, and the script file is deleted anyway.
    EXPECT_FALSE(QFileInfo::exists(start(QStringLiteral("archiwum"))));
    EXPECT_FALSE(QFileInfo::exists(start(QStringLiteral("ssh.txt"))));
}

// The spoil step for cases where the server's fault alone causes the failure.
void keepServer(PackageRequest&, SftpTestServer&, const QString&) {}

INSTANTIATE_TEST_SUITE_P(
    Cases, SendPackageFailureTest,
    ::testing::Values(
        UploadFailure{"WrongPassword", "",
                      [](PackageRequest& r, SftpTestServer&, const QString&) {
                          r.sftp.password = QStringLiteral("zle");
                      },
                      "Serwer %1 odrzucił logowanie: nieprawidłowa nazwa użytkownika lub hasło. Sprawdź je w "
                      "ustawieniach.",
                      "odrzucił logowanie użytkownika kvr"},
        UploadFailure{"ServerDown", "", [](PackageRequest&, SftpTestServer& s, const QString&) { s.stop(); },
                      "Serwer %1 nie przyjął połączenia: na podanym porcie nic nie nasłuchuje albo serwer jest "
                      "wyłączony. Sprawdź adres i port serwera w ustawieniach.",
                      "Nie udało się połączyć z serwerem 127.0.0.1"},
        UploadFailure{"ServerStopsAnswering", "freeze-after-login", keepServer,
                      "Serwer %1 przestał odpowiadać, więc połączenie przerwano. Sprawdź połączenie z siecią.",
                      "nie odpowiada od 3 s"},
        UploadFailure{"ServerKeyChanged", "",
                      [](PackageRequest&, SftpTestServer& s, const QString& knownHosts) {
                          // Another key remembered for this server.
                          QTemporaryDir dir;
                          // A second, freshly generated host key stands in as another server's
                          // key.
                          const QString key = dir.filePath(QStringLiteral("other"));
                          ASSERT_TRUE(SftpTestServer::generateHostKey(key));
                          writeFileBytes(knownHosts, QStringLiteral("[127.0.0.1]:%1 ").arg(s.port()).toUtf8() +
                                                         readFileBytes(key + QStringLiteral(".pub")));
                      },
                      "Klucz serwera %1 różni się od zapamiętanego, więc połączenie odrzucono: ktoś może "
                      "podszywać się pod serwer. Skontaktuj się z administratorem systemu KVR.",
                      "Zapamiętany odcisk klucza"},
        UploadFailure{"NoRightToWrite", "read-only", keepServer,
                      "Serwer %1 nie pozwolił zapisać plików: brak uprawnień do katalogu na serwerze. Sprawdź "
                      "katalog w ustawieniach albo skontaktuj się z administratorem systemu KVR.",
                      "brak uprawnień"},
        UploadFailure{"RemoteDirectoryMissing", "",
                      [](PackageRequest& r, SftpTestServer&, const QString&) {
                          r.sftp.remoteDir = QStringLiteral("brak/katalogu");
                      },
                      "Na serwerze %1 nie ma katalogu „brak/katalogu” albo nie można do niego wejść. Sprawdź "
                      "katalog na serwerze w ustawieniach.",
                      "Katalog zdalny brak/katalogu nie istnieje"},
        UploadFailure{"AnotherFault", "short-writes", keepServer,
                      // No words of its own for this one: the client's reason, without the script's place.
                      "Wysyłanie na serwer %1 nie powiodło się: Plik "
                      "/upload/1234567F10EF20100816090507000000.zip.filepart na serwerze ma ",
                      "Błąd w wierszu 3 skryptu (polecenie put)"}),
    [](const ::testing::TestParamInfo<UploadFailure>& info) { return std::string(info.param.name); });

TEST_F(SendPackageTest, WritesTheSixLinesOwnerOnlyAndStartsTheClientInStart)
{
    installRecordingClient();
    // An old script file is already there; it must be overwritten and then removed.
    writeFileBytes(start(QStringLiteral("ssh.txt")), "stary skrypt\r\n");
    // The recording client never connects, so any host and port serve here; the remote directory
    // is empty.
    m_request.sftp = {QStringLiteral("kvr"), QStringLiteral("p:a@s@ł"), QStringLiteral("sftp.example.pl"),
                      QStringLiteral("2222"), QString()};
    RecordingFeedback feedback;

    const std::optional<QString> error = send(m_request, feedback);

    ASSERT_FALSE(error) << error->toStdString();
    const QDir record(m_record.path());
    // Six CRLF-ended lines: open with user, password, host and port in one address, CD to the
    // remote directory (empty here, leaving just a space), a put for each package file in zip,
    // md5, sem order, and an ls of the identifier's files. The password's ':' and '@' are written
    // as they are, and its last letter as a single byte, not as UTF-8.
    EXPECT_EQ(readFileBytes(record.filePath(QStringLiteral("script"))),
              QByteArray("open sftp://kvr:p:a@s@\xb3@sftp.example.pl:2222\r\n"
                         "CD \r\n"
                         "put 1234567F10EF20100816090507000000.zip \r\n"
                         "put 1234567F10EF20100816090507000000.md5 \r\n"
                         "put 1234567F10EF20100816090507000000.sem \r\n"
                         "ls 1234567F10EF20100816090507000000.*\r\n"));
    // The script file is readable and writable by its owner only, as it holds the password.
    EXPECT_EQ(readFileBytes(record.filePath(QStringLiteral("mode"))), QByteArray("600\n"));
    // The client gets a single argument: /script= followed by the script's path.
    EXPECT_EQ(readFileBytes(record.filePath(QStringLiteral("args"))),
              QByteArray("1\n/script=") + start(QStringLiteral("ssh.txt")).toLocal8Bit() + '\n');
    // Both sides are canonicalized because the temporary path may pass through symbolic links.
    EXPECT_EQ(
        QFileInfo(QString::fromLocal8Bit(readFileBytes(record.filePath(QStringLiteral("cwd")))).trimmed())
            .canonicalFilePath(),
        QFileInfo(m_start.path()).canonicalFilePath());
    EXPECT_FALSE(QFileInfo::exists(start(QStringLiteral("ssh.txt"))));
}

struct ClientEnd {
    const char* name;
    const char* tail;      // the stand-in client's last line
    const char* expected;  // what the error says after the first line
};

class SendPackageClientEndTest : public SendPackageTest, public ::testing::WithParamInterface<ClientEnd> {};

TEST_P(SendPackageClientEndTest, AClientThatFailsEndsTheRunWithItsOwnText)
{
    const ClientEnd& c = GetParam();
    // The case's tail becomes the client script's last line, run after the recording.
    installRecordingClient(QString::fromUtf8(c.tail));
    RecordingFeedback feedback;

    const std::optional<QString> error = send(m_request, feedback);

    ASSERT_TRUE(error);
    // A client of another make names no kind of failure: its own text is
    // the reason, followed by the next step.
    EXPECT_EQ(*error, QStringLiteral("Nie udało się wysłać zestawu plików ") + kId + QStringLiteral(".\n") +
                          QString::fromUtf8(c.expected) +
                          QStringLiteral("\nZestaw plików pozostał w katalogu %1. Można go wysłać ponownie "
                                         "przyciskiem „Wyślij ponownie” na stronie „Archiwum” albo poleceniem "
                                         "tarvin send %2.")
                              .arg(m_start.path(), kId));
    // The failure shows no message of its own, and START still holds the whole package with the
    // script removed.
    EXPECT_TRUE(feedback.messages.empty());
    expectPackageIn(m_start.path());
    EXPECT_FALSE(QFileInfo::exists(start(QStringLiteral("ssh.txt"))));
}

// Four endings: an error text on stderr is taken as it is, a silent exit names the exit code,
// control characters are shown escaped with CRLF turned into a line break, and a client killed by
// a signal counts as an unexpected end.
INSTANTIATE_TEST_SUITE_P(
    Cases, SendPackageClientEndTest,
    ::testing::Values(
        ClientEnd{"ItsErrorText", "echo 'Połączenie przerwane.' >&2; exit 1", "Połączenie przerwane."},
        ClientEnd{"NoText", "exit 3", "Program WinSCP3.com zakończył pracę z kodem 3."},
        // What the client passes on from the server reaches no terminal raw.
        ClientEnd{"ControlCharactersFromTheServer",
                  "printf 'Serwer odpowiada: \\033[2Jodmowa\\a.\\r\\nDrugi wiersz.\\n' >&2; exit 1",
                  "Serwer odpowiada: \\x1b[2Jodmowa\\x07.\nDrugi wiersz."},
        ClientEnd{"Crash", "kill -KILL $$", "Program WinSCP3.com zakończył działanie nieoczekiwanie."}),
    [](const ::testing::TestParamInfo<ClientEnd>& info) { return std::string(info.param.name); });

TEST_F(SendPackageTest, AClientThatCannotBeStartedEndsTheRun)
{
    installRecordingClient();
    // Without the execute bit the client cannot be started, and the error says so after its first
    // line.
    QFile::setPermissions(start(QStringLiteral("WinSCP3.com")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    RecordingFeedback feedback;

    const std::optional<QString> error = send(m_request, feedback);

    ASSERT_TRUE(error);
    EXPECT_TRUE(error->startsWith(QStringLiteral("Nie udało się wysłać zestawu plików ") + kId +
                                  QStringLiteral(".\nNie udało się uruchomić programu WinSCP3.com")))
        << error->toStdString();
    expectPackageIn(m_start.path());
    EXPECT_FALSE(QFileInfo::exists(start(QStringLiteral("ssh.txt"))));
}

class SendPackageMissingClientTest : public SendPackageTest,
                                     public ::testing::WithParamInterface<const char*> {};

TEST_P(SendPackageMissingClientTest, NeedsBothClientFiles)
{
    // The parameter names the one client file created, or none for ""; in every case at least one
    // file is missing.
    if (const char* present = GetParam(); *present)
        writeFileBytes(start(QString::fromLatin1(present)), "x");
    RecordingFeedback feedback;

    const std::optional<QString> error = send(m_request, feedback);

    ASSERT_TRUE(error);
    EXPECT_EQ(*error, kMissingClient);
    // The check comes before any feedback, so no event is recorded.
    EXPECT_TRUE(feedback.events.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(start(QStringLiteral("ssh.txt"))));
    expectPackageIn(m_start.path());
}

INSTANTIATE_TEST_SUITE_P(Cases, SendPackageMissingClientTest,
                         ::testing::Values("WinSCP3.com", "WinSCP3.exe", ""));

TEST_F(SendPackageTest, AScriptThatCannotBeWrittenEndsTheRunWithoutStartingTheClient)
{
    installRecordingClient();
    // Writing a file inside ssh.txt makes ssh.txt a directory, where the script file cannot be
    // written.
    writeFileBytes(start(QStringLiteral("ssh.txt/zajete")), "x");  // a directory stands in the way
    RecordingFeedback feedback;

    const std::optional<QString> error = send(m_request, feedback);

    ASSERT_TRUE(error);
    EXPECT_TRUE(error->startsWith(QStringLiteral("Nie udało się zapisać skryptu wysyłki ") +
                                  QDir::toNativeSeparators(start(QStringLiteral("ssh.txt")))))
        << error->toStdString();
    // No args record means the client was never started.
    EXPECT_FALSE(QFileInfo::exists(QDir(m_record.path()).filePath(QStringLiteral("args"))));
    EXPECT_TRUE(feedback.messages.empty());
    expectPackageIn(m_start.path());
}

TEST_F(SendPackageTest, ALineBreakInASettingCannotAddCommandsToTheScript)
{
    installRecordingClient();
    // A CRLF in the remote directory would begin a new script line holding a command of its own;
    // it must be refused.
    m_request.sftp.remoteDir = QStringLiteral("upload\r\nput /etc/passwd");
    RecordingFeedback feedback;

    const std::optional<QString> error = send(m_request, feedback);

    ASSERT_TRUE(error);
    // The error names the line-end character, and the client is never started nor the script left
    // behind.
    EXPECT_TRUE(error->contains(QStringLiteral("znak końca wiersza")));
    EXPECT_FALSE(QFileInfo::exists(QDir(m_record.path()).filePath(QStringLiteral("args"))));
    EXPECT_FALSE(QFileInfo::exists(start(QStringLiteral("ssh.txt"))));
}

// The feed's own sending looks at the package as it will be sent, as a
// resend does: what is not a whole package never reaches the client.
TEST_F(SendPackageTest, APackageThatIsNotWholeNeverReachesTheClient)
{
    installRecordingClient();
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    // A separate whole package with other content, whose zip and md5 belong together.
    ASSERT_TRUE(makePackageFiles(elsewhere.path(), kId, {{QStringLiteral("EFSTK2010-07-01.csv"), "x\r\n"}}));
    struct Case {
        const char* name;
        std::function<void()> spoil;
        QString id;
        QString error;
    };
    // The cases run in order on the same START, and each one spoils it as the previous case left
    // it.
    const Case cases[] = {
        {"symbolic link as the archive",
         [&] {
             // The archive becomes a link to the other package's zip and that package's digest is
             // copied too, so the digest matches and only the link is wrong.
             QFile::remove(start(kId + ".zip"));
             QFile::link(elsewhere.filePath(kId + ".zip"), start(kId + ".zip"));
             QFile::remove(start(kId + ".md5"));
             QFile::copy(elsewhere.filePath(kId + ".md5"), start(kId + ".md5"));
         },
         kId,
         QStringLiteral("Zestawu plików %1 nie wysłano: %1.zip jest dowiązaniem symbolicznym, nie plikiem "
                        "zestawu. Utwórz zestaw ponownie.")
             .arg(kId)},
        {"an entry of another name",
         [&] {
             // The package in START is rewritten with an entry whose name no package may hold.
             makePackageFiles(m_start.path(), kId, {{QStringLiteral("EFSTK2010-07-01.csv.bak"), "x"}});
         },
         kId,
         QStringLiteral(
             "Zestawu plików %1 nie wysłano: archiwum %1.zip zawiera %1/EFSTK2010-07-01.csv.bak, a "
             "zestaw plików zawiera tylko katalog %1 z zestawieniami EFPBD i EFSTK. Utwórz zestaw "
             "ponownie.")
             .arg(kId)},
        {"a line end in the identifier", [] {}, kId + QStringLiteral("\nls"),
         QStringLiteral("„%1\\nls” nie jest identyfikatorem zestawu plików.").arg(kId)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        RecordingFeedback feedback;

        // Called directly, since the third case uses an identifier other than kId.
        const std::optional<QString> error = sendPackageFailure(m_request, c.id, feedback);

        ASSERT_TRUE(error);
        EXPECT_EQ(*error, c.error);
        // In no case is the client started, a script written or a message shown.
        EXPECT_FALSE(QFileInfo::exists(QDir(m_record.path()).filePath(QStringLiteral("args"))));
        EXPECT_FALSE(QFileInfo::exists(start(QStringLiteral("ssh.txt"))));
        EXPECT_TRUE(feedback.messages.empty());
    }
}

// A way to make the move into the archive fail after a successful upload.
struct ArchiveFailure {
    const char* name;
    void (*prepare)(const QString& startDir, PackageRequest&);
};

class SendPackageArchiveTest : public SendPackageTest,
                               public ::testing::WithParamInterface<ArchiveFailure> {};

TEST_P(SendPackageArchiveTest, AMoveThatFailsLeavesThePackageInStartAndWarns)
{
    installRecordingClient();
    GetParam().prepare(m_start.path(), m_request);
    RecordingFeedback feedback;

    const std::optional<QString> error = send(m_request, feedback);

    // The upload itself succeeded, so nothing is raised: the success message comes first and a
    // warning follows.
    ASSERT_FALSE(error) << error->toStdString();
    ASSERT_EQ(feedback.messages.size(), 2u);
    EXPECT_EQ(feedback.messages[0].title, QStringLiteral("Sukces."));
    EXPECT_EQ(feedback.messages[0].text, kSuccess);
    EXPECT_EQ(feedback.messages[1].title, QStringLiteral("Uwaga"));
    EXPECT_EQ(feedback.messages[1].icon, MessageIcon::Warning);
    // The warning ends by naming the three files and START with native separators.
    EXPECT_TRUE(feedback.messages[1].text.endsWith(
        QStringLiteral("Pliki %1.zip, %1.md5 i %1.sem pozostały w katalogu %2.")
            .arg(kId, QDir::toNativeSeparators(m_start.path()))))
        << feedback.messages[1].text.toStdString();
    expectPackageIn(m_start.path());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SendPackageArchiveTest,
    ::testing::Values(ArchiveFailure{"UnderAFile",
                                     [](const QString& start, PackageRequest& r) {
                                         // A regular file sits where a parent directory of the
                                         // archive would have to be.
                                         writeFileBytes(start + QStringLiteral("/plik"), "x");
                                         r.archiveDir = start + QStringLiteral("/plik/archiwum");
                                     }},
                      ArchiveFailure{"SameNameAlreadyArchived",
                                     [](const QString& start, PackageRequest& r) {
                                         // A file with the package's name is already in the
                                         // archive directory, and the move must not replace it.
                                         writeFileBytes(start + QStringLiteral("/archiwum/") + kId +
                                                            QStringLiteral(".sem"),
                                                        {});
                                         r.archiveDir = QStringLiteral("archiwum");
                                     }},
                      ArchiveFailure{"NoArchiveDirectory",
                                     [](const QString&, PackageRequest& r) { r.archiveDir.clear(); }}),
    [](const ::testing::TestParamInfo<ArchiveFailure>& info) { return std::string(info.param.name); });

// A whole feed with sending on: the DOS-edition export, the real 7z, the
// real client and server.
class FeedWithSendingTest : public ::testing::Test {
protected:
    // The identifier this feed's request and clock are expected to give.
    static constexpr const char* kFeedId = "1234567F10EF20240115103000000000";

    // The full setup: START with both client files, an fk directory with an account table and one
    // balance record, a running test server with a kvr directory, and a request that builds, sends
    // and archives.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_home.isValid());
        qputenv("TARVIN_KNOWN_HOSTS", m_home.filePath(QStringLiteral("known_hosts")).toLocal8Bit());
        m_start = m_dir.filePath(QStringLiteral("start"));
        const QString fk = m_dir.filePath(QStringLiteral("fk"));
        QDir().mkpath(m_start);
        QDir().mkpath(fk);
        for (const QString& name : {QStringLiteral("WinSCP3.com"), QStringLiteral("WinSCP3.exe")})
            ASSERT_TRUE(QFile::copy(winscp3ClientPath(), QDir(m_start).filePath(name)));

        // kpk.dbf holds a single account with its name.
        writeDbf(fk + QStringLiteral("/kpk.dbf"), {{"SYM_KONTA", 'C', 30}, {"NAZW_KONTA", 'C', 40}},
                 {{{"1300-750-75411-4210", "Zakup materialow"}}});
        DbfRecordSpec record;
        // The record starts with the account, 100.50 and an empty field, then 24 more values: two
        // sides of twelve months, each month m written as m.25.
        record.values = {"1300-750-75411-4210", "100.50", ""};
        for (int side = 0; side < 2; ++side) {
            for (int month = 1; month <= 12; ++month)
                record.values.push_back(QByteArray::number(month) + ".25");
        }
        writeDbf(fk + QStringLiteral("/kso.dbf"), balanceFields(), {record});

        ASSERT_TRUE(m_server.start()) << m_server.errorText().toStdString();
        ASSERT_TRUE(QDir(m_server.rootDir()).mkdir(QStringLiteral("kvr")));

        ExportSettings& e = m_request.exportSettings;
        e.startDir = m_start;
        e.year = QStringLiteral("2024");
        e.listWyd = QStringLiteral("1300,");
        e.listDoch = QStringLiteral("1301,");
        e.listPlan = QStringLiteral("998,");
        e.listZan = QStringLiteral("998,");
        e.partNumber = QStringLiteral("85");
        e.fkDirectory = fk;
        m_request.unitNumber = QStringLiteral("1234567");
        m_request.version = QStringLiteral("10");
        m_request.period = 12;
        m_request.dispatchDate = QDate(2024, 1, 15);
        m_request.withPlan = true;
        m_request.withBalances = true;
        m_request.send = true;
        // The remote directory kvr is the one made on the server above.
        m_request.sftp = {m_server.options().user, m_server.options().password, QStringLiteral("127.0.0.1"),
                          QString::number(m_server.port()), QStringLiteral("kvr")};
        // A relative archive directory, which ends up under START.
        m_request.archiveDir = QStringLiteral("archiwum");
    }

    void TearDown() override { qunsetenv("TARVIN_KNOWN_HOSTS"); }

    bool run() { return buildPackage(m_request, m_feedback, m_clock, nullptr); }

    // A sorted listing that includes system entries, so order and extra entries show in
    // comparisons.
    QStringList files(const QString& directory) const
    {
        QStringList names = QDir(directory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        names.sort();
        return names;
    }

    QTemporaryDir m_dir;
    QTemporaryDir m_home;
    QString m_start;
    SftpTestServer m_server;
    PackageRequest m_request;
    RecordingFeedback m_feedback;
    // The fixed clock makes each run give the same identifier, kFeedId.
    FixedClock m_clock{QDateTime(QDate(2024, 1, 15), QTime(10, 30, 0))};
};

TEST_F(FeedWithSendingTest, TheUploadedPackageArrivesWholeAndIsArchived)
{
    const QString id = QString::fromLatin1(kFeedId);

    // On failure, all recorded events are printed one per line.
    ASSERT_TRUE(run()) << m_feedback.events.join(QLatin1Char('\n')).toStdString();

    const QStringList package{id + QStringLiteral(".md5"), id + QStringLiteral(".sem"),
                              id + QStringLiteral(".zip")};
    const QString remote = QDir(m_server.rootDir()).filePath(QStringLiteral("kvr"));
    const QString archive = QDir(m_start).filePath(QStringLiteral("archiwum"));
    // The server and the archive each hold the three package files, and START keeps only the
    // client files and the archive directory.
    EXPECT_EQ(files(remote), package);
    EXPECT_EQ(files(archive), package);
    EXPECT_EQ(files(m_start), QStringList({QStringLiteral("WinSCP3.com"), QStringLiteral("WinSCP3.exe"),
                                           QStringLiteral("archiwum")}));
    for (const QString& name : package)
        EXPECT_EQ(readFileBytes(QDir(remote).filePath(name)), readFileBytes(QDir(archive).filePath(name)))
            << name.toStdString();
    const QByteArray zip = readFileBytes(QDir(remote).filePath(id + QStringLiteral(".zip")));
    EXPECT_FALSE(zip.isEmpty());
    // The uploaded digest is the MD5 of the uploaded archive, so the transfer kept both intact.
    EXPECT_EQ(readFileBytes(QDir(remote).filePath(id + QStringLiteral(".md5"))),
              QCryptographicHash::hash(zip, QCryptographicHash::Md5).toHex());

    ASSERT_EQ(m_feedback.messages.size(), 1u);
    EXPECT_EQ(m_feedback.messages[0].title, QStringLiteral("Sukces."));
    EXPECT_EQ(m_feedback.messages[0].text,
              QStringLiteral("Pomyślnie zakończono wysyłanie danych o identyfikatorze ") + id + QLatin1Char('.'));
    EXPECT_TRUE(m_feedback.messages[0].details.contains(QStringLiteral("\nPierwsze połączenie z serwerem 127.0.0.1:")))
        << m_feedback.messages[0].details.toStdString();
    // The archive step is the last to set a status.
    EXPECT_EQ(m_feedback.statuses.last(),
              QStringLiteral("Przeniesienie do archiwum ") + id + QLatin1Char('.'));
    ASSERT_FALSE(m_feedback.progress.empty());
    // Progress ends at 7 of 7.
    EXPECT_EQ(m_feedback.progress.back().maximum, 7);
    EXPECT_EQ(m_feedback.progress.back().position, 7);
}

TEST_F(FeedWithSendingTest, AFailedUploadEndsWithTheErrorExitAndKeepsThePackage)
{
    const QString id = QString::fromLatin1(kFeedId);
    // A wrong password makes the upload fail inside the full pipeline.
    m_request.sftp.password = QStringLiteral("zle");

    // buildPackage turns the raised upload error into its error exit, so the only message is the
    // error.
    EXPECT_FALSE(run());

    ASSERT_EQ(m_feedback.messages.size(), 1u);
    EXPECT_EQ(m_feedback.messages[0].title, QStringLiteral("Błąd KVR."));
    EXPECT_EQ(m_feedback.messages[0].icon, MessageIcon::Error);
    EXPECT_TRUE(m_feedback.messages[0].text.startsWith(
        QStringLiteral("Nie udało się wysłać zestawu plików ") + id + QStringLiteral(".\n")))
        << m_feedback.messages[0].text.toStdString();
    EXPECT_TRUE(m_feedback.messages[0].text.contains(QStringLiteral("odrzucił logowanie")));
    EXPECT_TRUE(m_feedback.messages[0].text.contains(QStringLiteral("„Wyślij ponownie” na stronie „Archiwum”")));
    EXPECT_TRUE(m_feedback.messages[0].details.contains(QStringLiteral("Błąd w wierszu 1 skryptu")))
        << m_feedback.messages[0].details.toStdString();
    // The package stays in START, nothing is archived, and the remote directory stays empty.
    EXPECT_EQ(files(m_start), QStringList({id + QStringLiteral(".md5"), id + QStringLiteral(".sem"),
                                           id + QStringLiteral(".zip"), QStringLiteral("WinSCP3.com"),
                                           QStringLiteral("WinSCP3.exe")}));
    EXPECT_TRUE(files(QDir(m_server.rootDir()).filePath(QStringLiteral("kvr"))).isEmpty());
}

}  // namespace
