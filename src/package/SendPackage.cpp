#include "package/SendPackage.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "package/PackageCheck.h"
#include "package/PackageName.h"
#include "platform/Error.h"
#include "platform/ProcessRunner.h"
#include "platform/SignalCleanup.h"
#include "platform/Win1250.h"

namespace {

const QString kClientCom = QStringLiteral("WinSCP3.com");
const QString kClientExe = QStringLiteral("WinSCP3.exe");

// Where the program's own client lies when START holds none.
QStringList& installedClientDirectories()
{
    static QStringList directories;
    return directories;
}
const QString kScriptName = QStringLiteral("ssh.txt");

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
        // The client refuses a script line holding any other control character.
        if (std::any_of(value.begin(), value.end(),
                        [](QChar c) { return c.category() == QChar::Other_Control; }))
            throw TarvinError(
                QStringLiteral("Ustawienia wysyłki SFTP zawierają znak sterujący. Popraw je na stronie "
                               "ustawień i spróbuj ponownie."));
        if (!win1250::canEncode(value))
            throw TarvinError(
                QStringLiteral("Ustawienia wysyłki SFTP zawierają znaki spoza strony kodowej Windows-1250. "
                               "Popraw je na stronie ustawień i spróbuj ponownie."));
    }
}

// Creates the script owner-only from the first byte on; the caller has
// removed any old one, so an existing file here is refused. Gives the file
// still open and locked, the mark of a live run.
int writeScript(const QString& path, const QByteArray& bytes)
{
    const QString failure = QStringLiteral("Nie udało się zapisać skryptu wysyłki %1 (%2).");
    const QByteArray name = QFile::encodeName(path);
    const int fd =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        throw TarvinError(
            failure.arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno))));
    ::flock(fd, LOCK_EX | LOCK_NB);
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
    return fd;
}

// Why the client did not deliver the package, in the user's words.
QString clientFailure(const ProcessResult& result, const QString& client)
{
    if (!result.started)
        return QStringLiteral("Nie udało się uruchomić programu %1 (%2).").arg(client, result.errorText);
    if (result.crashed)
        return QStringLiteral("Program %1 zakończył działanie nieoczekiwanie.").arg(client);
    // The client's lines may carry the server's words: no control
    // character of theirs reaches the user's terminal or message box.
    QStringList lines = QString::fromUtf8(result.standardError).trimmed().split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        line = escapeControlCharacters(line);
    }
    const QString text = lines.join(QLatin1Char('\n')).trimmed();
    if (!text.isEmpty())
        return text;
    return QStringLiteral("Program %1 zakończył pracę z kodem %2.").arg(client).arg(result.exitCode);
}

// What the client's FAILURE line says went wrong, as a sentence naming the
// server and what to check; empty for a kind it does not name.
QString failureSentence(const QByteArray& kind, const QString& server, const QString& remoteDir)
{
    // %1 the server, %2 the remote directory.
    static const struct {
        const char* kind;
        const char* sentence;
    } sentences[] = {
        {"refused",
         "Serwer %1 nie przyjął połączenia: na podanym porcie nic nie nasłuchuje albo serwer jest wyłączony. "
         "Sprawdź adres i port serwera w ustawieniach."},
        {"unknown-host",
         "Nie znaleziono serwera o nazwie %1. Sprawdź nazwę serwera w ustawieniach i połączenie z siecią."},
        {"unreachable",
         "Nie udało się połączyć z serwerem %1: serwer jest nieosiągalny albo nie ma połączenia z siecią."},
        {"no-answer", "Serwer %1 przestał odpowiadać, więc połączenie przerwano. Sprawdź połączenie z siecią."},
        {"login",
         "Serwer %1 odrzucił logowanie: nieprawidłowa nazwa użytkownika lub hasło. Sprawdź je w ustawieniach."},
        {"host-key",
         "Klucz serwera %1 różni się od zapamiętanego, więc połączenie odrzucono: ktoś może podszywać się pod "
         "serwer. Skontaktuj się z administratorem systemu KVR."},
        {"no-directory",
         "Na serwerze %1 nie ma katalogu „%2” albo nie można do niego wejść. Sprawdź katalog na serwerze w "
         "ustawieniach."},
        {"no-permission",
         "Serwer %1 nie pozwolił zapisać plików: brak uprawnień do katalogu na serwerze. Sprawdź katalog w "
         "ustawieniach albo skontaktuj się z administratorem systemu KVR."},
        {"refusal",
         "Serwer %1 odmówił zapisania plików (być może brak na nim miejsca). Skontaktuj się z administratorem "
         "systemu KVR."},
    };
    for (const auto& entry : sentences) {
        if (kind == entry.kind) {
            const QString sentence = QString::fromUtf8(entry.sentence);
            return sentence.contains(QLatin1String("%2")) ? sentence.arg(server, remoteDir) : sentence.arg(server);
        }
    }
    return {};
}

