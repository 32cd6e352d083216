// The SFTP console client (tools/winscp3) against a real SFTP server on
// 127.0.0.1.

#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <optional>

#include "SftpTestServer.h"
#include "TestSupport.h"
#include "platform/Win1250.h"

namespace {

// Outcome of one client run. finished is false when the process did not start within 10 s or did
// not end within the wait; exitCode stays -1 unless the process exited normally, so a crash or a
// kill never looks like a status of 0.
struct ClientRun {
    int exitCode = -1;
    bool finished = false;
    QString out;
    QString err;
};

// Fills every byte with a value from 0 to 255 taken from the global generator. Random content
// makes a lost, repeated or reordered chunk show up as a mismatch when the uploaded file is
// compared with the original.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// Fixture shared by all tests. SetUp makes the work directory; startServer must come before any
// helper that reads m_server (openLine, remote, uploaded, run's scripts). Each test gets its own
// directories, known-hosts file and server.
class SftpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every path below lives in this directory, so nothing can run without it.
        ASSERT_TRUE(m_work.isValid());
        // The test never creates this file. Whether it exists after a run shows whether the client
        // got as far as recording a host key.
        m_knownHosts = m_work.filePath(QStringLiteral("config/known_hosts"));
    }

    // Starts a fresh server with the given options, replacing any earlier one. It then creates
    // "upload" under the server's root, which the scripts' "CD upload" and uploaded() rely on.
    void startServer(SftpTestServer::Options options = {})
    {
        m_server = std::make_unique<SftpTestServer>(std::move(options));
        // On failure the server's own error text is printed with the assertion.
        ASSERT_TRUE(m_server->start()) << m_server->errorText().toStdString();
        ASSERT_TRUE(QDir(m_server->rootDir()).mkdir(QStringLiteral("upload")));
    }

    QString openLine(const QString& password) const
    {
        return QStringLiteral("open sftp://%1:%2@127.0.0.1:%3")
            .arg(m_server->options().user, password)
            .arg(m_server->port());
    }

    // Open line with the password the server accepts.
    QString openLine() const { return openLine(m_server->options().password); }

    // Runs the client on a script (lines joined with CR LF, Windows-1250),
    // in the work directory. Standard input stays open and is never written:
    // a client that read it would hang and fail the run. Host keys go to
    // this test's own file unless an environment is given.
    ClientRun run(const QStringList& lines, std::optional<QProcessEnvironment> environment = std::nullopt,
                  int waitMs = 60000)
    {
        // The script is rewritten on each run, so one test can run the client several times.
        const QString script = m_work.filePath(QStringLiteral("script.txt"));
        // Every line, including the last, ends with CR LF. The text is encoded to Windows-1250
        // bytes, so Polish letters reach the client as single bytes.
        writeFileBytes(script, win1250::encode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
        // Only a test that passes no environment gets the known-hosts override. A passed
        // environment is used exactly as given, so a test can remove the variable or point it
        // elsewhere.
        if (!environment) {
            environment = QProcessEnvironment::systemEnvironment();
            environment->insert(QStringLiteral("TARVIN_KNOWN_HOSTS"), m_knownHosts);
        }
        QProcess process;
        process.setProcessEnvironment(*environment);
        process.setWorkingDirectory(m_work.path());
        // The script is given as a single "/script=" argument with the absolute path joined on.
        process.start(winscp3ClientPath(), {QStringLiteral("/script=") + script});
        ClientRun result;
        // The second wait is skipped when the start fails, so a missing binary ends the run within
        // 10 s with finished false.
        result.finished = process.waitForStarted(10000) && process.waitForFinished(waitMs);
        // Ends a client that is still waiting, so the test can report "finished" as false instead
        // of blocking. The output read below is whatever it had written by then.
        if (!result.finished)
            process.kill();
        // A crash or the kill above gives -1 instead of the meaningless exit code Qt reports for
        // an abnormal exit.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        // Both streams are read only after the process has ended; until then Qt keeps them
        // buffered.
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    // Path of a file as it lies on the server's own disk. The tests inspect results directly
    // there, not through SFTP.
    QString remote(const QString& path) const { return QDir(m_server->rootDir()).filePath(path); }

    // The names in the server's upload directory.
    QStringList uploaded() const
    {
        // Hidden names are included so that a temporary file starting with a dot would still count
        // as left behind. Sorting by name lets tests compare against alphabetical lists.
        return QDir(remote(QStringLiteral("upload"))).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // The environment of a run whose waits on the server end after a few seconds.
    QProcessEnvironment shortTimeout(int seconds = kShortTimeout) const
    {
        // Same known-hosts override as run() uses by default, plus the limit in seconds on how
        // long the client waits for the server.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TARVIN_KNOWN_HOSTS"), m_knownHosts);
        environment.insert(QStringLiteral("TARVIN_SFTP_TIMEOUT"), QString::number(seconds));
        return environment;
    }

    // The default limit. The stall and frozen-link tests also expect this number in the client's
    // message.
    static constexpr int kShortTimeout = 3;
    // Over the slow link the kernel takes the client's bytes in steps, not
    // one by one: the proxy's TCP reopens its window only once about a
    // kilobyte is free, and the client's TCP asks again after 0.2, 0.4,
    // 0.8... s (gaps of up to 6 s measured at 200 B/s). The limit stays
    // above such a gap, and far below what one request over the link takes.
    static constexpr int kSlowLinkTimeout = 15;

    // Working directory of the client: local files to send, the script and the known-hosts file.
    // It is removed with the fixture.
    QTemporaryDir m_work;
    QString m_knownHosts;
    std::unique_ptr<SftpTestServer> m_server;
};

// Exercises the normal path: commands in mixed case with trailing spaces, a multi-chunk file, an
// empty file, a listing filtered by mask, and recording the host key on first use.
TEST_F(SftpClientTest, UploadsIntoTheRemoteDirectoryAndListsByMask)
{
    startServer();
    // 150 KiB + 17 = 153617 bytes, not a whole number of chunks, so the last, partial chunk is
    // covered too.
    const QByteArray archive = randomBytes(150 * 1024 + 17);  // several write chunks
    writeFileBytes(m_work.filePath(QStringLiteral("PAKIET.zip")), archive);
    // An empty file must still be created on the server, with size 0.
    writeFileBytes(m_work.filePath(QStringLiteral("PAKIET.sem")), {});
    writeFileBytes(m_work.filePath(QStringLiteral("INNY.md5")), "0123");

    // "put", "PUT" and "Put", and the trailing spaces after names, check that commands are
    // case-blind and trailing blanks are dropped.
    const ClientRun result = run({openLine(), QStringLiteral("CD upload"), QStringLiteral("put PAKIET.zip "),
                                  QStringLiteral("PUT PAKIET.sem "), QStringLiteral("Put INNY.md5"),
                                  QStringLiteral("ls PAKIET.*")});

    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(readFileBytes(remote(QStringLiteral("upload/PAKIET.zip"))), archive);
    EXPECT_TRUE(QFileInfo(remote(QStringLiteral("upload/PAKIET.sem"))).isFile());
    EXPECT_EQ(QFileInfo(remote(QStringLiteral("upload/PAKIET.sem"))).size(), 0);
    EXPECT_EQ(readFileBytes(remote(QStringLiteral("upload/INNY.md5"))), QByteArray("0123"));
    // Alphabetical order follows from uploaded()'s sort. Only these three names may be present, so
    // no temporary name may remain.
    EXPECT_EQ(uploaded(), QStringList({QStringLiteral("INNY.md5"), QStringLiteral("PAKIET.sem"),
                                       QStringLiteral("PAKIET.zip")}));
    // The listing prints one line per file as name, tab, size in bytes, newline.
    EXPECT_TRUE(result.out.contains(QStringLiteral("PAKIET.zip\t%1\n").arg(archive.size())));
    EXPECT_TRUE(result.out.contains(QStringLiteral("PAKIET.sem\t0\n")));
    // INNY.md5 was uploaded but does not match "PAKIET.*", so the mask must filter it out.
    EXPECT_FALSE(result.out.contains(QStringLiteral("INNY.md5\t")));
    // The password from the open line must never be echoed to standard output.
    EXPECT_FALSE(result.out.contains(m_server->options().password));
    // The key is recorded on first use, for this host and port.
    EXPECT_TRUE(readFileBytes(m_knownHosts)
                    .startsWith(QStringLiteral("[127.0.0.1]:%1 ").arg(m_server->port()).toUtf8()));
}

// The password holds both URL separators, ':' and '@', plus non-ASCII letters. The client must
// take user, password, host and port apart correctly and pass the letters through Windows-1250
// decoding intact.
TEST_F(SftpClientTest, PasswordMayHoldColonAtAndPolishLetters)
{
    SftpTestServer::Options options;
    options.password = QStringLiteral("p:a@s@łó");
    startServer(options);
    writeFileBytes(m_work.filePath(QStringLiteral("A.sem")), {});

    const ClientRun result = run({openLine(), QStringLiteral("CD upload"), QStringLiteral("put A.sem")});

    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(remote(QStringLiteral("upload/A.sem"))));
}

// "CD " with only a blank leaves the client in the login directory. The file therefore lands at
// the server's root, not in "upload".
TEST_F(SftpClientTest, EmptyCdStaysInTheLoginDirectory)
{
    startServer();
    writeFileBytes(m_work.filePath(QStringLiteral("A.md5")), "abc");

    const ClientRun result =
        run({openLine(), QStringLiteral("CD "), QStringLiteral("put A.md5 "), QStringLiteral("ls A.*")});

    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(readFileBytes(remote(QStringLiteral("A.md5"))), QByteArray("abc"));
}

// The server is set to offer only keyboard-interactive login. The client must answer that with the
// password from the open line.
TEST_F(SftpClientTest, LogsInByKeyboardInteractiveWhenThatIsAllTheServerOffers)
{
    SftpTestServer::Options options;
    options.keyboardInteractiveOnly = true;
    startServer(options);
    writeFileBytes(m_work.filePath(QStringLiteral("A.md5")), "abc");

    const ClientRun result = run({openLine(), QStringLiteral("CD upload"), QStringLiteral("put A.md5")});

    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(remote(QStringLiteral("upload/A.md5"))));
}

