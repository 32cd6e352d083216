/*
 * Carries out an SFTP client's script commands over one SftpConnection. run passes each parsed
 * line to open, cd, put, ls or close, and returns false on exit so the caller stops. open must
 * come first; every other command passes requireConnection and shares m_cwd, which cd changes and
 * against which put and ls resolve names. put writes to a ".filepart" name, checks the size on the
 * server, then renames it to the final name, accepting a file already there only when
 * settleExisting or settleUnseen find the same content. Each problem is thrown as a Failure with a
 * FailureKind, and put removes its partial file before passing the Failure on.
 */
#include "Commands.h"

#include <fcntl.h>
#include <libssh/sftp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Console.h"
#include "KnownHosts.h"

namespace winscp {

namespace {

// What a refusal of the server means for the person: no right to write, or
// a refusal without reason (a full disk says no more than that in SFTP 3).
FailureKind kindOf(const SftpConnection::Status& status)
{
    // Any code not listed, including a missing file, maps to Other. Callers that must tell a
    // missing directory apart check the code themselves, as cd does.
    switch (status.code) {
        case SSH_FX_PERMISSION_DENIED:
        case SSH_FX_WRITE_PROTECT:
            return FailureKind::NoPermission;
        case SSH_FX_FAILURE:
            return FailureKind::Refusal;
        default:
            return FailureKind::Other;
    }
}

// The progress of one upload on standard output, for the program that runs
// the client: "PROGRESS <bytes confirmed> <bytes in all> <seconds since
// anything moved> <file name>", at most twice a second, and once at the end.
class ProgressLine {
public:
    ProgressLine(QString name, qint64 total) : m_name(std::move(name)), m_total(total) { m_since.start(); }

