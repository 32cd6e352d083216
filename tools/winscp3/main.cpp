// WinSCP3.com / WinSCP3.exe: the console SFTP client that the transfer step
// runs on START/ssh.txt. It reads the script named by /script=FILE
// (Windows-1250, CR LF or LF) and carries out its commands in order:
//
//   open sftp://USER:PASSWORD@HOST:PORT   connect and log in (port 22 when empty)
//   cd DIR                                change the remote directory (empty: the login directory)
//   put FILE                              upload FILE into the remote directory (see below)
//   ls MASK                               list the remote names matching MASK (* and ?) with sizes
//   close, exit                           close the connection; exit also ends the script
//
// Commands are case-insensitive; blank lines and lines starting with '#' are
// skipped. The client never reads standard input and never asks anything: it
// stops at the first command that fails, with the reason on standard error,
// and exits 0 only when every command succeeded.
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
// put sends only a regular file, opened without following a symbolic link.
// It never leaves a part of a file under its final name: the file goes to
// NAME.filepart (replacing one an earlier attempt left), and is renamed to
// NAME only once the server reports the whole size. A NAME already on the
// server is never overwritten: put fails instead, unless that file holds
// exactly the bytes of the local one (read back and compared), which then
// counts as sent; a server that does not let us read it back gets a message
// saying so, not that the files differ. A server whose stat of NAME answers
// other than "no such file" is sent the file all the same: SFTP's rename
// never replaces a file, so the refused rename tells that NAME is there. A
// failed upload removes its NAME.filepart when the server still answers.
//
// Host keys are trusted on first use and recorded in the user's known-hosts
// file ($TARVIN_KNOWN_HOSTS, else $XDG_CONFIG_HOME/tarvin/known_hosts, else
// ~/.config/tarvin/known_hosts); the first use is one line on standard output,
// starting "Pierwsze połączenie z serwerem ", that names the server, the
// SHA256 fingerprint of its key and the file. A server whose key differs from
// the recorded one is refused.

#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Script.h"
#include "SftpConnection.h"