// Without the override, host keys go to "tarvin/known_hosts" under XDG_CONFIG_HOME. Pointing that
// variable into the work directory keeps the user's real configuration untouched.
TEST_F(SftpClientTest, RecordsHostKeysUnderTheUsersConfigDirectoryByDefault)
{
    startServer();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("TARVIN_KNOWN_HOSTS"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_work.filePath(QStringLiteral("xdg")));

    // The environment is passed explicitly, so run() adds no override and the client falls back to
    // its default path.
    const ClientRun result = run({openLine(), QStringLiteral("ls")}, environment);

    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(QFileInfo(m_work.filePath(QStringLiteral("xdg/tarvin/known_hosts"))).size() > 0);
}

// One failing script. The expected text may contain "PORT", which is replaced with the server's
// port before matching.
struct FailureCase {
    const char* name;
    // Receives the correct open line and one with a wrong password, and returns the script lines.
    QStringList (*script)(const QString& open, const QString& wrongOpen);
    // When true, the server is stopped after the open lines are built and before the client runs.
    bool serverDown;
    const char* expected;  // part of the message on standard error
};

// Each script below ends with "put A.zip" after the command that should fail. Finding no A.zip at
// the server's root proves the run stopped there.
QStringList wrongPassword(const QString&, const QString& wrongOpen)
{
    return {wrongOpen, QStringLiteral("put A.zip")};
}
QStringList serverDown(const QString& open, const QString&)
{
    return {open, QStringLiteral("put A.zip")};
}
// If the failing CD were ignored, the following put would land at the root, where the test looks.
QStringList missingRemoteDirectory(const QString& open, const QString&)
{
    return {open, QStringLiteral("CD nie_ma_takiego"), QStringLiteral("put A.zip")};
}
// BRAK.zip is never created locally, so the first put fails before A.zip is tried.
QStringList missingLocalFile(const QString& open, const QString&)
{
    return {open, QStringLiteral("put BRAK.zip"), QStringLiteral("put A.zip")};
}
// A command with no open line before it has no connection to use.
QStringList commandBeforeOpen(const QString&, const QString&)
{
    return {QStringLiteral("put A.zip")};
}
// "get" is not a command the client accepts, even though it comes after a successful open.
QStringList unknownCommand(const QString& open, const QString&)
{
    return {open, QStringLiteral("get A.zip"), QStringLiteral("put A.zip")};
}