// The kind named by the client's FAILURE line; empty when there is none
// (a client of another make).
QByteArray failureKind(const QByteArray& standardOutput)
{
    QByteArray kind;
    for (const QByteArray& line : standardOutput.split('\n')) {
        if (line.startsWith("FAILURE "))
            kind = line.mid(8).trimmed();
    }
    return kind;
}

// A size for reading: "850 KB", "12,4 MB".
QString readableSize(qint64 bytes)
{
    const QLocale polish(QLocale::Polish, QLocale::Poland);
    if (bytes < 1000 * 1000)
        return QStringLiteral("%1 KB").arg(polish.toString((bytes + 999) / 1000));
    return QStringLiteral("%1 MB").arg(polish.toString(static_cast<double>(bytes) / 1e6, 'f', 1));
}

// The client's PROGRESS line in words; empty for any other line.
QString progressText(const QByteArray& line)
{
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() < 5 || parts[0] != "PROGRESS")
        return {};
    bool ok[3] = {};
    const qint64 sent = parts[1].toLongLong(&ok[0]);
    const qint64 total = parts[2].toLongLong(&ok[1]);
    const qint64 idle = parts[3].toLongLong(&ok[2]);
    if (!ok[0] || !ok[1] || !ok[2] || total < 0)
        return {};
    const QString name =
        escapeControlCharacters(QString::fromUtf8(line.mid(parts[0].size() + parts[1].size() + parts[2].size() +
                                                           parts[3].size() + 4)));
    const int percent = total > 0 ? static_cast<int>(std::clamp<qint64>(100 * sent / total, 0, 100)) : 100;
    QString text = QStringLiteral("Wysyłanie pliku %1: %2 z %3 (%4%)")
                       .arg(name, readableSize(sent), readableSize(total))
                       .arg(percent);
    if (idle >= 2)
        text += QStringLiteral(", serwer nie odpowiada od %1 s").arg(idle);
    return text;
}

// Moves one file, never over an existing one: a rename within one file
// system; across file systems a copy, removed again when the original
// cannot be. Gives the reason when the file did not move.
QString moveFile(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    int error = 0;
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return {};
    error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // A file system without the no-replace rename: check, then rename.
        struct stat st {};
        if (::lstat(target.constData(), &st) == 0)
            error = EEXIST;
        else if (::rename(source.constData(), target.constData()) == 0)
            return {};
        else
            error = errno;
    }
    if (error != EXDEV)
        return QString::fromLocal8Bit(std::strerror(error));
    QFile original(from);
    if (!original.copy(to))
        return original.errorString();
    if (!QFile::remove(from)) {
        const QString reason = QStringLiteral("nie można usunąć oryginału po skopiowaniu");
        QFile::remove(to);
        return reason;
    }
    return {};
}

// Moves the three package files into the archive directory. Returns the
// warning to show when they could not all be moved; the files then stay
// (or are put back) in START, and when putting one back fails too, the
// warning says where each file is.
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
        const QString problem = moveFile(start.filePath(name), QDir(archive).filePath(name));
        if (problem.isEmpty()) {
            moved << name;
            continue;
        }
        const QString reason = QStringLiteral("plik %1: %2.").arg(name, problem);
        QStringList stuck;
        for (const QString& back : moved) {
            if (!moveFile(QDir(archive).filePath(back), start.filePath(back)).isEmpty())
                stuck << back;
        }
        if (stuck.isEmpty())
            return failed.arg(QDir::toNativeSeparators(archive), reason) + kept;
        QStringList where;
        for (const QString& each : names)
            where << QStringLiteral("%1 w katalogu %2")
                         .arg(each, QDir::toNativeSeparators(stuck.contains(each) ? archive : startDir));
        return failed.arg(QDir::toNativeSeparators(archive), reason) +
               QStringLiteral(
                   "Nie udało się też przenieść z powrotem do katalogu %1 %2 %3. Pliki są teraz "
                   "w różnych katalogach: %4.")
                   .arg(QDir::toNativeSeparators(startDir),
                        stuck.size() == 1 ? QStringLiteral("pliku") : QStringLiteral("plików"),
                        stuck.join(QStringLiteral(", ")), where.join(QStringLiteral(", ")));
    }
    return {};
}

// The client's notices of a server key trusted for the first time.
QStringList firstUseNotices(const QByteArray& standardOutput)
{
    QStringList notices;
    for (const QString& line : QString::fromUtf8(standardOutput).split(QLatin1Char('\n'))) {
        const QString text = line.trimmed();
        if (text.startsWith(QStringLiteral("Pierwsze połączenie z serwerem ")))
            notices << escapeControlCharacters(text);
    }
    return notices;
}

}  // namespace

void setInstalledClientDirectories(const QStringList& directories)
{
    installedClientDirectories() = directories;
}

QString sftpClientDirectory(const QString& startDir)
{
    QStringList candidates{startDir};
    candidates += installedClientDirectories();
    for (const QString& candidate : candidates) {
        const QDir dir(candidate);
        if (QFileInfo::exists(dir.filePath(kClientCom)) && QFileInfo::exists(dir.filePath(kClientExe)))
            return QDir::cleanPath(dir.absolutePath());
    }
    return {};
}