    // The first report always prints. Later ones wait until 500 ms have passed since the previous
    // print, except the final one. Idle time is shown in whole seconds, so 1999 ms prints 1.
    void report(qint64 sent, qint64 idleMs, bool last = false)
    {
        if (!last && m_shown && m_since.elapsed() < kEveryMs)
            return;
        m_shown = true;
        m_since.restart();
        printOut(QStringLiteral("PROGRESS %1 %2 %3 %4").arg(sent).arg(m_total).arg(idleMs / 1000).arg(m_name));
    }

private:
    static constexpr qint64 kEveryMs = 500;
    QString m_name;
    qint64 m_total;
    QElapsedTimer m_since;
    bool m_shown = false;
};

// Opens a file to be sent, never through a symbolic link, and only a
// regular file: a link in START could send any file the user may read.
// O_NONBLOCK keeps the open of a named pipe from waiting for a writer.
void openLocalFile(const QString& localName, QFile& local)
{
    // The absolute path is used only in messages. The open itself uses the name as given, relative
    // to the working directory.
    const QString path = QFileInfo(localName).absoluteFilePath();
    const int fd = ::open(QFile::encodeName(localName).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat link {};
        QString reason;
        // With O_NOFOLLOW, a link as the last name part fails with ELOOP. lstat confirms it really
        // is a link before saying so; otherwise the system's error text is used.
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
    // fstat checks the descriptor that was actually opened, so the test applies to that very file
    // and not to whatever the name points at later. Directories, pipes and devices are refused
    // here.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const QString reason = S_ISDIR(info.st_mode)
                                   ? QStringLiteral("to katalog, a wysyłane są tylko zwykłe pliki")
                                   : QStringLiteral("to nie jest zwykły plik");
        ::close(fd);
        throw Failure{QStringLiteral("Nie można otworzyć pliku %1: %2.").arg(path, reason)};
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // O_NONBLOCK was cleared just before, so reads wait normally. QFile takes over the descriptor
    // and closes it; if QFile refuses it, the descriptor is closed here.
    if (!local.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw Failure{QStringLiteral("Nie można otworzyć pliku %1: %2.").arg(path, local.errorString())};
    }
}

Failure differentFile(const QString& path, const QString& localName)
{
    return Failure{QStringLiteral("Plik %1 już jest na serwerze i nie jest taki sam jak %2: nie "
                                  "nadpisano go, wysyłanie przerwano.")
                       .arg(path, localName)};
}

}  // namespace

// Commands are compared exactly by name. The argument is passed on as it stands, and each command
// trims and parses it itself.
bool SftpClient::run(const ScriptCommand& line)
{
    const QString& command = line.command;
    if (command == QLatin1String("open"))
        open(line.argument);
    else if (command == QLatin1String("cd"))
        cd(line.argument);
    else if (command == QLatin1String("put"))
        put(line.argument);
    else if (command == QLatin1String("ls"))
        ls(line.argument);
    else if (command == QLatin1String("close"))
        close();
    else if (command == QLatin1String("exit"))
        return false;
    else
        throw Failure{QStringLiteral("Nieznane polecenie %1.").arg(line.commandAsWritten)};
    return true;
}

void SftpClient::open(const QString& argument)
{
    // Any earlier connection is closed first, so a second open replaces it instead of failing.
    close();
    OpenTarget target = parseOpenTarget(argument);
    const QString knownHosts = knownHostsPath();
    // The callback checks the host key against the known-hosts file while the connection is being
    // set up.
    m_connection.open(target, knownHostsOption(knownHosts), [&](ssh_session session) {
        checkHostKey(session, target, m_connection.where(), knownHosts);
    });
    // The password text is overwritten once the connection is set up.
    target.password.fill(QLatin1Char('\0'));
    // The server's answer for "." becomes the home directory, which cd with no argument returns
    // to.
    m_home = m_connection.realPath(QStringLiteral("."));
    m_cwd = m_home;
    printOut(QStringLiteral("Połączono z serwerem %1 jako %2; katalog zdalny: %3")
                 .arg(m_connection.where(), target.user, m_cwd));
}

void SftpClient::cd(const QString& argument)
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
    // A missing file or path is reported as NoDirectory; other refusals are classified by kindOf.
    const auto attributes = m_connection.stat(path, true, &status);
    if (!attributes)
        throw Failure{QStringLiteral("Katalog zdalny %1 nie istnieje lub jest niedostępny (%2).")
                          .arg(directory, status.text),
                      status.code == SSH_FX_NO_SUCH_FILE || status.code == SSH_FX_NO_SUCH_PATH
                          ? FailureKind::NoDirectory
                          : kindOf(status)};
    if (!attributes->isDirectory)
        throw Failure{QStringLiteral("%1 na serwerze nie jest katalogiem.").arg(directory)};
    // The server's realPath gives the canonical form, so ".", ".." and links in the argument do
    // not pile up in m_cwd.
    m_cwd = m_connection.realPath(path);
    printOut(QStringLiteral("Katalog zdalny: %1").arg(m_cwd));
}

void SftpClient::put(const QString& argument)
{
    requireConnection();
    const QString localName = unquote(argument.trimmed());
    if (localName.isEmpty())
        throw Failure{QStringLiteral("Polecenie put wymaga nazwy pliku.")};
    QFile local;
    openLocalFile(localName, local);
    const qint64 localSize = local.size();

    // Only the file name of the local path is used remotely: "out/a.zip" goes to m_cwd/a.zip and
    // is first written as a.zip.filepart.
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
        // settleExisting either reports that the same file is already there or throws. Nothing is
        // sent in either case.
        settleExisting(finalPath, &*there, local, localName);
        return;
    }

