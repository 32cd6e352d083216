// WinSCP3.com / WinSCP3.exe: the console SFTP client that the transfer step
// runs on START/ssh.txt. It reads the script named by /script=FILE
// (Windows-1250, CR LF or LF) and carries out its commands in order:
//
//   open sftp://USER:PASSWORD@HOST:PORT   connect and log in (port 22 when empty)
//   cd DIR                                change the remote directory (empty: the login directory)
//   put FILE                              upload FILE into the remote directory, then check its size
//   ls MASK                               list the remote names matching MASK (* and ?) with sizes
//   close, exit                           close the connection; exit also ends the script
//
// Commands are case-insensitive; blank lines and lines starting with '#' are
// skipped. The client never reads standard input and never asks anything: it
// stops at the first command that fails, with the reason on standard error,
// and exits 0 only when every command succeeded.
//
// Host keys are trusted on first use and recorded in the user's known-hosts
// file ($TARVIN_KNOWN_HOSTS, else $XDG_CONFIG_HOME/tarvin/known_hosts, else
// ~/.config/tarvin/known_hosts); a server whose key differs from the recorded
// one is refused.

#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "Script.h"

namespace {

using winscp::Failure;
using winscp::OpenTarget;
using winscp::parseOpenTarget;
using winscp::remoteJoin;
using winscp::unquote;

enum ExitCode { ExitOk = 0, ExitCommandFailed = 1, ExitUsage = 2 };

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

QString sftpStatusText(int code)
{
    switch (code) {
        case SSH_FX_EOF:
            return QStringLiteral("nieoczekiwany koniec pliku");
        case SSH_FX_NO_SUCH_FILE:
            return QStringLiteral("nie ma takiego pliku ani katalogu");
        case SSH_FX_PERMISSION_DENIED:
            return QStringLiteral("brak uprawnień");
        case SSH_FX_FAILURE:
            return QStringLiteral("serwer odmówił wykonania operacji");
        case SSH_FX_BAD_MESSAGE:
            return QStringLiteral("błędny komunikat protokołu SFTP");
        case SSH_FX_NO_CONNECTION:
            return QStringLiteral("brak połączenia");
        case SSH_FX_CONNECTION_LOST:
            return QStringLiteral("połączenie zostało przerwane");
        case SSH_FX_OP_UNSUPPORTED:
            return QStringLiteral("serwer nie obsługuje tej operacji");
        case SSH_FX_INVALID_HANDLE:
            return QStringLiteral("nieprawidłowy uchwyt pliku");
        case SSH_FX_NO_SUCH_PATH:
            return QStringLiteral("nie ma takiej ścieżki");
        case SSH_FX_FILE_ALREADY_EXISTS:
            return QStringLiteral("plik już istnieje");
        case SSH_FX_WRITE_PROTECT:
            return QStringLiteral("nośnik jest chroniony przed zapisem");
        case SSH_FX_NO_MEDIA:
            return QStringLiteral("brak nośnika");
        default:
            return QString();
    }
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

class SftpClient {
public:
    SftpClient() = default;
    SftpClient(const SftpClient&) = delete;
    SftpClient& operator=(const SftpClient&) = delete;
    ~SftpClient() { close(); }

    void open(const QString& argument)
    {
        close();
        OpenTarget target = parseOpenTarget(argument);
        m_where = (target.host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(target.host) : target.host) +
                  QLatin1Char(':') + QString::number(target.port);

        m_session = ssh_new();
        if (m_session == nullptr)
            throw Failure{QStringLiteral("Nie udało się przygotować sesji SSH.")};

        // Only what the script says counts: no ~/.ssh/config, no agent, no keys.
        bool processConfig = false;
        int verbosity = SSH_LOG_NOLOG;
        long timeoutSeconds = 60;
        const QByteArray host = target.host.toUtf8();
        const QByteArray user = target.user.toUtf8();
        const QByteArray knownHosts = knownHostsOption(knownHostsPath());
        unsigned int port = target.port;
        ssh_options_set(m_session, SSH_OPTIONS_PROCESS_CONFIG, &processConfig);
        ssh_options_set(m_session, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
        ssh_options_set(m_session, SSH_OPTIONS_TIMEOUT, &timeoutSeconds);
        if (ssh_options_set(m_session, SSH_OPTIONS_HOST, host.constData()) != SSH_OK ||
            ssh_options_set(m_session, SSH_OPTIONS_PORT, &port) != SSH_OK ||
            ssh_options_set(m_session, SSH_OPTIONS_USER, user.constData()) != SSH_OK ||
            ssh_options_set(m_session, SSH_OPTIONS_KNOWNHOSTS, knownHosts.constData()) != SSH_OK)
            throw Failure{QStringLiteral("Nieprawidłowe parametry połączenia z serwerem %1: %2")
                              .arg(m_where, sshError())};

        if (ssh_connect(m_session) != SSH_OK)
            throw Failure{
                QStringLiteral("Nie udało się połączyć z serwerem %1: %2").arg(m_where, sshError())};
        checkHostKey(target);
        authenticate(target);
        target.password.fill(QLatin1Char('\0'));

        m_sftp = sftp_new(m_session);
        if (m_sftp == nullptr || sftp_init(m_sftp) != SSH_OK)
            throw Failure{
                QStringLiteral("Serwer %1 nie udostępnia usługi SFTP: %2").arg(m_where, sftpError())};
        char* home = sftp_canonicalize_path(m_sftp, ".");
        m_home = home != nullptr ? QString::fromUtf8(home) : QStringLiteral(".");
        ssh_string_free_char(home);
        m_cwd = m_home;
        printOut(QStringLiteral("Połączono z serwerem %1 jako %2; katalog zdalny: %3")
                     .arg(m_where, target.user, m_cwd));
    }

    void close()
    {
        if (m_sftp != nullptr) {
            sftp_free(m_sftp);
            m_sftp = nullptr;
        }
        if (m_session != nullptr) {
            if (ssh_is_connected(m_session))
                ssh_disconnect(m_session);
            ssh_free(m_session);
            m_session = nullptr;
        }
    }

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
        const QByteArray pathBytes = path.toUtf8();
        sftp_attributes attributes = sftp_stat(m_sftp, pathBytes.constData());
        if (attributes == nullptr)
            throw Failure{QStringLiteral("Katalog zdalny %1 nie istnieje lub jest niedostępny (%2).")
                              .arg(directory, sftpError())};
        const bool isDirectory = attributes->type == SSH_FILEXFER_TYPE_DIRECTORY;
        sftp_attributes_free(attributes);
        if (!isDirectory)
            throw Failure{QStringLiteral("%1 na serwerze nie jest katalogiem.").arg(directory)};
        char* canonical = sftp_canonicalize_path(m_sftp, pathBytes.constData());
        if (canonical == nullptr)
            throw Failure{QStringLiteral("Nie udało się przejść do katalogu zdalnego %1 (%2).")
                              .arg(directory, sftpError())};
        m_cwd = QString::fromUtf8(canonical);
        ssh_string_free_char(canonical);
        printOut(QStringLiteral("Katalog zdalny: %1").arg(m_cwd));
    }

    void put(const QString& argument)
    {
        requireConnection();
        const QString localName = unquote(argument.trimmed());
        if (localName.isEmpty())
            throw Failure{QStringLiteral("Polecenie put wymaga nazwy pliku.")};
        QFile local(localName);
        if (!QFileInfo(localName).isFile() || !local.open(QIODevice::ReadOnly))
            throw Failure{
                QStringLiteral("Nie można otworzyć pliku %1: %2")
                    .arg(QFileInfo(localName).absoluteFilePath(),
                         local.exists() ? local.errorString() : QStringLiteral("plik nie istnieje"))};

        const QString remoteName = QFileInfo(localName).fileName();
        const QString remotePath = remoteJoin(m_cwd, remoteName);
        const QByteArray remoteBytes = remotePath.toUtf8();
        sftp_file remote = sftp_open(m_sftp, remoteBytes.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (remote == nullptr)
            throw Failure{QStringLiteral("Nie udało się utworzyć pliku %1 na serwerze (%2).")
                              .arg(remotePath, sftpError())};

        qint64 sent = 0;
        std::vector<char> buffer(32 * 1024);
        for (;;) {
            const qint64 count = local.read(buffer.data(), static_cast<qint64>(buffer.size()));
            if (count < 0) {
                sftp_close(remote);
                throw Failure{
                    QStringLiteral("Błąd odczytu pliku %1: %2").arg(localName, local.errorString())};
            }
            if (count == 0)
                break;
            const ssize_t written = sftp_write(remote, buffer.data(), static_cast<size_t>(count));
            if (written != count) {
                const QString reason = sftpError();
                sftp_close(remote);
                throw Failure{QStringLiteral("Przerwano wysyłanie pliku %1 po %2 B (%3).")
                                  .arg(localName)
                                  .arg(sent)
                                  .arg(reason)};
            }
            sent += count;
        }
        if (sftp_close(remote) != SSH_NO_ERROR)
            throw Failure{QStringLiteral("Nie udało się zamknąć pliku %1 na serwerze (%2).")
                              .arg(remotePath, sftpError())};

        sftp_attributes attributes = sftp_stat(m_sftp, remoteBytes.constData());
        if (attributes == nullptr)
            throw Failure{QStringLiteral("Nie udało się sprawdzić pliku %1 na serwerze (%2).")
                              .arg(remotePath, sftpError())};
        const bool hasSize = (attributes->flags & SSH_FILEXFER_ATTR_SIZE) != 0;
        const quint64 remoteSize = attributes->size;
        sftp_attributes_free(attributes);
        const qint64 localSize = QFileInfo(localName).size();
        if (!hasSize || remoteSize != static_cast<quint64>(sent) || sent != localSize)
            throw Failure{QStringLiteral(
                              "Plik %1 na serwerze ma %2 B, a plik lokalny %3 B: wysyłanie nie powiodło się.")
                              .arg(remotePath,
                                   hasSize ? QString::number(remoteSize) : QStringLiteral("nieznaną liczbę"))
                              .arg(localSize)};
        printOut(QStringLiteral("Wysłano %1 (%2 B) do %3").arg(localName).arg(sent).arg(remotePath));
    }

    void ls(const QString& argument)
    {
        requireConnection();
        const winscp::ListTarget target = winscp::parseListTarget(m_cwd, argument);
        const QString& directory = target.directory;
        const QString& mask = target.mask;
        const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(mask));

        const QByteArray directoryBytes = directory.toUtf8();
        sftp_dir dir = sftp_opendir(m_sftp, directoryBytes.constData());
        if (dir == nullptr)
            throw Failure{QStringLiteral("Nie udało się odczytać katalogu zdalnego %1 (%2).")
                              .arg(directory, sftpError())};
        struct Entry {
            QString name;
            quint64 size;
            bool isDirectory;
        };
        std::vector<Entry> entries;
        while (sftp_attributes attributes = sftp_readdir(m_sftp, dir)) {
            const QString name = QString::fromUtf8(attributes->name);
            if (name != QLatin1String(".") && name != QLatin1String("..") && pattern.match(name).hasMatch())
                entries.push_back({name, attributes->size, attributes->type == SSH_FILEXFER_TYPE_DIRECTORY});
            sftp_attributes_free(attributes);
        }
        const bool complete = sftp_dir_eof(dir) != 0;
        const QString reason = complete ? QString() : sftpError();
        sftp_closedir(dir);
        if (!complete)
            throw Failure{
                QStringLiteral("Przerwano odczyt katalogu zdalnego %1 (%2).").arg(directory, reason)};

        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.name < b.name; });
        for (const Entry& entry : entries)
            printOut(entry.isDirectory ? QStringLiteral("%1\t<DIR>").arg(entry.name)
                                       : QStringLiteral("%1\t%2").arg(entry.name).arg(entry.size));
        if (entries.empty())
            printOut(QStringLiteral("Brak plików pasujących do %1 w katalogu %2").arg(mask, directory));
    }

private:
    void requireConnection() const
    {
        if (m_sftp == nullptr)
            throw Failure{
                QStringLiteral("Brak połączenia z serwerem: skrypt musi zacząć się od polecenia open.")};
    }