class SftpClientFailureTest : public SftpClientTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SftpClientFailureTest, StopsAtTheFailingCommandWithAMessageAndNonZeroStatus)
{
    // Shared by all six failure cases: each must end with a non-zero status, the expected message
    // on standard error, no password in that output, and nothing uploaded after the failure.
    const FailureCase& c = GetParam();
    startServer();
    // The port is read before a possible stop, so the expected message and the open lines both
    // carry the port the client actually tries.
    const int port = m_server->port();
    writeFileBytes(m_work.filePath(QStringLiteral("A.zip")), "zip");
    const QString open = openLine();
    // The wrong password also contains a colon, so the check at the end covers a password that the
    // parser has to split correctly.
    const QString wrongOpen = openLine(QStringLiteral("zle:haslo"));
    if (c.serverDown)
        m_server->stop();

    const ClientRun result = run(c.script(open, wrongOpen));

    ASSERT_TRUE(result.finished);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_TRUE(result.err.contains(
        QString::fromUtf8(c.expected).replace(QStringLiteral("PORT"), QString::number(port))))
        << result.err.toStdString();
    // Neither the right nor the wrong password may appear in an error message, even when the open
    // line itself is the failing command.
    EXPECT_FALSE(result.err.contains(m_server->options().password));
    EXPECT_FALSE(result.err.contains(QStringLiteral("zle:haslo")));
    // Nothing after the failing command ran.
    EXPECT_FALSE(QFileInfo::exists(remote(QStringLiteral("A.zip"))));
}