    // Created anew, or cut to nothing when an earlier attempt left it.
    const auto handle = m_connection.openForWriting(partPath, &status);
    if (!handle)
        throw Failure{
            QStringLiteral("Nie udało się utworzyć pliku %1 na serwerze (%2).").arg(partPath, status.text),
            kindOf(status)};
    // Tells the catch below whether the remote handle still needs closing before the part is
    // removed.
    bool handleOpen = true;
    try {
        qint64 sent = 0;
        ProgressLine progress(remoteName, localSize);
        // The heartbeat lets the connection report progress while writing or waiting. It reads
        // sent by reference, and writeAll keeps that count updated.
        m_connection.setHeartbeat([&progress, &sent](qint64 idleMs) { progress.report(sent, idleMs); });
        // Declared after progress and sent, so it is destroyed first. It clears the callback
        // before the objects it refers to are gone, also when writeAll throws.
        struct StopHeartbeat {
            SftpConnection& connection;
            ~StopHeartbeat() { connection.setHeartbeat({}); }
        } stopHeartbeat{m_connection};
        const auto refusedWrite = m_connection.writeAll(*handle, local, &sent, localName);
        // The final line is printed even when a write was refused, so the caller sees how far the
        // upload got.
        progress.report(sent, 0, true);
        if (const auto& refused = refusedWrite)
            throw Failure{QStringLiteral("Przerwano wysyłanie pliku %1 po %2 B (%3).")
                              .arg(localName)
                              .arg(sent)
                              .arg(refused->text),
                              kindOf(*refused)};
        // Cleared before closing, so a failed close is not followed by a second close in the
        // catch.
        handleOpen = false;
        if (const auto refused = m_connection.closeHandle(*handle))
            throw Failure{QStringLiteral("Nie udało się zamknąć pliku %1 na serwerze (%2).")
                              .arg(partPath, refused->text),
                          kindOf(*refused)};

        // Only a whole file gets its final name.
        const auto attributes = m_connection.stat(partPath, false, &status);
        if (!attributes)
            throw Failure{QStringLiteral("Nie udało się sprawdzić pliku %1 na serwerze (%2).")
                              .arg(partPath, status.text)};
        // Both the size the server reports and the count writeAll confirmed must equal the local
        // size. A server that reports no size counts as a mismatch.
        if (!attributes->hasSize || attributes->size != static_cast<quint64>(localSize) || sent != localSize)
            throw Failure{QStringLiteral(
                              "Plik %1 na serwerze ma %2 B, a plik lokalny %3 B: wysyłanie nie powiodło się.")
                              .arg(partPath, attributes->hasSize ? QString::number(attributes->size)
                                                                 : QStringLiteral("nieznaną liczbę"))
                              .arg(localSize)};
        // On a refused rename, local is rewound because writeAll has read it to the end, while
        // settleExisting and sameContent compare from the current position.
        if (const auto refused = m_connection.rename(partPath, finalPath)) {
            // SFTP's rename never replaces a file: was that the reason?
            if (!local.seek(0))
                throw Failure{
                    QStringLiteral("Błąd odczytu pliku %1: %2").arg(localName, local.errorString())};
            // A visible final file is accepted or rejected by settleExisting. If the server says
            // it does not exist, the rename failed for another reason. Any other stat failure lets
            // settleUnseen read it; if it cannot, the rename failure is reported. When the file is
            // accepted, the partial copy is removed and no "sent" line is printed.
            if (const auto there = m_connection.stat(finalPath, false, &status)) {
                settleExisting(finalPath, &*there, local, localName);
            } else if (status.code == SSH_FX_NO_SUCH_FILE || !settleUnseen(finalPath, local, localName)) {
                throw Failure{QStringLiteral("Nie udało się zmienić nazwy pliku %1 na %2 na serwerze (%3).")
                                  .arg(partPath, remoteName, refused->text),
                              kindOf(*refused)};
            }
            // The file was there already, the same: the copy goes.
            removePart(nullptr, partPath);
            return;
        }
        printOut(QStringLiteral("Wysłano %1 (%2 B) do %3").arg(localName).arg(sent).arg(finalPath));
    } catch (const Failure&) {
        // Any Failure above, including one from settleExisting after a refused rename, removes the
        // partial file, closing the handle first only if it is still open. The original Failure is
        // then rethrown.
        removePart(handleOpen ? &*handle : nullptr, partPath);
        throw;
    }
}