    QString sshError() const { return QString::fromUtf8(ssh_get_error(m_session)); }

    QString sftpError() const
    {
        if (m_sftp != nullptr) {
            const QString text = sftpStatusText(sftp_get_error(m_sftp));
            if (!text.isEmpty())
                return text;
        }
        const QString text = sshError();
        return text.isEmpty() ? QStringLiteral("nieznany błąd") : text;
    }

    // Trust on first use: an unknown server's key is recorded; a recorded
    // server must show the same key again.
    void checkHostKey(const OpenTarget& target)
    {
        ssh_key serverKey = nullptr;
        if (ssh_get_server_publickey(m_session, &serverKey) != SSH_OK)
            throw Failure{
                QStringLiteral("Nie udało się odczytać klucza serwera %1: %2").arg(m_where, sshError())};
        const QString serverFingerprint = fingerprint(serverKey);
        ssh_key_free(serverKey);

        const QString file = knownHostsPath();
        const QString hostEntry =
            target.port == 22 ? target.host : QStringLiteral("[%1]:%2").arg(target.host).arg(target.port);
        switch (ssh_session_is_known_server(m_session)) {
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
                        "Jeśli administrator serwera potwierdzi, że klucz zmieniono, usuń wiersz zaczynający "
                        "się "
                        "od %4 z pliku %5; przy następnym połączeniu zostanie zapamiętany nowy klucz.")
                        .arg(m_where, recorded, serverFingerprint, hostEntry, file)};
            }
            case SSH_KNOWN_HOSTS_UNKNOWN:
            case SSH_KNOWN_HOSTS_NOT_FOUND: {
                QDir().mkpath(QFileInfo(file).absolutePath());
                if (ssh_session_update_known_hosts(m_session) != SSH_OK)
                    throw Failure{QStringLiteral("Nie udało się zapisać klucza serwera %1 w pliku %2: %3")
                                      .arg(m_where, file, sshError())};
                // One line that the program shows to the person: which key was trusted, and where.
                printOut(QStringLiteral("Pierwsze połączenie z serwerem %1: zaufano kluczowi %2 i zapisano go "
                                        "w pliku %3.")
                             .arg(m_where, serverFingerprint, file));
                return;
            }
            case SSH_KNOWN_HOSTS_ERROR:
            default:
                throw Failure{QStringLiteral("Nie udało się sprawdzić klucza serwera %1 w pliku %2: %3")
                                  .arg(m_where, file, sshError())};
        }
    }

    void authenticate(const OpenTarget& target)
    {
        QByteArray password = target.password.toUtf8();
        const auto wipe = [&password] { password.fill('\0'); };

        int result = ssh_userauth_none(m_session, nullptr);
        if (result == SSH_AUTH_SUCCESS) {
            wipe();
            return;
        }
        if (result == SSH_AUTH_ERROR) {
            wipe();
            throw Failure{QStringLiteral("Błąd logowania na serwer %1: %2").arg(m_where, sshError())};
        }
        const int methods = ssh_userauth_list(m_session, nullptr);
        bool tried = false;
        if (methods & SSH_AUTH_METHOD_PASSWORD) {
            tried = true;
            result = ssh_userauth_password(m_session, nullptr, password.constData());
        }
        if (result != SSH_AUTH_SUCCESS && result != SSH_AUTH_ERROR &&
            (methods & SSH_AUTH_METHOD_INTERACTIVE)) {
            tried = true;
            result = keyboardInteractive(password);
        }
        wipe();
        if (result == SSH_AUTH_SUCCESS)
            return;
        if (result == SSH_AUTH_ERROR)
            throw Failure{QStringLiteral("Błąd logowania na serwer %1: %2").arg(m_where, sshError())};
        if (!tried)
            throw Failure{QStringLiteral("Serwer %1 nie przyjmuje logowania hasłem.").arg(m_where)};
        throw Failure{
            QStringLiteral("Serwer %1 odrzucił logowanie użytkownika %2: nieprawidłowa nazwa użytkownika "
                           "lub hasło.")
                .arg(m_where, target.user)};
    }

    // Answers every prompt of the server with the password, once; a server
    // that asks again has refused it.
    int keyboardInteractive(const QByteArray& password)
    {
        bool answered = false;
        int result = ssh_userauth_kbdint(m_session, nullptr, nullptr);
        for (int round = 0; result == SSH_AUTH_INFO && round < 8; ++round) {
            const int prompts = ssh_userauth_kbdint_getnprompts(m_session);
            if (prompts > 0) {
                if (answered)
                    return SSH_AUTH_DENIED;
                for (int i = 0; i < prompts; ++i)
                    ssh_userauth_kbdint_setanswer(m_session, static_cast<unsigned int>(i),
                                                  password.constData());
                answered = true;
            }
            result = ssh_userauth_kbdint(m_session, nullptr, nullptr);
        }
        return result == SSH_AUTH_INFO ? SSH_AUTH_DENIED : result;
    }

    ssh_session m_session = nullptr;
    sftp_session m_sftp = nullptr;
    QString m_where;  // host:port, for messages
    QString m_home;   // where the login put us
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
    const std::vector<winscp::ScriptCommand> commands = winscp::parseScript(file.readAll());
    file.close();

    SftpClient client;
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