namespace {

using winscp::Failure;
using winscp::OpenTarget;
using winscp::parseOpenTarget;
using winscp::remoteJoin;
using winscp::SftpConnection;
using winscp::unquote;

enum ExitCode { ExitOk = 0, ExitCommandFailed = 1, ExitUsage = 2 };

constexpr int kDefaultTimeoutSeconds = 60;

void printOut(const QString& text)
{
    const QByteArray bytes = (text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void printErr(const QString& text)
{
    const QByteArray bytes = (text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

// The limit on every wait for the server; TARVIN_SFTP_TIMEOUT (whole
// seconds) is for tests.
int timeoutSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("TARVIN_SFTP_TIMEOUT", &ok);
    return ok && seconds > 0 && seconds <= 3600 ? seconds : kDefaultTimeoutSeconds;
}

// The known-hosts file, as an absolute path.
QString knownHostsPath()
{
    const QString explicitPath = qEnvironmentVariable("TARVIN_KNOWN_HOSTS");
    if (!explicitPath.isEmpty())
        return QFileInfo(explicitPath).absoluteFilePath();
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/tarvin/known_hosts");
}

// libssh expands %d, %u, %h... (and a leading ~) in the known-hosts option;
// the path is absolute, so only '%' needs its escape.
QByteArray knownHostsOption(const QString& path)
{
    return QFile::encodeName(path).replace("%", "%%");
}

QString fingerprint(ssh_key key)
{
    unsigned char* hash = nullptr;
    size_t length = 0;
    if (key == nullptr || ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK)
        return QStringLiteral("(nieznany)");
    char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
    ssh_clean_pubkey_hash(&hash);
    if (text == nullptr)
        return QStringLiteral("(nieznany)");
    const QString result = QString::fromLatin1(text);
    ssh_string_free_char(text);
    return result;
}

// Fingerprints of the keys recorded for hostEntry ("host" or "[host]:port")
// in the known-hosts file, hashed names included.
QString recordedFingerprints(const QString& file, const QString& hostEntry)
{
    QStringList found;
    QFile known(file);
    if (known.open(QIODevice::ReadOnly)) {
        const QByteArray host = hostEntry.toUtf8();
        while (!known.atEnd()) {
            const QByteArray line = known.readLine().trimmed();
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            ssh_knownhosts_entry* entry = nullptr;
            if (ssh_known_hosts_parse_line(host.constData(), line.constData(), &entry) == SSH_OK &&
                entry != nullptr)
                found << fingerprint(entry->publickey);
            ssh_knownhosts_entry_free(entry);
        }
    }
    return found.isEmpty() ? QStringLiteral("(nieznany)") : found.join(QStringLiteral(", "));
}

// Trust on first use: an unknown server's key is recorded and the person is
// told which; a recorded server must show the same key again.
void checkHostKey(ssh_session session, const OpenTarget& target, const QString& where, const QString& file)
{
    const auto sshError = [session] { return QString::fromUtf8(ssh_get_error(session)); };
    ssh_key serverKey = nullptr;
    if (ssh_get_server_publickey(session, &serverKey) != SSH_OK)
        throw Failure{QStringLiteral("Nie udało się odczytać klucza serwera %1: %2").arg(where, sshError())};
    const QString serverFingerprint = fingerprint(serverKey);
    ssh_key_free(serverKey);

    const QString hostEntry =
        target.port == 22 ? target.host : QStringLiteral("[%1]:%2").arg(target.host).arg(target.port);
    switch (ssh_session_is_known_server(session)) {
        case SSH_KNOWN_HOSTS_OK:
            return;
        case SSH_KNOWN_HOSTS_CHANGED:
        case SSH_KNOWN_HOSTS_OTHER: {
            const QString recorded = recordedFingerprints(file, hostEntry);
            throw Failure{
                QStringLiteral(
                    "Klucz serwera %1 różni się od zapamiętanego - połączenie odrzucono, bo ktoś może "
                    "podszywać się pod serwer.\n"
                    "Zapamiętany odcisk klucza: %2\n"
                    "Odcisk klucza serwera:     %3\n"
                    "Jeśli administrator serwera potwierdzi, że klucz zmieniono, usuń wiersz "
                    "zaczynający się "
                    "od %4 z pliku %5; przy następnym połączeniu zostanie zapamiętany nowy klucz.")
                    .arg(where, recorded, serverFingerprint, hostEntry, file)};
        }
        case SSH_KNOWN_HOSTS_UNKNOWN:
        case SSH_KNOWN_HOSTS_NOT_FOUND: {
            QDir().mkpath(QFileInfo(file).absolutePath());
            if (ssh_session_update_known_hosts(session) != SSH_OK)
                throw Failure{QStringLiteral("Nie udało się zapisać klucza serwera %1 w pliku %2: %3")
                                  .arg(where, file, sshError())};
            // One line that the program shows to the person: which key was trusted, and where.
            printOut(QStringLiteral("Pierwsze połączenie z serwerem %1: zaufano kluczowi %2 i zapisano go "
                                    "w pliku %3.")
                         .arg(where, serverFingerprint, file));
            return;
        }
        case SSH_KNOWN_HOSTS_ERROR:
        default:
            throw Failure{QStringLiteral("Nie udało się sprawdzić klucza serwera %1 w pliku %2: %3")
                              .arg(where, file, sshError())};
    }
}

class SftpClient {
public:
    explicit SftpClient(int timeoutSeconds) : m_connection(timeoutSeconds) {}

    void open(const QString& argument)
    {
        close();
        OpenTarget target = parseOpenTarget(argument);
        const QString knownHosts = knownHostsPath();
        m_connection.open(target, knownHostsOption(knownHosts), [&](ssh_session session) {
            checkHostKey(session, target, m_connection.where(), knownHosts);
        });
        target.password.fill(QLatin1Char('\0'));
        m_home = m_connection.realPath(QStringLiteral("."));
        m_cwd = m_home;
        printOut(QStringLiteral("Połączono z serwerem %1 jako %2; katalog zdalny: %3")
                     .arg(m_connection.where(), target.user, m_cwd));
    }

    void close() { m_connection.close(); }

    void cd(const QString& argument)
    {
        requireConnection();
        const QString directory = unquote(argument.trimmed());
        if (directory.isEmpty()) {
            m_cwd = m_home;
            printOut(QStringLiteral("Katalog zdalny: %1").arg(m_cwd));
            return;
        }
        const QString path = remoteJoin(m_cwd, directory);
        SftpConnection::Status status;
        const auto attributes = m_connection.stat(path, true, &status);
        if (!attributes)
            throw Failure{QStringLiteral("Katalog zdalny %1 nie istnieje lub jest niedostępny (%2).")
                              .arg(directory, status.text)};
        if (!attributes->isDirectory)
            throw Failure{QStringLiteral("%1 na serwerze nie jest katalogiem.").arg(directory)};
        m_cwd = m_connection.realPath(path);
        printOut(QStringLiteral("Katalog zdalny: %1").arg(m_cwd));
    }

    void put(const QString& argument)
    {
        requireConnection();
        const QString localName = unquote(argument.trimmed());
        if (localName.isEmpty())
            throw Failure{QStringLiteral("Polecenie put wymaga nazwy pliku.")};
        QFile local;
        openLocalFile(localName, local);
        const qint64 localSize = local.size();

        const QString remoteName = QFileInfo(localName).fileName();
        const QString finalPath = remoteJoin(m_cwd, remoteName);
        const QString partPath = finalPath + QStringLiteral(".filepart");

        // A delivered file is never overwritten. The same file there (a
        // package sent again after only some of its files arrived) counts as
        // sent. A server that answers the question with something other than
        // "no such file" gets the upload all the same: the rename at the end
        // never replaces a file, so it decides.
        SftpConnection::Status status;
        if (const auto there = m_connection.stat(finalPath, false, &status)) {
            settleExisting(finalPath, &*there, local, localName);
            return;
        }

        // Created anew, or cut to nothing when an earlier attempt left it.
        const auto handle = m_connection.openForWriting(partPath, &status);
        if (!handle)
            throw Failure{QStringLiteral("Nie udało się utworzyć pliku %1 na serwerze (%2).")
                              .arg(partPath, status.text)};
        bool handleOpen = true;
        try {
            qint64 sent = 0;
            if (const auto refused = m_connection.writeAll(*handle, local, &sent, localName))
                throw Failure{QStringLiteral("Przerwano wysyłanie pliku %1 po %2 B (%3).")
                                  .arg(localName)
                                  .arg(sent)
                                  .arg(refused->text)};
            handleOpen = false;
            if (const auto refused = m_connection.closeHandle(*handle))
                throw Failure{QStringLiteral("Nie udało się zamknąć pliku %1 na serwerze (%2).")
                                  .arg(partPath, refused->text)};

            // Only a whole file gets its final name.
            const auto attributes = m_connection.stat(partPath, false, &status);
            if (!attributes)
                throw Failure{QStringLiteral("Nie udało się sprawdzić pliku %1 na serwerze (%2).")
                                  .arg(partPath, status.text)};
            if (!attributes->hasSize || attributes->size != static_cast<quint64>(localSize) ||
                sent != localSize)
                throw Failure{
                    QStringLiteral(
                        "Plik %1 na serwerze ma %2 B, a plik lokalny %3 B: wysyłanie nie powiodło się.")
                        .arg(partPath, attributes->hasSize ? QString::number(attributes->size)
                                                           : QStringLiteral("nieznaną liczbę"))
                        .arg(localSize)};
            if (const auto refused = m_connection.rename(partPath, finalPath)) {
                // SFTP's rename never replaces a file: was that the reason?
                if (!local.seek(0))
                    throw Failure{
                        QStringLiteral("Błąd odczytu pliku %1: %2").arg(localName, local.errorString())};
                if (const auto there = m_connection.stat(finalPath, false, &status)) {
                    settleExisting(finalPath, &*there, local, localName);
                } else if (status.code == SSH_FX_NO_SUCH_FILE || !settleUnseen(finalPath, local, localName)) {
                    throw Failure{
                        QStringLiteral("Nie udało się zmienić nazwy pliku %1 na %2 na serwerze (%3).")
                            .arg(partPath, remoteName, refused->text)};
                }
                // The file was there already, the same: the copy goes.
                removePart(nullptr, partPath);
                return;
            }
            printOut(QStringLiteral("Wysłano %1 (%2 B) do %3").arg(localName).arg(sent).arg(finalPath));
        } catch (const Failure&) {
            removePart(handleOpen ? &*handle : nullptr, partPath);
            throw;
        }
    }

    void ls(const QString& argument)
    {
        requireConnection();
        const winscp::ListTarget target = winscp::parseListTarget(m_cwd, argument);
        const QString& directory = target.directory;
        const QString& mask = target.mask;
        const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(mask));

        SftpConnection::Status status;
        auto entries = m_connection.readDirectory(directory, &status);
        if (!entries)
            throw Failure{QStringLiteral("Nie udało się odczytać katalogu zdalnego %1 (%2).")
                              .arg(directory, status.text)};
        std::erase_if(*entries, [&pattern](const SftpConnection::Entry& entry) {
            return entry.name == QLatin1String(".") || entry.name == QLatin1String("..") ||
                   !pattern.match(entry.name).hasMatch();
        });
        std::sort(
            entries->begin(), entries->end(),
            [](const SftpConnection::Entry& a, const SftpConnection::Entry& b) { return a.name < b.name; });
        for (const SftpConnection::Entry& entry : *entries)
            printOut(entry.attributes.isDirectory
                         ? QStringLiteral("%1\t<DIR>").arg(entry.name)
                         : QStringLiteral("%1\t%2").arg(entry.name).arg(entry.attributes.size));
        if (entries->empty())
            printOut(QStringLiteral("Brak plików pasujących do %1 w katalogu %2").arg(mask, directory));
    }

private:
    void requireConnection() const
    {
        if (!m_connection.isOpen())
            throw Failure{
                QStringLiteral("Brak połączenia z serwerem: skrypt musi zacząć się od polecenia open.")};
        if (!m_connection.usable())
            throw Failure{
                QStringLiteral("Połączenie z serwerem %1 zostało przerwane.").arg(m_connection.where())};
    }

    // Opens a file to be sent, never through a symbolic link, and only a
    // regular file: a link in START could send any file the user may read.
    // O_NONBLOCK keeps the open of a named pipe from waiting for a writer.
    static void openLocalFile(const QString& localName, QFile& local)
    {
        const QString path = QFileInfo(localName).absoluteFilePath();
        const int fd = ::open(QFile::encodeName(localName).constData(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            struct stat link {};
            QString reason;
            if (error == ENOENT)
                reason = QStringLiteral("plik nie istnieje");
            else if (error == ELOOP && ::lstat(QFile::encodeName(localName).constData(), &link) == 0 &&
                     S_ISLNK(link.st_mode))
                reason = QStringLiteral("to dowiązanie symboliczne, a wysyłane są tylko zwykłe pliki");
            else
                reason = QString::fromLocal8Bit(std::strerror(error));
            throw Failure{QStringLiteral("Nie można otworzyć pliku %1: %2.").arg(path, reason)};
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            const QString reason = S_ISDIR(info.st_mode)
                                       ? QStringLiteral("to katalog, a wysyłane są tylko zwykłe pliki")
                                       : QStringLiteral("to nie jest zwykły plik");
            ::close(fd);
            throw Failure{QStringLiteral("Nie można otworzyć pliku %1: %2.").arg(path, reason)};
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        if (!local.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            throw Failure{QStringLiteral("Nie można otworzyć pliku %1: %2.").arg(path, local.errorString())};
        }
    }

    static Failure differentFile(const QString& path, const QString& localName)
    {
        return Failure{QStringLiteral("Plik %1 już jest na serwerze i nie jest taki sam jak %2: nie "
                                      "nadpisano go, wysyłanie przerwano.")
                           .arg(path, localName)};
    }

    // A file of the name already on the server (attributes from its stat):
    // returns when it holds exactly the bytes of local (read from its
    // present place), which counts as sent; raises Failure otherwise.
    void settleExisting(const QString& path, const SftpConnection::Attributes* there, QFile& local,
                        const QString& localName)
    {
        const auto localLeft = static_cast<quint64>(local.size() - local.pos());
        if (there->isDirectory || (there->hasSize && there->size != localLeft))
            throw differentFile(path, localName);
        SftpConnection::Status status;
        // Two empty files are the same without reading (a drop box may not
        // let us read).
        const std::optional<bool> same = there->hasSize && there->size == 0
                                             ? std::optional<bool>(true)
                                             : m_connection.sameContent(path, local, &status);
        if (!same)
            throw Failure{
                QStringLiteral(
                    "Plik %1 już jest na serwerze, ale serwer nie pozwala go odczytać (%2), więc nie "
                    "można sprawdzić, czy jest taki sam jak %3: nie nadpisano go, wysyłanie przerwano. "
                    "Poproś administratora systemu KVR o usunięcie tego pliku z serwera albo utwórz "
                    "zestaw plików ponownie (dostanie nowy identyfikator).")
                    .arg(path, status.text, localName)};
        if (!*same)
            throw differentFile(path, localName);
        printOut(QStringLiteral("Plik %1 już jest na serwerze, taki sam jak %2: nie wysłano go ponownie.")
                     .arg(path, localName));
    }

    // The same after a refused rename, on a server whose stat did not show
    // the name: the name is there only when the server lets us read it.
    // False when that cannot be told (nothing to read there, or reading
    // refused); returns true or raises Failure as settleExisting does.
    bool settleUnseen(const QString& path, QFile& local, const QString& localName)
    {
        SftpConnection::Status status;
        const std::optional<bool> same = m_connection.sameContent(path, local, &status);
        if (!same)
            return false;
        if (!*same)
            throw differentFile(path, localName);
        printOut(QStringLiteral("Plik %1 już jest na serwerze, taki sam jak %2: nie wysłano go ponownie.")
                     .arg(path, localName));
        return true;
    }

    // After a failed upload: no part of the file stays on a server that
    // still answers. A server that stopped answering is asked nothing more.
    void removePart(const QByteArray* openHandle, const QString& partPath)
    {
        if (!m_connection.usable())
            return;
        try {
            if (openHandle != nullptr)
                m_connection.closeHandle(*openHandle);
            if (m_connection.usable())
                m_connection.remove(partPath);
        } catch (const Failure&) {
            // The upload's own failure is the one to report.
        }
    }

    SftpConnection m_connection;
    QString m_home;  // where the login put us
    QString m_cwd;
};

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
        const QString& command = line.command;
        try {
            if (command == QLatin1String("open"))
                client.open(line.argument);
            else if (command == QLatin1String("cd"))
                client.cd(line.argument);
            else if (command == QLatin1String("put"))
                client.put(line.argument);
            else if (command == QLatin1String("ls"))
                client.ls(line.argument);
            else if (command == QLatin1String("close"))
                client.close();
            else if (command == QLatin1String("exit"))
                break;
            else
                throw Failure{QStringLiteral("Nieznane polecenie %1.").arg(line.commandAsWritten)};
        } catch (const Failure& failure) {
            // The open line holds the password: name the command, never the line.
            printErr(QStringLiteral("Błąd w wierszu %1 skryptu (polecenie %2): %3")
                         .arg(line.lineNumber)
                         .arg(command, failure.text));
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