void SftpClient::ls(const QString& argument)
{
    requireConnection();
    const winscp::ListTarget target = winscp::parseListTarget(m_cwd, argument);
    const QString& directory = target.directory;
    const QString& mask = target.mask;
    // wildcardToRegularExpression anchors the pattern, so "*.zip" must match the whole name.
    const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(mask));

    SftpConnection::Status status;
    auto entries = m_connection.readDirectory(directory, &status);
    if (!entries)
        throw Failure{
            QStringLiteral("Nie udało się odczytać katalogu zdalnego %1 (%2).").arg(directory, status.text)};
    // "." and ".." are dropped even when the mask would match them.
    std::erase_if(*entries, [&pattern](const SftpConnection::Entry& entry) {
        return entry.name == QLatin1String(".") || entry.name == QLatin1String("..") ||
               !pattern.match(entry.name).hasMatch();
    });
    // QString comparison orders by UTF-16 code units, so upper-case names sort before lower-case
    // ones.
    std::sort(entries->begin(), entries->end(),
              [](const SftpConnection::Entry& a, const SftpConnection::Entry& b) { return a.name < b.name; });
    for (const SftpConnection::Entry& entry : *entries)
        printOut(entry.attributes.isDirectory
                     ? QStringLiteral("%1\t<DIR>").arg(entry.name)
                     : QStringLiteral("%1\t%2").arg(entry.name).arg(entry.attributes.size));
    if (entries->empty())
        printOut(QStringLiteral("Brak plików pasujących do %1 w katalogu %2").arg(mask, directory));
}

void SftpClient::requireConnection() const
{
    // Two separate messages: the connection was never opened, or it was opened and has since
    // broken.
    if (!m_connection.isOpen())
        throw Failure{
            QStringLiteral("Brak połączenia z serwerem: skrypt musi zacząć się od polecenia open.")};
    if (!m_connection.usable())
        throw Failure{
            QStringLiteral("Połączenie z serwerem %1 zostało przerwane.").arg(m_connection.where())};
}

void SftpClient::settleExisting(const QString& path, const SftpConnection::Attributes* there, QFile& local,
                                const QString& localName)
{
    // Counts only the bytes from local's current position, so callers must have it at the start. A
    // freshly opened file already is, and put rewinds it after a refused rename.
    const auto localLeft = static_cast<quint64>(local.size() - local.pos());
    // A directory, or a file whose reported size differs, counts as different without reading.
    // When no size is reported, the content is compared anyway.
    if (there->isDirectory || (there->hasSize && there->size != localLeft))
        throw differentFile(path, localName);
    SftpConnection::Status status;
    // Two empty files are the same without reading (a drop box may not
    // let us read).
    const std::optional<bool> same = there->hasSize && there->size == 0
                                         ? std::optional<bool>(true)
                                         : m_connection.sameContent(path, local, &status);
    // nullopt means the server would not let the file be read. Sameness is then unknown, so the
    // upload stops with advice instead of overwriting.
    if (!same)
        throw Failure{QStringLiteral(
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

// Used when the final file could not be stat'ed for a reason other than its absence. It compares
// content directly, returns false when the file cannot be read so the caller reports its own
// failure, and throws when the content differs.
bool SftpClient::settleUnseen(const QString& path, QFile& local, const QString& localName)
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

void SftpClient::removePart(const QByteArray* openHandle, const QString& partPath)
{
    // A broken connection can neither close nor remove anything, so the part is left in place.
    if (!m_connection.usable())
        return;
    try {
        if (openHandle != nullptr)
            m_connection.closeHandle(*openHandle);
        // Checked again, since closing the handle goes over the same connection and could leave it
        // unusable.
        if (m_connection.usable())
            m_connection.remove(partPath);
    } catch (const Failure&) {
        // The upload's own failure is the one to report.
    }
}

}  // namespace winscp
