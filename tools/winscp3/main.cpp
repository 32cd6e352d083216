// WinSCP3.com / WinSCP3.exe: the console SFTP client that the transfer step
// runs on START/ssh.txt. It reads the script named by /script=FILE
// (Windows-1250, CR LF or LF) and carries out its commands in order:
//
//   open sftp://USER:PASSWORD@HOST:PORT   connect and log in (port 22 when empty)
//   cd DIR                                change the remote directory (empty: the login directory)
//   put FILE                              upload FILE into the remote directory (see Commands.h)
//   ls MASK                               list the remote names matching MASK (* and ?) with sizes
//   close, exit                           close the connection; exit also ends the script
//
// Commands are case-insensitive; blank lines and lines starting with '#' are
// skipped. The client never reads standard input and never asks anything: it
// stops at the first command that fails, with the reason on standard error,
// and exits 0 only when every command succeeded.
//
// For the program that runs it, the client also writes machine lines on
// standard output, in ASCII: "PROGRESS SENT TOTAL IDLE NAME" while put
// uploads (see Commands.cpp), and "FAILURE KIND" just before it stops at a
// failed command, KIND saying what went wrong (refused, unknown-host,
// unreachable, no-answer, login, host-key, no-directory, no-permission,
// refusal, other).
//
// A script line that holds a control character (the line end aside) is
// refused before anything is done: the whole script is not run.
//
// The run never waits longer than 60 seconds while nothing moves on the
// connection (connecting, the key exchange, the login, starting SFTP, each
// request, an upload): every byte sent or received counts, so a slow link
// that keeps moving is waited for, and a server or link that stops ends the
// run with an error. Tests shorten the limit with TARVIN_SFTP_TIMEOUT
// (seconds).
//
// The commands are carried out in Commands.cpp, the server's host key is
// checked in KnownHosts.cpp; here are the start and the script loop.

#include <libssh/libssh.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <vector>

#include "Commands.h"
#include "Console.h"
#include "Script.h"

namespace {

using winscp::Failure;
using winscp::printErr;
using winscp::SftpClient;

enum ExitCode { ExitOk = 0, ExitCommandFailed = 1, ExitUsage = 2 };

constexpr int kDefaultTimeoutSeconds = 60;

// The limit on every wait for the server; TARVIN_SFTP_TIMEOUT (whole
// seconds) is for tests.
int timeoutSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("TARVIN_SFTP_TIMEOUT", &ok);
    return ok && seconds > 0 && seconds <= 3600 ? seconds : kDefaultTimeoutSeconds;
}

void printUsage()
{
    printErr(
        QStringLiteral("Użycie: WinSCP3.com /script=PLIK\n"
                       "Wykonuje polecenia open, cd, put, ls, close i exit z pliku skryptu (Windows-1250)."));
}

int runScript(const QString& scriptPath)
{
    QFile file(scriptPath);
    if (!file.open(QIODevice::ReadOnly)) {
        printErr(
            QStringLiteral("Nie można odczytać pliku skryptu %1: %2").arg(scriptPath, file.errorString()));
        return ExitUsage;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    std::vector<winscp::ScriptCommand> commands;
    try {
        commands = winscp::parseScript(bytes);
    } catch (const Failure& failure) {
        printErr(failure.text);
        return ExitUsage;
    }

    SftpClient client(timeoutSeconds());
    for (const winscp::ScriptCommand& line : commands) {
        try {
            if (!client.run(line))
                break;
        } catch (const Failure& failure) {
            // The open line holds the password: name the command, never the line.
            printErr(QStringLiteral("Błąd w wierszu %1 skryptu (polecenie %2): %3")
                         .arg(line.lineNumber)
                         .arg(line.command, failure.text));
            winscp::printOut(QStringLiteral("FAILURE ") + QLatin1String(winscp::failureKindName(failure.kind)));
            return ExitCommandFailed;
        }
    }
    return ExitOk;
}

}  // namespace

int main(int argc, char** argv)
{
    QString scriptPath;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        static const QString scriptOption = QStringLiteral("/script=");
        if (argument.startsWith(scriptOption, Qt::CaseInsensitive)) {
            scriptPath = argument.mid(scriptOption.size());
        } else if (argument == QLatin1String("/help") || argument == QLatin1String("--help") ||
                   argument == QLatin1String("-h")) {
            printUsage();
            return ExitOk;
        } else {
            printErr(QStringLiteral("Nieznany parametr: %1").arg(argument));
            printUsage();
            return ExitUsage;
        }
    }
    if (scriptPath.isEmpty()) {
        printUsage();
        return ExitUsage;
    }
    ssh_init();
    const int result = runScript(scriptPath);
    ssh_finalize();
    return result;
}
