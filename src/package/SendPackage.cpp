#include "package/SendPackage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <cstring>

#include "platform/Error.h"
#include "platform/ProcessRunner.h"
#include "platform/Win1250.h"

namespace {

const QString kClientCom = QStringLiteral("WinSCP3.com");
const QString kClientExe = QStringLiteral("WinSCP3.exe");
const QString kScriptName = QStringLiteral("ssh.txt");

// Removes the script (it holds the password) however the step ends.
class ScriptGuard {
public:
    explicit ScriptGuard(QString path) : m_path(std::move(path)) {}
    ~ScriptGuard() { QFile::remove(m_path); }
    ScriptGuard(const ScriptGuard&) = delete;
    ScriptGuard& operator=(const ScriptGuard&) = delete;

private:
    QString m_path;
};

// The six lines the client carries out, as the fields hold the values.
QByteArray scriptText(const SftpSettings& sftp, const QString& packageId)
{
    const QStringList lines{
        QStringLiteral("open sftp://") + sftp.user + QLatin1Char(':') + sftp.password + QLatin1Char('@') +
            sftp.server + QLatin1Char(':') + sftp.port,
        QStringLiteral("CD ") + sftp.remoteDir,
        QStringLiteral("put ") + packageId + QStringLiteral(".zip "),
        QStringLiteral("put ") + packageId + QStringLiteral(".md5 "),
        QStringLiteral("put ") + packageId + QStringLiteral(".sem "),
        QStringLiteral("ls ") + packageId + QStringLiteral(".*"),
    };
    QString text;
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    return win1250::encode(text);
}

// A value holding a line break would add commands of its own to the script;
// one the code page cannot hold would reach the server changed.
void checkScriptValues(const SftpSettings& sftp)
{
    const QString values[] = {sftp.user, sftp.password, sftp.server, sftp.port, sftp.remoteDir};
    for (const QString& value : values) {
        if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')))
            throw TarvinError(
                QStringLiteral("Ustawienia wysyłki SFTP zawierają znak końca wiersza. Popraw je na stronie "
                               "ustawień i spróbuj ponownie."));
        if (!win1250::canEncode(value))
            throw TarvinError(
                QStringLiteral("Ustawienia wysyłki SFTP zawierają znaki spoza strony kodowej Windows-1250. "
                               "Popraw je na stronie ustawień i spróbuj ponownie."));
    }
}

// Creates the script owner-only from the first byte on; the caller has
// removed any old one, so an existing file here is refused.
void writeScript(const QString& path, const QByteArray& bytes)
{
    const QString failure = QStringLiteral("Nie udało się zapisać skryptu wysyłki %1 (%2).");
    const QByteArray name = QFile::encodeName(path);
    const int fd =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        throw TarvinError(
            failure.arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno))));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            throw TarvinError(
                failure.arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(error))));
        }
        done += n;
    }
    if (::close(fd) != 0)
        throw TarvinError(
            failure.arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno))));
}

// Why the client did not deliver the package, in the user's words.
QString clientFailure(const ProcessResult& result, const QString& client)
{
    if (!result.started)
        return QStringLiteral("Nie udało się uruchomić programu %1 (%2).").arg(client, result.errorText);
    if (result.crashed)
        return QStringLiteral("Program %1 zakończył działanie nieoczekiwanie.").arg(client);
    const QString text = QString::fromUtf8(result.standardError).trimmed();
    if (!text.isEmpty())
        return text;
    return QStringLiteral("Program %1 zakończył pracę z kodem %2.").arg(client).arg(result.exitCode);
}

// Moves the three package files into the archive directory. Returns the
// warning to show when they could not all be moved; the files then stay
// (or are put back) in START.
QString moveToArchive(const QString& startDir, const QString& archiveSetting, const QString& packageId)
{
    const QStringList names{packageId + QStringLiteral(".zip"), packageId + QStringLiteral(".md5"),
                            packageId + QStringLiteral(".sem")};
    const QString kept = QStringLiteral("Pliki %1.zip, %1.md5 i %1.sem pozostały w katalogu %2.")
                             .arg(packageId, QDir::toNativeSeparators(startDir));
    if (archiveSetting.isEmpty())
        return QStringLiteral(
                   "Nie podano katalogu archiwum FK, więc wysłanych plików nie przeniesiono do archiwum. ") +
               kept;

    const QDir start(startDir);
    const QString archive = QDir::cleanPath(start.absoluteFilePath(archiveSetting));
    const QString failed =
        QStringLiteral("Nie udało się przenieść wysłanych plików do katalogu archiwum %1: %2 ");
    if (!QDir().mkpath(archive) || !QFileInfo(archive).isDir())
        return failed.arg(QDir::toNativeSeparators(archive), QStringLiteral("nie można utworzyć katalogu.")) +
               kept;

    for (const QString& name : names) {
        if (QFileInfo::exists(QDir(archive).filePath(name)))
            return failed.arg(QDir::toNativeSeparators(archive),
                              QStringLiteral("plik %1 już tam jest.").arg(name)) +
                   kept;
    }
    QStringList moved;
    for (const QString& name : names) {
        QFile file(start.filePath(name));
        if (!file.rename(QDir(archive).filePath(name))) {
            const QString reason = QStringLiteral("plik %1: %2.").arg(name, file.errorString());
            for (const QString& back : moved)
                QFile::rename(QDir(archive).filePath(back), start.filePath(back));
            return failed.arg(QDir::toNativeSeparators(archive), reason) + kept;
        }
        moved << name;
    }
    return {};
}

}  // namespace

bool sendPackage(const PackageRequest& request, const QString& packageId, Feedback& feedback)
{
    // Absolute, since the client is given the script by its full path.
    const QString startDir = QDir(request.exportSettings.startDir).absolutePath();
    const QDir start(startDir);
    const QString client = start.filePath(kClientCom);
    if (!QFileInfo::exists(client) || !QFileInfo::exists(start.filePath(kClientExe)))
        throw TarvinError(QStringLiteral(
            "Nie można nawiązać połączenia z programem WinSCP3.(brak pliku WinSCP3.com lub WinSCP3.exe"));

    checkScriptValues(request.sftp);
    const QString scriptPath = start.filePath(kScriptName);
    ProcessResult result;
    {
        QFile::remove(scriptPath);
        ScriptGuard guard(scriptPath);
        writeScript(scriptPath, scriptText(request.sftp, packageId));
        result = runProcess(client, {QStringLiteral("/script=") + scriptPath}, startDir);
    }
    if (!result.succeeded())
        throw TarvinError(QStringLiteral("Nie udało się wysłać zestawu plików %1.\n").arg(packageId) +
                          clientFailure(result, kClientCom));

    feedback.setProgress(7, 5);
    feedback.setStatus(QStringLiteral("Przeniesienie do archiwum ") + packageId + QLatin1Char('.'));
    feedback.repaint();
    feedback.pause(100);
    const QString archiveWarning = moveToArchive(startDir, request.archiveDir, packageId);
    feedback.setProgress(7, 6);
    feedback.pause(100);
    feedback.setProgress(7, 7);
    feedback.pause(100);
    feedback.message(QStringLiteral("Pomyślnie zakończono wysyłanie danych o identyfikatorze ") + packageId +
                         QLatin1Char('.'),
                     QStringLiteral("Sukces."), MessageIcon::Warning);
    if (!archiveWarning.isEmpty())
        feedback.message(archiveWarning, QStringLiteral("Uwaga"), MessageIcon::Warning);
    return archiveWarning.isEmpty();
}