// The lambda names each instance after its case, so gtest reports, for example,
// "Cases/SftpClientFailureTest.StopsAtTheFailingCommandWithAMessageAndNonZeroStatus/WrongPassword".
INSTANTIATE_TEST_SUITE_P(
    Cases, SftpClientFailureTest,
    ::testing::Values(
        FailureCase{"WrongPassword", wrongPassword, false,
                    "Serwer 127.0.0.1:PORT odrzucił logowanie użytkownika kvr"},
        FailureCase{"ServerDown", serverDown, true, "Nie udało się połączyć z serwerem 127.0.0.1:PORT"},
        FailureCase{"MissingRemoteDirectory", missingRemoteDirectory, false,
                    "Katalog zdalny nie_ma_takiego nie istnieje"},
        FailureCase{"MissingLocalFile", missingLocalFile, false, "Nie można otworzyć pliku"},
        FailureCase{"CommandBeforeOpen", commandBeforeOpen, false, "Brak połączenia z serwerem"},
        FailureCase{"UnknownCommand", unknownCommand, false, "Nieznane polecenie get"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A server that stops answering: the run ends once the limit has passed on
// one wait, and no file of the package is left under its final name.
struct StallCase {
    // Fault name handed to the test server through its options.
    const char* fault;
    const char* command;  // the command the run stops at
};

class SftpClientStallTest : public SftpClientTest, public ::testing::WithParamInterface<StallCase> {};

// The full package is sent in order: archive, checksum and marker file. A stall at any point must
// leave none of the three under its own name on the server.
TEST_P(SftpClientStallTest, EndsWithinTheLimitAndLeavesNoFinalName)
{
    SftpTestServer::Options options;
    options.fault = QString::fromUtf8(GetParam().fault);
    startServer(options);
    // 300 KiB gives the transfer many write requests, so a stall during writes falls in the middle
    // of the file.
    writeFileBytes(m_work.filePath(QStringLiteral("P.zip")), randomBytes(300 * 1024));
    writeFileBytes(m_work.filePath(QStringLiteral("P.md5")), "0123");
    writeFileBytes(m_work.filePath(QStringLiteral("P.sem")), {});

    const ClientRun result =
        run({openLine(), QStringLiteral("CD upload"), QStringLiteral("put P.zip "),
             QStringLiteral("put P.md5 "), QStringLiteral("put P.sem "), QStringLiteral("ls P.*")},
            shortTimeout());

    ASSERT_TRUE(result.finished) << "the client still waits";
    // Exactly 1, the status the tests expect from a command that failed while connected.
    EXPECT_EQ(result.exitCode, 1);
    // The message must name the command the run stopped at, for example "(polecenie put)" for a
    // stall during writes.
    EXPECT_TRUE(
        result.err.contains(QStringLiteral("(polecenie %1)").arg(QString::fromUtf8(GetParam().command))))
        << result.err.toStdString();
    // The message carries the server's port and the limit in seconds, here 3.
    EXPECT_TRUE(result.err.contains(
        QStringLiteral("Serwer 127.0.0.1:%1 nie odpowiada od %2 s").arg(m_server->port()).arg(kShortTimeout)))
        << result.err.toStdString();
    // Each name is checked separately, so a failure reports which file arrived.
    for (const QString& name : {QStringLiteral("P.zip"), QStringLiteral("P.md5"), QStringLiteral("P.sem")})
        EXPECT_FALSE(uploaded().contains(name)) << name.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SftpClientStallTest,
    ::testing::Values(StallCase{"freeze-after-login", "open"}, StallCase{"stall-writes", "put"}),
    [](const ::testing::TestParamInfo<StallCase>& info) {
        // Hyphens are removed because gtest accepts only letters, digits and underscores in
        // parameter names; "stall-writes" becomes "stallwrites".
        return QString::fromUtf8(info.param.fault).remove(QLatin1Char('-')).toStdString();
    });

// A link that moves only a few bytes a second is waited for, however long
// one request takes, as long as bytes keep moving; a link that stops moving
// ends the run once the limit has passed. The limit is shortened to seconds:
// at 200 B/s the one write request of the file needs twice as long.
TEST_F(SftpClientTest, WaitsForASlowLinkThatKeepsMoving)
{
    // Traffic passes through a proxy limited to 200 bytes per second, placed between client and
    // server.
    startServer();
    ThrottleProxy link(m_server->port(), 200);
    ASSERT_TRUE(link.start()) << link.errorText().toStdString();
    // 6 KiB + 5 = 6149 bytes. At 200 B/s that takes about 31 s, roughly twice the 15 s limit, so a
    // client that timed out a whole request instead of a silent period would fail here.
    const QByteArray archive = randomBytes(6 * 1024 + 5);
    writeFileBytes(m_work.filePath(QStringLiteral("P.zip")), archive);

    // The open line targets the proxy's port, not the server's; this is why openLine() is not
    // used.
    const ClientRun result = run({QStringLiteral("open sftp://%1:%2@127.0.0.1:%3")
                                      .arg(m_server->options().user, m_server->options().password)
                                      .arg(link.port()),
                                  QStringLiteral("CD upload"), QStringLiteral("put P.zip ")},
                                 shortTimeout(kSlowLinkTimeout), 600000);

    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(readFileBytes(remote(QStringLiteral("upload/P.zip"))), archive);
}

// A link that carries a set number of bytes at full speed and then stops moving anything.
struct FrozenLinkCase {
    const char* name;
    int freezeAfter;      // bytes the link carries before it stops
    const char* command;  // the command the run stops at
};

class SftpClientFrozenLinkTest : public SftpClientTest,
                                 public ::testing::WithParamInterface<FrozenLinkCase> {};

TEST_P(SftpClientFrozenLinkTest, EndsOnceNothingMovedForTheLimit)
{
    const FrozenLinkCase& c = GetParam();
    startServer();
    // A rate of 0 means no throttling; the link freezes after freezeAfter bytes.
    ThrottleProxy link(m_server->port(), 0, c.freezeAfter);  // full speed until it freezes
    ASSERT_TRUE(link.start()) << link.errorText().toStdString();
    // A 300 KiB file, well beyond the 100 KiB freeze point of the upload case.
    writeFileBytes(m_work.filePath(QStringLiteral("P.zip")), randomBytes(300 * 1024));

    const ClientRun result = run({QStringLiteral("open sftp://%1:%2@127.0.0.1:%3")
                                      .arg(m_server->options().user, m_server->options().password)
                                      .arg(link.port()),
                                  QStringLiteral("CD upload"), QStringLiteral("put P.zip ")},
                                 shortTimeout());

    ASSERT_TRUE(result.finished) << "the client still waits";
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains(QStringLiteral("(polecenie %1)").arg(QString::fromUtf8(c.command))))
        << result.err.toStdString();
    // The client only knows the proxy, so the message carries the proxy's port.
    EXPECT_TRUE(result.err.contains(
        QStringLiteral("Serwer 127.0.0.1:%1 nie odpowiada od %2 s").arg(link.port()).arg(kShortTimeout)))
        << result.err.toStdString();
    // Only the final name is checked here; a temporary name is allowed to remain.
    EXPECT_FALSE(uploaded().contains(QStringLiteral("P.zip")));
}

INSTANTIATE_TEST_SUITE_P(Links, SftpClientFrozenLinkTest,
                         ::testing::Values(FrozenLinkCase{"BeforeTheKeyExchange", 0, "open"},
                                           // Past the login (a few KiB), within the 300 KiB file.
                                           FrozenLinkCase{"DuringTheUpload", 100 * 1024, "put"}),
                         [](const ::testing::TestParamInfo<FrozenLinkCase>& info) {
                             return std::string(info.param.name);
                         });

// A script line with a control character in it (a name that ended in a line
// end, a pasted escape) is refused whole: nothing is connected or sent, and
// the line is not shown (the open line holds the password).
struct ControlCharacterCase {
    // Name of the case.
    const char* name;
    // The position of the bad line in the five-line script of the test below.
    int line;          // 1-based, in the script below
    // Character code as the message prints it, in hexadecimal with a 0x prefix.
    const char* code;  // as the message gives it
    QString badLine;   // in place of that line
};

class SftpClientControlCharacterTest : public SftpClientTest,
                                       public ::testing::WithParamInterface<ControlCharacterCase> {};

TEST_P(SftpClientControlCharacterTest, RefusesTheWholeScriptBeforeConnecting)
{
    // The check happens before any connection. With a valid open line, a bad later line must still
    // stop the run before the open is carried out.
    const ControlCharacterCase& c = GetParam();
    startServer();
    writeFileBytes(m_work.filePath(QStringLiteral("P.zip")), "zip");
    writeFileBytes(m_work.filePath(QStringLiteral("P.md5")), "0123");
    QStringList script{openLine(), QStringLiteral("CD upload"), QStringLiteral("put P.zip "),
                       QStringLiteral("# zestaw"), QStringLiteral("put P.md5 ")};
    // The open line needs the port known only after startServer, so the line-1 case is built here
    // with a password containing 0x01 instead of a fixed badLine.
    if (c.line == 1)
        script[0] = openLine(QStringLiteral("taj\x01ne"));
    else
        script[c.line - 1] = c.badLine;

    const ClientRun result = run(script);

    ASSERT_TRUE(result.finished);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_TRUE(result.err.contains(QStringLiteral("Wiersz %1 skryptu zawiera znak sterujący (kod %2)")
                                        .arg(c.line)
                                        .arg(QString::fromUtf8(c.code))))
        << result.err.toStdString();
    // "taj" is the start of that password. Its absence shows the refused line is not echoed,
    // including when it is the open line.
    EXPECT_FALSE(result.err.contains(QStringLiteral("taj"))) << result.err.toStdString();
    // Nothing reached the server, so the upload directory stays empty.
    EXPECT_TRUE(uploaded().isEmpty()) << uploaded().join(QLatin1Char(' ')).toStdString();
    // Without a connection no host key is recorded, so the known-hosts file is never created.
    EXPECT_FALSE(QFileInfo::exists(m_knownHosts)) << "the client connected";
}

// Each case places one control character on one line. The expected code is that character's value
// as the client reports it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SftpClientControlCharacterTest,
    ::testing::Values(ControlCharacterCase{"CarriageReturnInAName", 3, "0x0D",
                                           QStringLiteral("put P\r.zip ")},
                      ControlCharacterCase{"TabAfterAName", 5, "0x09", QStringLiteral("put P.md5\t")},
                      ControlCharacterCase{"EscapeInAComment", 4, "0x1B", QStringLiteral("# \x1b[2J")},
                      ControlCharacterCase{"Delete", 3, "0x7F", QStringLiteral("put P.zip\x7f")},
                      // A byte that Windows-1250 leaves undefined decodes to a C1 control.
                      ControlCharacterCase{"UndefinedByte", 5, "0x81", QStringLiteral("put P.md5\u0081")},
                      ControlCharacterCase{"ControlInThePassword", 1, "0x01", {}}),
    [](const ::testing::TestParamInfo<ControlCharacterCase>& info) { return std::string(info.param.name); });

// Only a regular file is sent, opened without following a symbolic link: a
// link in START could send any file the user may read. Nothing reaches the
// server and the next command does not run.
struct LocalFileCase {
    // Name of the case.
    const char* name;
    // Creates at path a thing that is not a regular file. elsewhere is a second path some cases
    // use as a link target.
    void (*make)(const QString& path, const QString& elsewhere);
    // The explanation expected after the file name in the error message.
    const char* reason;
};

// elsewhere gets real content, so a client that followed the link would find a readable file and
// upload it.
void symlinkToAFile(const QString& path, const QString& elsewhere)
{
    writeFileBytes(elsewhere, "root:x:0:0:root:/root:/bin/bash\n");
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(path).constData()), 0);
}
// elsewhere is never created, so the link points to nothing.
void danglingSymlink(const QString& path, const QString& elsewhere)
{
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(path).constData()), 0);
}
void directory(const QString& path, const QString&)
{
    ASSERT_TRUE(QDir().mkdir(path));
}
// A FIFO with mode 0600. No writer ever opens it, so a client that opened it for reading in the
// usual way would block.
void namedPipe(const QString& path, const QString&)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
}

