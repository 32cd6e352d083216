/*
 * Decides whether a package in the start directory may be sent, by checking the very files that
 * will go out. packageSendingProblem checks the identifier, then opens the three package files
 * through openPackageFile and keeps their descriptors for the rest of the call, so the digest and
 * archive checks read the opened files rather than looking up the paths again. It reads the stored
 * digest from the .md5 descriptor, compares it with the MD5 of the zip descriptor, and only then
 * walks the archive with archiveProblem. The first check that fails gives the user's message, and
 * a TarvinError raised while reading the archive is turned into the same form; an empty text means
 * the package can be sent.
 */
#include "package/PackageCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <optional>

#include "digest/Md5.h"
#include "package/PackageList.h"
#include "package/PackageName.h"
#include "package/ZipArchive.h"
#include "platform/Error.h"
#include "platform/UniqueFd.h"

namespace {

// A digest file is 32 characters and perhaps a line end.
constexpr qint64 kDigestReadLimit = 4096;

// Opens one package file as it will be sent: never through a symbolic
// link, never blocking on a FIFO, only a regular file. Gives the reason
// when it cannot be one.
QString openPackageFile(const QString& path, std::optional<UniqueFd>& opened)
{
    // dirName gives the last path component, escaped so that a message never carries raw control
    // characters from a file name.
    const QString name = escapeControlCharacters(QDir(path).dirName());
    // O_NOFOLLOW makes the open fail with ELOOP when the last component is a symbolic link, and
    // O_NONBLOCK stops a FIFO from holding the open; whether the file is a regular one is checked
    // afterwards on the descriptor.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP)
            return QStringLiteral("%1 jest dowiązaniem symbolicznym, nie plikiem zestawu").arg(name);
        if (error == ENOENT)
            return QStringLiteral("brak pliku %1").arg(name);
        return QStringLiteral("nie można otworzyć pliku %1 (%2)")
            .arg(name, QString::fromLocal8Bit(std::strerror(error)));
    }
    // The descriptor goes into the caller's optional before the later checks, so the caller holds
    // it even when one of those checks fails.
    opened.emplace(fd);
    struct stat st {};
    // fstat on the descriptor rather than stat on the path, so the file whose type is checked is
    // the one that was opened.
    if (::fstat(fd, &st) != 0)
        return QStringLiteral("nie można sprawdzić pliku %1 (%2)")
            .arg(name, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("%1 nie jest zwykłym plikiem").arg(name);
    return {};
}

// Reads up to `limit` bytes from the start of fd.
std::optional<QByteArray> readStart(int fd, qint64 limit)
{
    // The buffer starts at the full limit and is cut down to what was read. pread with an explicit
    // offset reads from the start whatever the file position is. For a 34-byte file and a limit of
    // 4096, the first pread returns 34 and the second returns 0, so the result is 34 bytes.
    QByteArray bytes(limit, '\0');
    qint64 done = 0;
    while (done < limit) {
        const ssize_t n = ::pread(fd, bytes.data() + done, size_t(limit - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        done += n;
    }
    bytes.truncate(done);
    return bytes;
}

// What the archive holds, against what a package holds. Gives the reason
// when it holds anything else.
QString archiveProblem(int fd, const QString& zipPath, const QString& packageId)
{
    const QString zipName = escapeControlCharacters(QDir(zipPath).dirName());
    // The archive is read through the descriptor that is already open, with the entry bound passed
    // on.
    const ZipArchive archive(fd, zipPath, kPackageEntryLimit);
    const qint64 entries = archive.entryCount();
    // The entry count is checked before any entry is looked at.
    if (entries > kPackageEntryLimit)
        return QStringLiteral("archiwum %1 ma %2 pozycji, a zestaw plików ma ich najwyżej %3")
            .arg(zipName)
            .arg(entries)
            .arg(kPackageEntryLimit);
    // A bare "ID/" folder entry is allowed. Every other entry must be a statement name directly
    // under that folder; an entry outside it gets no name and is refused.
    const QString folder = packageId + QLatin1Char('/');
    QSet<QString> kinds;
    int year = 0;
    for (qint64 i = 0; i < entries; ++i) {
        const QString entry = archive.entryName(i);
        if (entry == folder)
            continue;
        const QString shown = escapeControlCharacters(entry);
        const std::optional<StatementFileName> name =
            entry.startsWith(folder) ? parseStatementFileName(entry.mid(folder.size())) : std::nullopt;
        if (!name)
            return QStringLiteral(
                       "archiwum %1 zawiera %2, a zestaw plików zawiera tylko katalog %3 "
                       "z zestawieniami EFPBD i EFSTK")
                .arg(zipName, shown, packageId);
        const QString kind = name->kind;
        const int entryYear = name->year;
        const int month = name->month;
        // A plan statement must be dated January, and any statement's month must lie between 1 and
        // 12. For example, month 3 on "PBD" is refused.
        if ((kind == QLatin1String("PBD") && month != 1) || month < 1 || month > 12)
            return QStringLiteral("archiwum %1 zawiera %2, którego data nie jest datą zestawienia")
                .arg(zipName, shown);
        if (kinds.contains(kind))
            return QStringLiteral("archiwum %1 zawiera więcej niż jedno zestawienie %2").arg(zipName, kind);
        // A year of 0 means no statement has been seen yet, so the first statement sets the year
        // and each later one must match it.
        if (year != 0 && entryYear != year)
            return QStringLiteral("zestawienia w archiwum %1 są z różnych lat budżetowych (%2 i %3)")
                .arg(zipName)
                .arg(year)
                .arg(entryYear);
        kinds.insert(kind);
        year = entryYear;
        // The size stated in the archive's directory is checked before anything is unpacked.
        const qint64 size = archive.declaredSize(i);
        if (size > kStatementSizeLimit)
            return QStringLiteral(
                       "zestawienie %1 w archiwum %2 ma według spisu archiwum %3 bajtów, więcej niż "
                       "%4 MiB")
                .arg(shown, zipName)
                .arg(size)
                .arg(kStatementSizeLimit / (1024 * 1024));
        // Read whole: the stored checksum is checked at its end.
        qint64 read = 0;
        // The callback counts the bytes actually produced, so an entry whose directory understates
        // its size is still stopped once it passes the bound; the TarvinError is caught in
        // packageSendingProblem.
        archive.readEntry(i, [&](const char*, qint64 n) {
            read += n;
            if (read > kStatementSizeLimit)
                throw TarvinError(QStringLiteral("zestawienie %1 w archiwum %2 ma więcej niż %3 MiB")
                                      .arg(shown, zipName)
                                      .arg(kStatementSizeLimit / (1024 * 1024)));
        });
    }
    // An archive that holds only the folder, or nothing at all, is refused.
    if (kinds.isEmpty())
        return QStringLiteral("archiwum %1 nie zawiera żadnego zestawienia").arg(zipName);
    return {};
}

}  // namespace

QString packageSendingProblem(const QString& startDir, const QString& packageId)
{
    // %1 takes the identifier and %2 the reason, which is written to fit in the middle of the
    // sentence.
    const QString refused = QStringLiteral("Zestawu plików %1 nie wysłano: %2. Utwórz zestaw ponownie.");
    if (!isPackageIdentifier(packageId))
        return QStringLiteral("„%1” nie jest identyfikatorem zestawu plików.")
            .arg(escapeControlCharacters(packageId));

    const QDir start(QDir(startDir).absolutePath());
    const QString zipPath = start.filePath(packageId + QStringLiteral(".zip"));
    const QString digestPath = start.filePath(packageId + QStringLiteral(".md5"));
    const QString semaphorePath = start.filePath(packageId + QStringLiteral(".sem"));
    std::optional<UniqueFd> zip, digest, semaphore;
    // The files are opened in the order zip, md5, sem, and the first failure is returned.
    for (const auto& [path, opened] : {std::pair<QString, std::optional<UniqueFd>*>{zipPath, &zip},
                                       {digestPath, &digest},
                                       {semaphorePath, &semaphore}}) {
        const QString problem = openPackageFile(path, *opened);
        if (!problem.isEmpty())
            return refused.arg(packageId, problem);
    }

    const QString digestName = packageId + QStringLiteral(".md5");
    // storedDigest accepts at most 32 digits plus one line end, so the limit only bounds how much
    // of an oversized file is read.
    const std::optional<QByteArray> digestBytes = readStart(digest->get(), kDigestReadLimit);
    if (!digestBytes)
        return refused.arg(packageId, QStringLiteral("nie można odczytać pliku %1").arg(digestName));
    QString reason;
    const std::optional<QByteArray> stored = storedDigest(*digestBytes, digestName, &reason);
    if (!stored)
        return refused.arg(packageId, reason);
    // The digest is computed from the zip descriptor, so the bytes digested belong to the file
    // that was checked to be a regular file.
    const std::optional<QByteArray> actual = md5OfDescriptor(zip->get());
    if (!actual)
        return refused.arg(packageId, QStringLiteral("nie można odczytać pliku %1.zip").arg(packageId));
    if (*actual != *stored)
        return refused.arg(
            packageId, QStringLiteral("skrót MD5 archiwum %1.zip nie zgadza się z zapisanym w pliku %1.md5")
                           .arg(packageId));

    // Reading the archive can raise TarvinError, for example when an entry reads past the size
    // bound.
    try {
        const QString problem = archiveProblem(zip->get(), zipPath, packageId);
        if (!problem.isEmpty())
            return refused.arg(packageId, problem);
    } catch (const TarvinError& error) {
        // The error text is fitted into the refused sentence by dropping a final period and
        // lowercasing its first letter: "Abc." becomes "abc".
        QString text = error.text();
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
        if (!text.isEmpty())
            text[0] = text[0].toLower();
        return refused.arg(packageId, text);
    }
    return {};
}