bool removeLeftoverScript(const QString& startDir)
{
    return removeLeftoverSecretFile(startDir, kScriptName);
}

bool sendPackage(const PackageRequest& request, const QString& packageId, Feedback& feedback)
{
    // Absolute, since the client is given the script by its full path.
    const QString startDir = QDir(request.exportSettings.startDir).absolutePath();
    const QDir start(startDir);
    const QString clientDir = sftpClientDirectory(startDir);
    if (clientDir.isEmpty())
        throw TarvinError(QStringLiteral(
            "Nie można nawiązać połączenia z programem WinSCP3.(brak pliku WinSCP3.com lub WinSCP3.exe"));
    for (const QString& name : {kClientCom, kClientExe}) {
        const QString unsafe = unsafeProgramInStart(name, clientDir);
        if (!unsafe.isEmpty())
            throw TarvinError(unsafe);
    }
    const QString client = QDir(clientDir).filePath(kClientCom);

    checkScriptValues(request.sftp);
    // Only a whole package, on the files the client will put; only a name
    // of the identifier's form reaches the script.
    const QString problem = packageSendingProblem(startDir, packageId);
    if (!problem.isEmpty())
        throw TarvinError(problem);
    const QString scriptPath = start.filePath(kScriptName);
    ProcessResult result;
    {
        QFile::remove(scriptPath);
        SecretFileGuard guard(scriptPath);
        guard.holdOpen(writeScript(scriptPath, scriptText(request.sftp, packageId)));
        result = runProcess(client, {QStringLiteral("/script=") + scriptPath}, startDir, &feedback,
                            [&feedback](const QByteArray& line) {
                                const QString text = progressText(line);
                                if (!text.isEmpty())
                                    feedback.transferProgress(text);
                            });
    }
    const QString notSent = QStringLiteral("Nie udało się wysłać zestawu plików %1.\n").arg(packageId);
    const QString nextStep =
        QStringLiteral("\nZestaw plików pozostał w katalogu %1. Można go wysłać ponownie przyciskiem "
                       "„Wyślij ponownie” na stronie „Archiwum” albo poleceniem tarvin send %2.")
            .arg(QDir::toNativeSeparators(startDir), packageId);
    if (result.cancelled)
        throw TarvinError(notSent + QStringLiteral("Wysyłanie przerwano na żądanie użytkownika.") + nextStep);
    if (!result.succeeded()) {
        const QString clientText = clientFailure(result, kClientCom);
        // A client of another make names no kind: its own text is all there is.
        const QByteArray kind = result.started && !result.crashed ? failureKind(result.standardOutput) : "";
        if (kind.isEmpty())
            throw TarvinError(notSent + clientText + nextStep);
        const QString server = request.sftp.server + QLatin1Char(':') + request.sftp.port;
        QString sentence = failureSentence(kind, server, request.sftp.remoteDir);
        if (sentence.isEmpty()) {
            // The client's reason, without the place in the script.
            static const QRegularExpression scriptPlace(
                QStringLiteral("^Błąd w wierszu \\d+ skryptu \\(polecenie \\w+\\): "),
                QRegularExpression::MultilineOption);
            sentence = QStringLiteral("Wysyłanie na serwer %1 nie powiodło się: %2")
                           .arg(server, QString(clientText).remove(scriptPlace));
        }
        throw TarvinError(notSent + sentence + nextStep, clientText);
    }

    feedback.setProgress(7, 5);
    feedback.setStatus(QStringLiteral("Przeniesienie do archiwum ") + packageId + QLatin1Char('.'));
    feedback.repaint();
    feedback.pause(100);
    const QString archiveWarning = moveToArchive(startDir, request.archiveDir, packageId);
    feedback.setProgress(7, 6);
    feedback.pause(100);
    feedback.setProgress(7, 7);
    feedback.pause(100);
    const QString success =
        QStringLiteral("Pomyślnie zakończono wysyłanie danych o identyfikatorze ") + packageId + QLatin1Char('.');
    // Which server key was trusted is for the person to check, in the details.
    const QStringList notices = firstUseNotices(result.standardOutput);
    const QString details =
        notices.isEmpty()
            ? QString()
            : QStringLiteral("Przy pierwszym połączeniu z serwerem zapamiętano jego klucz. Porównaj odcisk "
                             "klucza (SHA256) z odciskiem podanym przez administratora systemu KVR; jeśli "
                             "się różnią, nie wysyłaj więcej danych i zgłoś to administratorowi.\n") +
                  notices.join(QLatin1Char('\n'));
    feedback.messageWithDetails(success, QStringLiteral("Sukces."), MessageIcon::Information, details);
    if (!archiveWarning.isEmpty())
        feedback.message(archiveWarning, QStringLiteral("Uwaga"), MessageIcon::Warning);
    return archiveWarning.isEmpty();
}