class SftpClientLocalFileTest : public SftpClientTest, public ::testing::WithParamInterface<LocalFileCase> {};

// The following "put P.md5" must not run, and nothing at all may reach the server.
TEST_P(SftpClientLocalFileTest, SendsOnlyARegularFile)
{
    const LocalFileCase& c = GetParam();
    startServer();
    const QString path = m_work.filePath(QStringLiteral("P.zip"));
    // The link target lies in the work directory, outside the name being sent.
    c.make(path, m_work.filePath(QStringLiteral("passwd")));
    writeFileBytes(m_work.filePath(QStringLiteral("P.md5")), "0123");

    const ClientRun result = run(
        {openLine(), QStringLiteral("CD upload"), QStringLiteral("put P.zip "), QStringLiteral("put P.md5 ")},
        shortTimeout());

    // A client stuck opening the named pipe would be killed after 60 s and fail here.
    ASSERT_TRUE(result.finished) << "the client still waits";
    EXPECT_EQ(result.exitCode, 1);
    // The message repeats the local path exactly as the test built it, followed by the reason and
    // a full stop.
    EXPECT_TRUE(result.err.contains(
        QStringLiteral("Nie można otworzyć pliku %1: %2.").arg(path, QString::fromUtf8(c.reason))))
        << result.err.toStdString();
    EXPECT_TRUE(uploaded().isEmpty()) << uploaded().join(QLatin1Char(' ')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SftpClientLocalFileTest,
    ::testing::Values(LocalFileCase{"SymlinkToAFile", symlinkToAFile,
                                    "to dowiązanie symboliczne, a wysyłane są tylko zwykłe pliki"},
                      LocalFileCase{"DanglingSymlink", danglingSymlink,
                                    "to dowiązanie symboliczne, a wysyłane są tylko zwykłe pliki"},
                      LocalFileCase{"Directory", directory, "to katalog, a wysyłane są tylko zwykłe pliki"},
                      // Opening a pipe must not wait for someone to write into it.
                      LocalFileCase{"NamedPipe", namedPipe, "to nie jest zwykły plik"}),
    [](const ::testing::TestParamInfo<LocalFileCase>& info) { return std::string(info.param.name); });

// What is on the server before the upload, and what it leaves there.
enum class Left { Other, Same, SameSize };  // a file already there: other bytes, ours, ours but one byte
// One upload case: what the server is set to do wrong, which file is already in the upload
// directory, and what must result.
struct UploadCase {
    const char* name;
    // Fault name for the test server, or nullptr for none. In that case QString::fromUtf8 gives an
    // empty string.
    const char* fault;
    const char* leftName;  // a file already in the upload directory, or nullptr
    bool succeeds;
    // Must appear on standard error when the upload fails, or on standard output when it succeeds.
    // An empty string always matches.
    const char* expected;  // part of the message on standard error (or output, when it succeeds)
    // What the file named by leftName holds; see Left.
    Left left = Left::Other;
};

class SftpClientUploadTest : public SftpClientTest, public ::testing::WithParamInterface<UploadCase> {};

// Two files are sent. The archive is checked in detail; on failure the second file must not reach
// the server either.
TEST_P(SftpClientUploadTest, GivesAFileItsFinalNameOnlyWhenWholeAndNeverOverwrites)
{
    const UploadCase& c = GetParam();
    SftpTestServer::Options options;
    options.fault = QString::fromUtf8(c.fault);
    startServer(options);
    // 100 KiB + 3 = 102403 bytes, the local size named in the short-writes message, where the
    // server holds one byte less, 102402.
    const QByteArray archive = randomBytes(100 * 1024 + 3);
    writeFileBytes(m_work.filePath(QStringLiteral("P.zip")), archive);
    writeFileBytes(m_work.filePath(QStringLiteral("P.md5")), "0123");
    // Longer than the archive, so that if the client reused a leftover without cutting it down,
    // its surplus tail would remain and the content comparison would fail.
    QByteArray left = randomBytes(200 * 1024);  // longer than the new file
    if (c.left != Left::Other)
        left = archive;
    // Flips one bit of a byte 7 from the end. Size stays 102403, but the content differs, so a
    // client comparing sizes alone would wrongly call it the same file.
    if (c.left == Left::SameSize)
        left[left.size() - 7] = char(left[left.size() - 7] ^ 0x20);
    const QString leftName = QString::fromUtf8(c.leftName);
    // The leftover is planted directly on the server's disk before the run.
    if (c.leftName != nullptr)
        writeFileBytes(remote(QStringLiteral("upload/") + leftName), left);

    const ClientRun result = run(
        {openLine(), QStringLiteral("CD upload"), QStringLiteral("put P.zip "), QStringLiteral("put P.md5 ")},
        shortTimeout());

    ASSERT_TRUE(result.finished);
    // Success means both files are under their final names, no temporary name remains, the archive
    // matches byte for byte, and the expected note is on standard output.
    if (c.succeeds) {
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        EXPECT_EQ(uploaded(), QStringList({QStringLiteral("P.md5"), QStringLiteral("P.zip")}));
        EXPECT_EQ(readFileBytes(remote(QStringLiteral("upload/P.zip"))), archive);
        EXPECT_TRUE(result.out.contains(QString::fromUtf8(c.expected))) << result.out.toStdString();
        return;
    }
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains(QString::fromUtf8(c.expected))) << result.err.toStdString();
    // Neither success message may appear for the archive on a failed run.
    EXPECT_FALSE(result.out.contains(QStringLiteral("Wysłano"))) << result.out.toStdString();
    EXPECT_FALSE(result.out.contains(QStringLiteral("nie wysłano go ponownie"))) << result.out.toStdString();
    // Nothing of the failed upload is left, an earlier file stays as it was,
    // and the next file was not sent.
    EXPECT_EQ(uploaded(), c.leftName != nullptr ? QStringList({leftName}) : QStringList());
    // The planted file keeps its original bytes, so it was neither overwritten nor truncated.
    if (c.leftName != nullptr) {
        EXPECT_EQ(readFileBytes(remote(QStringLiteral("upload/") + leftName)), left);
    }
}

// In the first case a leftover P.zip.filepart is planted. The success check allows only P.md5 and
// P.zip, so the leftover must be replaced and then renamed.
INSTANTIATE_TEST_SUITE_P(
    Cases, SftpClientUploadTest,
    ::testing::Values(
        UploadCase{"LeftoverPartReplaced", nullptr, "P.zip.filepart", true, ""},
        UploadCase{"FinalNameExists", nullptr, "P.zip", false,
                   "Plik /upload/P.zip już jest na serwerze i nie jest taki sam jak P.zip: nie "
                   "nadpisano go"},
        // A package sent again after only some of its files arrived.
        UploadCase{"FinalNameHoldsTheSameFile", nullptr, "P.zip", true,
                   "Plik /upload/P.zip już jest na serwerze, taki sam jak P.zip: nie wysłano go "
                   "ponownie.",
                   Left::Same},
        UploadCase{"FinalNameHoldsAnotherFileOfTheSameSize", nullptr, "P.zip", false,
                   "nie jest taki sam jak P.zip", Left::SameSize},
        UploadCase{"ServerKeepsLessThanWritten", "short-writes", nullptr, false,
                   "Plik /upload/P.zip.filepart na serwerze ma 102402 B, a plik lokalny 102403 B"},
        // A client that took a refused rename for done would say "Wysłano"
        // with only P.zip.filepart on the server.
        UploadCase{"ServerRefusesTheRename", "refuse-rename", nullptr, false,
                   "Nie udało się zmienić nazwy pliku /upload/P.zip.filepart na P.zip na serwerze (brak "
                   "uprawnień)."},
        // A drop box that lets nobody read: the file there may well be ours,
        // nobody can tell.
        UploadCase{"DropBoxTakesANewFile", "write-only", nullptr, true, "Wysłano P.zip"},
        UploadCase{"DropBoxHoldsTheSameFile", "write-only", "P.zip", false,
                   "Plik /upload/P.zip już jest na serwerze, ale serwer nie pozwala go odczytać (brak "
                   "uprawnień), więc nie można sprawdzić, czy jest taki sam jak P.zip: nie nadpisano go, "
                   "wysyłanie przerwano. Poproś administratora systemu KVR o usunięcie tego pliku z "
                   "serwera albo utwórz zestaw plików ponownie (dostanie nowy identyfikator).",
                   Left::Same},
        // Servers whose stat of a name says other than "no such file": the
        // rename, which never replaces a file, decides.
        UploadCase{"StatOfAMissingNameFails", "stat-failure-missing", nullptr, true, "Wysłano P.zip"},
        UploadCase{"StatOfAMissingNameFailsAndAnotherFileIsThere", "stat-failure-missing", "P.zip", false,
                   "Plik /upload/P.zip już jest na serwerze i nie jest taki sam jak P.zip: nie nadpisano go"},
        UploadCase{"StatShowsNoFile", "stat-failure-files", nullptr, true, "Wysłano P.zip"},
        UploadCase{"StatShowsNoFileAndAnotherFileIsThere", "stat-failure-files", "P.zip", false,
                   "Plik /upload/P.zip już jest na serwerze i nie jest taki sam jak P.zip: nie nadpisano go"},
        UploadCase{"StatShowsNoFileAndTheSameFileIsThere", "stat-failure-files", "P.zip", true,
                   "Plik /upload/P.zip już jest na serwerze, taki sam jak P.zip: nie wysłano go ponownie.",
                   Left::Same}),
    [](const ::testing::TestParamInfo<UploadCase>& info) { return std::string(info.param.name); });

// The known-hosts file already holds the shared test key for this host and port, while the server
// presents a newly generated key.
TEST_F(SftpClientTest, RefusesAServerWhoseKeyChanged)
{
    const QString recordedKey = SftpTestServer::sharedHostKey();
    const QString newKey = m_work.filePath(QStringLiteral("new_host_key"));
    ASSERT_TRUE(SftpTestServer::generateHostKey(newKey));
    SftpTestServer::Options options;
    options.hostKey = newKey;
    startServer(options);
    const QString hostEntry = QStringLiteral("[127.0.0.1]:%1").arg(m_server->port());
    const QByteArray recordedPublic = readFileBytes(recordedKey + QStringLiteral(".pub"));
    writeFileBytes(m_knownHosts, hostEntry.toUtf8() + ' ' + recordedPublic);
    writeFileBytes(m_work.filePath(QStringLiteral("A.zip")), "zip");

    // The run must stop at open; "put A.zip" must not send anything.
    const ClientRun refused = run({openLine(), QStringLiteral("put A.zip")});

    EXPECT_NE(refused.exitCode, 0);
    // Both fingerprints must appear, the recorded one and the one presented, as computed by the
    // test server's helper.
    EXPECT_TRUE(refused.err.contains(SftpTestServer::fingerprintOfPublicKey(recordedPublic)))
        << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains(
        SftpTestServer::fingerprintOfPublicKey(readFileBytes(newKey + QStringLiteral(".pub")))));
    // The message tells which line to remove and gives the full path of the known-hosts file.
    EXPECT_TRUE(refused.err.contains(QStringLiteral("usuń wiersz zaczynający się od ") + hostEntry +
                                     QStringLiteral(" z pliku ") + m_knownHosts));
    EXPECT_FALSE(QFileInfo::exists(remote(QStringLiteral("A.zip"))));

    // Doing what the message says accepts the new key.
    QFile::remove(m_knownHosts);
    const ClientRun accepted = run({openLine(), QStringLiteral("put A.zip")});
    EXPECT_EQ(accepted.exitCode, 0) << accepted.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(remote(QStringLiteral("A.zip"))));
}

// "SHA256:..." of a public key file as OpenSSH's own ssh-keygen prints it.
QString sshKeygenFingerprint(const QString& publicKeyFile)
{
    // Asks ssh-keygen for the SHA-256 fingerprint (-l lists it, -E sha256 picks the hash, -f names
    // the file).
    QProcess process;
    process.start(QStringLiteral("ssh-keygen"),
                  {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"), QStringLiteral("-f"),
                   publicKeyFile});
    // An empty result on failure. The caller rejects anything not starting with "SHA256:".
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    // "256 SHA256:... comment (ED25519)"
    return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char(' ')).value(1);
}

// The first connection prints one line naming the server, the key's fingerprint and the file the
// key was saved to. A later connection with the key on record prints nothing of the kind.
TEST_F(SftpClientTest, TellsTheFirstUseOfAHostKeyOnStandardOutputOnce)
{
    startServer();
    // libssh would expand "%d" and "%%" in the known-hosts option.
    const QString knownHosts = m_work.filePath(QStringLiteral("100% %d %%/known_hosts"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARVIN_KNOWN_HOSTS"), knownHosts);
    // The fingerprint comes from ssh-keygen, independently of the client, so both must agree on
    // its format.
    const QString fingerprint =
        sshKeygenFingerprint(SftpTestServer::sharedHostKey() + QStringLiteral(".pub"));
    ASSERT_TRUE(fingerprint.startsWith(QStringLiteral("SHA256:"))) << fingerprint.toStdString();

    const ClientRun first = run({openLine(), QStringLiteral("ls")}, environment);

    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const QString expected = QStringLiteral(
                                 "Pierwsze połączenie z serwerem 127.0.0.1:%1: zaufano kluczowi %2 i "
                                 "zapisano go w pliku %3.\n")
                                 .arg(m_server->port())
                                 .arg(fingerprint, knownHosts);
    // The announcement appears once, even though the run also lists files.
    EXPECT_EQ(first.out.count(QStringLiteral("Pierwsze połączenie z serwerem ")), 1)
        << first.out.toStdString();
    // The line may come first or after other output, but must start a line of its own.
    EXPECT_TRUE(first.out.startsWith(expected) || first.out.contains(QLatin1Char('\n') + expected))
        << first.out.toStdString();
    // The key was saved under the path containing percent signs exactly as given, so no expansion
    // took place.
    EXPECT_TRUE(readFileBytes(knownHosts)
                    .startsWith(QStringLiteral("[127.0.0.1]:%1 ").arg(m_server->port()).toUtf8()));

    // The recorded key is known from then on: nothing more to tell.
    const ClientRun second = run({openLine(), QStringLiteral("ls")}, environment);
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_FALSE(second.out.contains(QStringLiteral("Pierwsze połączenie"))) << second.out.toStdString();
}

// OpenSSH's own sshd on a free loopback port, run as root with a
// configuration and host key of its own, and a system user made for the
// test (removed when the object goes): the server the KVR side runs is most
// likely this one, and it renames and refuses differently from the test
// server. Where sshd cannot run (no root, no openssh-server), ready() is
// false with the reason.
class OpenSshServer {
public:
    // Each setup step that fails stores its reason and returns early, leaving m_port at 0 so
    // ready() is false. The steps run in order: root check, tools, sshd binary, user, password,
    // ownership, host key, then sshd itself.
    explicit OpenSshServer(const QString& password)
    {
        const QString sshd = QStringLiteral("/usr/sbin/sshd");
        // Adding a user and running sshd with its own configuration both need root.
        if (geteuid() != 0) {
            m_reason = QStringLiteral("needs root to start sshd and add a user");
            return;
        }
        // Each tool is looked up in PATH and then in /usr/sbin, which PATH may not contain.
        for (const QString& tool : {QStringLiteral("useradd"), QStringLiteral("userdel"),
                                    QStringLiteral("chpasswd"), QStringLiteral("ssh-keygen")}) {
            if (QStandardPaths::findExecutable(tool).isEmpty() &&
                QStandardPaths::findExecutable(tool, {QStringLiteral("/usr/sbin")}).isEmpty()) {
                m_reason = tool + QStringLiteral(" is missing");
                return;
            }
        }
        if (!QFileInfo(sshd).isExecutable()) {
            m_reason = QStringLiteral("openssh-server is not installed");
            return;
        }
        // The user's directory must be reachable by the user.
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::ExeOther);
        // The process id in the name keeps concurrent runs from clashing over the same account.
        m_user = QStringLiteral("tarvin%1").arg(getpid());
        const QString home = m_dir.filePath(QStringLiteral("home"));
        QDir().mkpath(home + QStringLiteral("/upload"));
        // -M creates no home directory, since the home was made above inside the temporary
        // directory; the shell is nologin.
        if (!runTool(QStringLiteral("useradd"),
                     {QStringLiteral("-M"), QStringLiteral("-d"), home, QStringLiteral("-s"),
                      QStringLiteral("/usr/sbin/nologin"), m_user})) {
            // Cleared so the destructor does not delete an account this object did not create.
            m_user.clear();
            m_reason = QStringLiteral("useradd failed");
            return;
        }
        // chpasswd reads "user:password" from standard input.
        if (!runTool(QStringLiteral("chpasswd"), {}, (m_user + QLatin1Char(':') + password).toUtf8())) {
            m_reason = QStringLiteral("chpasswd failed");
            return;
        }
        // The numeric ids are needed for chown.
        const passwd* account = getpwnam(m_user.toLocal8Bit().constData());
        if (account == nullptr) {
            m_reason = QStringLiteral("the new user is unknown");
            return;
        }
        // Home and upload belong to the new user, so it can write there. A failing chown is not
        // checked here.
        for (const QString& path : {home, home + QStringLiteral("/upload")})
            static_cast<void>(chown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid));

        // An ed25519 host key with an empty passphrase (-N followed by an empty argument), written
        // to host_key and host_key.pub.
        m_hostKey = m_dir.filePath(QStringLiteral("host_key"));
        if (!runTool(QStringLiteral("ssh-keygen"),
                     {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                      QStringLiteral("-N"), QString(), QStringLiteral("-f"), m_hostKey})) {
            m_reason = QStringLiteral("ssh-keygen failed");
            return;
        }
        QDir().mkpath(QStringLiteral("/run/sshd"));  // where sshd drops its privileges
        // Up to three ports are tried. A port picked by freePort is released before sshd binds it,
        // so another process may take it in between.
        for (int attempt = 0; attempt < 3 && m_port == 0; ++attempt)
            start(sshd, freePort());
        if (m_port == 0)
            m_reason = QStringLiteral("sshd did not start: ") + m_log;
    }

    // Stops sshd before the account it serves is deleted; -f forces the deletion.
    ~OpenSshServer()
    {
        stop();
        if (!m_user.isEmpty())
            runTool(QStringLiteral("userdel"), {QStringLiteral("-f"), m_user});
    }

    // m_port is set only once sshd accepts connections.
    bool ready() const { return m_port != 0; }
    const QString& reason() const { return m_reason; }
    int port() const { return m_port; }
    const QString& user() const { return m_user; }
    QString hostKey() const { return m_hostKey; }
    QString uploadDir() const { return m_dir.filePath(QStringLiteral("home/upload")); }

private:
    // Runs a tool found in PATH or /usr/sbin, writes input to its standard input and closes it, so
    // a tool reading to end of input stops. Success means a normal exit with status 0 within 30 s.
    static bool runTool(const QString& tool, const QStringList& arguments, const QByteArray& input = {})
    {
        QString path = QStandardPaths::findExecutable(tool);
        if (path.isEmpty())
            path = QStandardPaths::findExecutable(tool, {QStringLiteral("/usr/sbin")});
        QProcess process;
        process.start(path, arguments);
        if (!process.waitForStarted(10000))
            return false;
        process.write(input);
        process.closeWriteChannel();
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    // Binds a loopback socket with port 0 left from value-initialisation; the kernel chooses a
    // free port, which getsockname reads back. Returns 0 if either call fails.
    static int freePort()
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        int port = 0;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        ::close(fd);
        return port;
    }

    // True if a TCP connection to the loopback port succeeds, which means sshd is listening.
    static bool accepts(int port)
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }

    // Writes a configuration for the given port and starts sshd in the foreground (-D), logging to
    // standard error (-e). On success m_port is set; otherwise m_log keeps sshd's output and the
    // process is stopped.
    void start(const QString& sshd, int port)
    {
        const QString config = m_dir.filePath(QStringLiteral("sshd_config"));
        // Password login only, no PAM, only the test user may log in, and sftp is served
        // in-process by internal-sftp. The configuration is rewritten for each attempted port.
        writeFileBytes(config, QStringLiteral("Port %1\n"
                                              "ListenAddress 127.0.0.1\n"
                                              "HostKey %2\n"
                                              "PidFile none\n"
                                              "UsePAM no\n"
                                              "PasswordAuthentication yes\n"
                                              "KbdInteractiveAuthentication no\n"
                                              "PubkeyAuthentication no\n"
                                              "PermitRootLogin no\n"
                                              "AllowUsers %3\n"
                                              "StrictModes no\n"
                                              "Subsystem sftp internal-sftp\n")
                                   .arg(port)
                                   .arg(m_hostKey, m_user)
                                   .toUtf8());
        m_process.start(sshd, {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), config});
        if (!m_process.waitForStarted(10000))
            return;
        // Polls every 100 ms for up to 15 s, and stops early if sshd exits, for example when the
        // port is taken.
        const QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            if (accepts(port)) {
                m_port = port;
                return;
            }
            QThread::msleep(100);
        }
        // sshd's error output becomes part of the reason given for skipping.
        m_log = QString::fromUtf8(m_process.readAllStandardError());
        stop();
    }

    // Asks the process to end, and kills it if it is still running after 5 s.
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    // Holds the home, the configuration and the host key; it is removed when the object is
    // destroyed.
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_user;
    QString m_hostKey;
    QString m_reason;
    QString m_log;
    // 0 until sshd has accepted a connection; ready() tests it.
    int m_port = 0;
};

// Three runs of the same script against OpenSSH's sshd: a first delivery, a repeat that sends
// nothing again, and a changed archive that must not overwrite the delivered one.
TEST_F(SftpClientTest, SendsAPackageToOpenSshsOwnServer)
{
    // The password contains ó, a colon and an at sign, covering Windows-1250 decoding and URL
    // splitting against a real server.
    const QString password = QStringLiteral("Pr\u00f3ba:1@x");
    OpenSshServer server(password);
    // Without root or the OpenSSH tools, the test is skipped with the reason instead of failing.
    if (!server.ready())
        GTEST_SKIP() << server.reason().toStdString();
    const QByteArray archive = randomBytes(300 * 1024 + 5);
    writeFileBytes(m_work.filePath(QStringLiteral("P.zip")), archive);
    writeFileBytes(m_work.filePath(QStringLiteral("P.md5")), "0123");
    writeFileBytes(m_work.filePath(QStringLiteral("P.sem")), {});
    const QStringList script{
        QStringLiteral("open sftp://%1:%2@127.0.0.1:%3").arg(server.user(), password).arg(server.port()),
        QStringLiteral("CD upload"),
        QStringLiteral("put P.zip "),
        QStringLiteral("put P.md5 "),
        QStringLiteral("put P.sem "),
        QStringLiteral("ls P.*")};

    const ClientRun sent = run(script);

    // The client records the host key in this test's own known-hosts file on the first run.
    ASSERT_EQ(sent.exitCode, 0) << sent.err.toStdString();
    EXPECT_TRUE(sent.out.contains(QStringLiteral("zaufano kluczowi %1 ")
                                      .arg(sshKeygenFingerprint(server.hostKey() + QStringLiteral(".pub")))))
        << sent.out.toStdString();
    EXPECT_EQ(QDir(server.uploadDir()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({QStringLiteral("P.md5"), QStringLiteral("P.sem"), QStringLiteral("P.zip")}));
    EXPECT_EQ(readFileBytes(server.uploadDir() + QStringLiteral("/P.zip")), archive);
    EXPECT_TRUE(sent.out.contains(QStringLiteral("P.zip\t%1\n").arg(archive.size())));

    // The same package again: nothing is sent anew, and it succeeds.
    const ClientRun same = run(script);
    EXPECT_EQ(same.exitCode, 0) << same.err.toStdString();
    // Each of the three files is reported once as already delivered and not sent again.
    EXPECT_EQ(same.out.count(QStringLiteral("nie wysłano go ponownie")), 3) << same.out.toStdString();

    // Another archive under the delivered name: it is not overwritten.
    writeFileBytes(m_work.filePath(QStringLiteral("P.zip")), "inny");
    const ClientRun again = run(script);
    // The run fails at the archive, so the checksum and marker after it are not sent.
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains(QStringLiteral("już jest na serwerze"))) << again.err.toStdString();
    EXPECT_EQ(readFileBytes(server.uploadDir() + QStringLiteral("/P.zip")), archive);
    // Still exactly three files, so no temporary name remains after the refused upload.
    EXPECT_EQ(QDir(server.uploadDir()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

// Without arguments the client must fail and name the "/script=" option on standard error.
TEST_F(SftpClientTest, WithoutAScriptShowsUsageAndFails)
{
    QProcess process;
    process.start(winscp3ClientPath(), {});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_NE(process.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains(QStringLiteral("/script=")));
}

}  // namespace
