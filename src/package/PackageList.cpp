/*
 * Finds the packages in the start and archive directories and turns them into rows and display
 * text. collect groups the .zip, .md5 and .sem files and any leftover directories under every name
 * that parses as a package time, sets each row's state, and has readArchive fill in the statements
 * and the digest check. readArchive keeps whole readings in a process-wide map guarded by a mutex,
 * one per zip path, and reuses a reading while the stamps of both files stay the same.
 * readStatements walks the archive's entries, counts rows with LineCounter when asked, sorts the
 * statements and derives the period from them. The digest helpers are also used by the sending
 * check, PackageEntryStream reads one entry under the same bounds, and the text functions format
 * rows for the page and the batch line.
 */
#include "package/PackageList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

#include "digest/Md5.h"
#include "package/ZipArchive.h"
#include "platform/Error.h"

namespace {

// Each suffix is four characters long; collect relies on this when it takes name.right(4) and
// chops four characters.
const QString kZip = QStringLiteral(".zip");
const QString kDigest = QStringLiteral(".md5");
const QString kSemaphore = QStringLiteral(".sem");

// A digest file is 32 characters; anything far longer is not one.
constexpr qint64 kDigestReadLimit = 4096;

// Lines of a statement file: the heading, then one a row. A last line
// without its line end counts. Counting stops at the statement size bound.
class LineCounter {
public:
    void add(const char* data, qint64 size)
    {
        // An empty chunk is ignored, so data[size - 1] is never read when size is 0.
        if (size <= 0)
            return;
        // The byte count accumulates across chunks. The throw leaves readEntry and reaches whoever
        // called readStatements.
        m_bytes += size;
        if (m_bytes > kStatementSizeLimit)
            throw TarvinError(QStringLiteral("Zestawienie ma więcej niż %1 MiB danych.")
                                  .arg(kStatementSizeLimit / (1024 * 1024)));
        m_lines += std::count(data, data + size, '\n');
        // Only the last byte of the latest chunk decides whether the final line lacks its line
        // end.
        m_lastWasLineEnd = data[size - 1] == '\n';
        m_empty = false;
    }
    qint64 rows() const
    {
        // "H\nA\nB" gives 2 line ends plus the unterminated line, so 3 lines and 2 rows. "H\n"
        // gives 1 line and 0 rows. Empty data gives 0 lines, which max turns into 0 rows rather
        // than -1.
        const qint64 lines = m_lines + (!m_empty && !m_lastWasLineEnd ? 1 : 0);
        return std::max<qint64>(0, lines - 1);
    }

private:
    qint64 m_lines = 0;
    qint64 m_bytes = 0;
    bool m_lastWasLineEnd = false;
    bool m_empty = true;
};

// The number of entries in a package's archive; more than a package holds
// raises TarvinError.
qint64 entryCountOfPackage(const ZipArchive& archive, const QString& zipPath)
{
    const qint64 entries = archive.entryCount();
    if (entries > kPackageEntryLimit)
        throw TarvinError(QStringLiteral("Archiwum %1 ma %2 pozycji, a zestaw plików ma ich najwyżej %3.")
                              .arg(escapeControlCharacters(QDir::toNativeSeparators(zipPath)))
                              .arg(entries)
                              .arg(kPackageEntryLimit));
    return entries;
}

void readStatements(PackageRow& row, PackageDetail detail)
{
    // Unlike the sending check, the archive is opened by path here.
    const ZipArchive archive(row.zipPath(), kPackageEntryLimit);
    const qint64 entries = entryCountOfPackage(archive, row.zipPath());
    for (qint64 i = 0; i < entries; ++i) {
        const QString entry = archive.entryName(i);
        // Only the part after the last '/' is parsed, so the folder name is not checked, and
        // entries that do not parse, such as the folder entry itself, are skipped without an
        // error.
        const QString fileName = entry.mid(entry.lastIndexOf(QLatin1Char('/')) + 1);
        const std::optional<StatementFileName> name = parseStatementFileName(fileName);
        if (!name)
            continue;
        const qint64 size = archive.declaredSize(i);
        if (size > kStatementSizeLimit)
            throw TarvinError(
                QStringLiteral("Zestawienie %1 w archiwum %2 ma według spisu archiwum %3 bajtów, więcej niż "
                               "%4 MiB: to nie jest zestawienie KVR.")
                    .arg(escapeControlCharacters(entry),
                         escapeControlCharacters(QDir::toNativeSeparators(row.zipPath())))
                    .arg(size)
                    .arg(kStatementSizeLimit / (1024 * 1024)));
        PackageStatement statement;
        statement.kind = name->kind;
        statement.fileName = fileName;
        statement.entry = entry;
        statement.year = name->year;
        statement.month = name->month;
        // A count of -1 stays for PackageDetail::Names, and packageStatementsText then shows the
        // kind alone.
        statement.rows = -1;
        if (detail == PackageDetail::Whole) {
            LineCounter counter;
            archive.readEntry(i, [&counter](const char* data, qint64 size) { counter.add(data, size); });
            statement.rows = counter.rows();
        }
        row.statements.push_back(statement);
    }
    // "PBD" sorts before "STK", and within one kind the file name, which carries the date, orders
    // the statements by date.
    std::stable_sort(row.statements.begin(), row.statements.end(),
                     [](const PackageStatement& a, const PackageStatement& b) {
                         // "PBD" before "STK", as the pipeline writes them.
                         return a.kind != b.kind ? a.kind < b.kind : a.fileName < b.fileName;
                     });
    // The period comes from the first balances statement after sorting. Without one, the first
    // statement gives the budget year alone and the month is left as the row had it.
    for (const PackageStatement& statement : row.statements) {
        if (statement.kind == QLatin1String("STK")) {
            row.periodYear = statement.year;
            row.periodMonth = statement.month;
            return;
        }
    }
    if (!row.statements.empty())
        row.periodYear = row.statements.front().year;
}

// What reading a package's archive found, kept while its two files stay as
// they were (same size, same modification time), so that showing the list
// again does not unpack and digest every archive anew.
// A file as it stands: any write changes its size, its modification time
// or at least its status change time (which no one can set back).
struct FileStamp {
    bool exists = false;
    qint64 size = 0;
    QDateTime modified;
    QDateTime changed;

    // The four fields together are compared by the defaulted operator==, so a change in any one of
    // them makes a cached reading stale.
    static FileStamp of(const QString& path)
    {
        const QFileInfo info(path);
        return {info.exists(), info.size(), info.lastModified(),
                info.fileTime(QFileDevice::FileMetadataChangeTime)};
    }
    bool operator==(const FileStamp&) const = default;
};

struct ArchiveReading {
    FileStamp zip;
    FileStamp digestFile;
    DigestCheck digest = DigestCheck::Missing;
    QString digestProblem;
    std::vector<PackageStatement> statements;
    int periodYear = 0;
    int periodMonth = 0;
    QString problem;
};

void readArchive(PackageRow& row, PackageDetail detail)
{
    // The map is shared by every call in the process. The lock is held through the whole reading,
    // digesting included, so concurrent calls run one after another.
    static std::mutex mutex;
    static std::map<QString, ArchiveReading> readings;
    const std::lock_guard<std::mutex> lock(mutex);

    const QString zipPath = row.zipPath();
    const QString digestPath = row.digestPath();
    const FileStamp zipStamp = FileStamp::of(zipPath);
    const FileStamp digestStamp = FileStamp::of(digestPath);
    auto known = readings.find(zipPath);
    // A reading is current only when both stamps match. A removed digest file changes exists, so
    // its old reading is not reused.
    const bool current =
        known != readings.end() && known->second.zip == zipStamp && known->second.digestFile == digestStamp;
    // With Names and nothing current, only the directory is read and nothing is cached; the row
    // keeps its digest field as it was. When a current whole reading exists, Names gets that
    // reading too, with its counts and digest.
    if (!current && detail == PackageDetail::Names) {
        // The archive's directory alone; nothing of it is kept.
        try {
            readStatements(row, detail);
        } catch (const TarvinError& error) {
            // Statements pushed before the throw are dropped, so a failed archive shows no
            // statements.
            row.statements.clear();
            row.problem = error.text();
        }
        return;
    }
    if (!current) {
        ArchiveReading reading;
        reading.zip = zipStamp;
        reading.digestFile = digestStamp;
        // The digest is checked separately from the statements, so a reading can have a digest
        // result and an archive problem at once.
        reading.digest = checkPackageDigest(zipPath, digestPath, &reading.digestProblem);
        // The reading works on a copy, so statements pushed before a throw never reach the cache
        // or the row.
        PackageRow read = row;
        try {
            readStatements(read, PackageDetail::Whole);
            reading.statements = read.statements;
            reading.periodYear = read.periodYear;
            reading.periodMonth = read.periodMonth;
        } catch (const TarvinError& error) {
            reading.problem = error.text();
        }
        // insert_or_assign replaces a stale reading. Nothing is ever removed, so the map holds one
        // reading for each zip path seen during the run.
        known = readings.insert_or_assign(zipPath, std::move(reading)).first;
    }
    const ArchiveReading& reading = known->second;
    row.digest = reading.digest;
    row.digestProblem = reading.digestProblem;
    row.statements = reading.statements;
    row.periodYear = reading.periodYear;
    row.periodMonth = reading.periodMonth;
    row.problem = reading.problem;
}

// The packages of one directory, by identifier.
void collect(const QString& directory, PackageLocation location, PackageDetail detail,
             std::vector<PackageRow>& rows)
{
    const QDir dir(directory);
    if (!dir.exists())
        return;
    std::map<QString, PackageRow> found;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& info : entries) {
        const QString name = info.fileName();
        QString id = name;
        // The suffix comparison is case-sensitive, so "ID.ZIP" does not count as a package file. A
        // directory keeps its whole name as the identifier.
        const QString suffix = name.right(4);
        const bool packageFile =
            info.isFile() && (suffix == kZip || suffix == kDigest || suffix == kSemaphore);
        if (packageFile)
            id.chop(4);
        else if (!info.isDir())
            continue;
        // Only names that packageIdentifierTime accepts count as packages; everything else in the
        // directory is skipped.
        const QDateTime made = packageIdentifierTime(id);
        if (!made.isValid())
            continue;
        // found[id] creates the row the first time the identifier is seen, and each later file or
        // directory adds its flag to that same row.
        PackageRow& row = found[id];
        row.id = id;
        row.location = location;
        row.directory = dir.absolutePath();
        row.made = made;
        if (!packageFile)
            row.hasDirectory = true;
        else if (suffix == kZip)
            row.hasZip = true;
        else if (suffix == kDigest)
            row.hasDigest = true;
        else
            row.hasSemaphore = true;
    }
    for (auto& [id, row] : found) {
        const bool complete = row.hasZip && row.hasDigest && row.hasSemaphore;
        // All three files are needed for Waiting or Sent. A leftover directory alone gives
        // Incomplete, while a complete set that also has a directory keeps the state of its
        // location.
        row.state = !complete
                        ? PackageState::Incomplete
                        : (location == PackageLocation::Start ? PackageState::Waiting : PackageState::Sent);
        // An archive is read even for an incomplete row, as long as its zip exists.
        if (row.hasZip)
            readArchive(row, detail);
        rows.push_back(std::move(row));
    }
}

QString twoDigits(int value)
{
    // 7 becomes "07".
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString PackageRow::zipPath() const
{
    return directory + QLatin1Char('/') + id + kZip;
}

QString PackageRow::digestPath() const
{
    return directory + QLatin1Char('/') + id + kDigest;
}

QString PackageRow::semaphorePath() const
{
    return directory + QLatin1Char('/') + id + kSemaphore;
}

bool PackageRow::hasBalancesFor(int year, int month) const
{
    return std::any_of(statements.begin(), statements.end(), [&](const PackageStatement& s) {
        return s.kind == QLatin1String("STK") && s.year == year && s.month == month;
    });
}

QString packageArchiveDirectory(const QString& startDir, const QString& archiveSetting)
{
    if (archiveSetting.isEmpty())
        return {};
    // A relative setting is resolved against the absolute start directory and an absolute one
    // stays as it is, then cleanPath folds "..": start /x/START with setting "../ARCH" gives
    // /x/ARCH.
    return QDir::cleanPath(QDir(QDir(startDir).absolutePath()).absoluteFilePath(archiveSetting));
}

std::vector<PackageRow> listPackages(const QString& startDir, const QString& archiveSetting,
                                     PackageDetail detail)
{
    std::vector<PackageRow> rows;
    const QString start = QDir::cleanPath(QDir(startDir).absolutePath());
    collect(start, PackageLocation::Start, detail, rows);
    const QString archive = packageArchiveDirectory(start, archiveSetting);
    // Canonical paths resolve links, so an archive setting that reaches START under another name
    // is not listed twice. A missing archive directory gives an empty canonical path and is then
    // skipped inside collect.
    if (!archive.isEmpty() && QFileInfo(archive).canonicalFilePath() != QFileInfo(start).canonicalFilePath())
        collect(archive, PackageLocation::Archive, detail, rows);
    // Newest first, then identifiers in descending order, then Start before Archive, so the same
    // package found in both places shows its waiting copy first.
    std::stable_sort(rows.begin(), rows.end(), [](const PackageRow& a, const PackageRow& b) {
        if (a.made != b.made)
            return a.made > b.made;
        if (a.id != b.id)
            return a.id > b.id;
        return a.location < b.location;
    });
    return rows;
}

std::optional<QByteArray> storedDigest(const QByteArray& bytes, const QString& digestName, QString* reason)
{
    QByteArray digits = bytes;
    // Only one line end is stripped: 32 digits plus "\r\n" is accepted, while 32 digits plus
    // "\n\n" leaves 33 characters and is refused.
    if (digits.endsWith("\r\n"))
        digits.chop(2);
    else if (digits.endsWith('\n'))
        digits.chop(1);
    const bool hex = digits.size() == 32 && std::all_of(digits.begin(), digits.end(), [](char c) {
                         return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
                     });
    if (hex)
        return digits.toLower();
    if (reason)
        *reason = bytes.isEmpty()
                      ? QStringLiteral("plik %1 jest pusty").arg(digestName)
                      : QStringLiteral("plik %1 nie zawiera samego skrótu MD5 (32 cyfr szesnastkowych)")
                            .arg(digestName);
    return std::nullopt;
}

DigestCheck checkPackageDigest(const QString& zipPath, const QString& digestPath, QString* reason)
{
    QFile digestFile(digestPath);
    // When either file is missing, the answer is Missing before anything is opened.
    if (!QFileInfo(digestPath).isFile() || !QFileInfo(zipPath).isFile())
        return DigestCheck::Missing;
    const QString digestName = escapeControlCharacters(QFileInfo(digestPath).fileName());
    if (!digestFile.open(QIODevice::ReadOnly)) {
        if (reason)
            *reason =
                QStringLiteral("nie można odczytać pliku %1 (%2)").arg(digestName, digestFile.errorString());
        return DigestCheck::Differs;
    }
    const std::optional<QByteArray> stored =
        storedDigest(digestFile.read(kDigestReadLimit), digestName, reason);
    if (!stored)
        return DigestCheck::Differs;
    // A digest that cannot be computed counts as Differs, with the reason saying the archive could
    // not be read.
    const std::optional<QByteArray> actual = md5OfFile(zipPath);
    if (actual && *stored == *actual)
        return DigestCheck::Matches;
    if (reason)
        *reason = actual ? QStringLiteral(
                               "skrót MD5 archiwum %1 nie zgadza się z zapisanym w pliku %2: "
                               "archiwum zmieniło się po podpisaniu albo plik %2 jest uszkodzony")
                               .arg(escapeControlCharacters(QFileInfo(zipPath).fileName()), digestName)
                         : QStringLiteral("nie można odczytać archiwum %1")
                               .arg(escapeControlCharacters(QFileInfo(zipPath).fileName()));
    return DigestCheck::Differs;
}

PackageEntryStream::PackageEntryStream(const QString& zipPath, const QString& entry)
    : m_archive(std::make_unique<ZipArchive>(zipPath, kPackageEntryLimit))
{
    // The constructor takes the first entry whose full name matches exactly. m_archive is declared
    // before m_reader, so the reader is destroyed before the archive it reads from.
    const qint64 entries = entryCountOfPackage(*m_archive, zipPath);
    for (qint64 i = 0; i < entries; ++i) {
        if (m_archive->entryName(i) != entry)
            continue;
        m_declaredSize = m_archive->declaredSize(i);
        if (m_declaredSize > kStatementSizeLimit)
            throw TarvinError(QStringLiteral("Zestawienie %1 w archiwum %2 ma więcej niż %3 MiB.")
                                  .arg(escapeControlCharacters(entry),
                                       escapeControlCharacters(QDir::toNativeSeparators(zipPath)))
                                  .arg(kStatementSizeLimit / (1024 * 1024)));
        m_reader = std::make_unique<ZipArchive::EntryReader>(m_archive->openEntry(i));
        return;
    }
    throw TarvinError(
        QStringLiteral("W archiwum %1 nie ma pliku %2.")
            .arg(escapeControlCharacters(QDir::toNativeSeparators(zipPath)), escapeControlCharacters(entry)));
}

PackageEntryStream::~PackageEntryStream() = default;

qint64 PackageEntryStream::read(char* data, qint64 size)
{
    // m_reader is always set once the constructor has returned normally.
    return m_reader->read(data, size);
}

QByteArray readPackageEntry(const QString& zipPath, const QString& entry)
{
    PackageEntryStream stream(zipPath, entry);
    QByteArray bytes;
    // The declared size only sets the reserve; the loop reads until read returns 0, wherever that
    // falls.
    bytes.reserve(stream.declaredSize());
    char buffer[32 * 1024];
    while (const qint64 read = stream.read(buffer, sizeof buffer))
        bytes.append(buffer, read);
    return bytes;
}

QString packageStateText(const PackageRow& row)
{
    // Incomplete, and any value the switch does not return on, falls through to "niekompletny".
    switch (row.state) {
        case PackageState::Waiting:
            return QStringLiteral("oczekuje");
        case PackageState::Sent:
            return QStringLiteral("wysłany");
        case PackageState::Incomplete:
            break;
    }
    return QStringLiteral("niekompletny");
}

QString packageDigestText(DigestCheck check)
{
    switch (check) {
        case DigestCheck::Matches:
            return QStringLiteral("zgodna");
        case DigestCheck::Differs:
            return QStringLiteral("niezgodna");
        case DigestCheck::Missing:
            break;
    }
    return QStringLiteral("brak");
}

QString packageMadeText(const PackageRow& row)
{
    return row.made.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString packagePeriodText(const PackageRow& row)
{
    // 2010 and 7 give "2010-07", 2010 and 0 give "2010", and a year of 0 gives an empty text.
    if (row.periodYear == 0)
        return {};
    const QString year = QStringLiteral("%1").arg(row.periodYear, 4, 10, QLatin1Char('0'));
    return row.periodMonth == 0 ? year : year + QLatin1Char('-') + twoDigits(row.periodMonth);
}

QString packageStatementsText(const PackageRow& row)
{
    // An archive problem replaces the statement list entirely.
    if (!row.problem.isEmpty())
        return QStringLiteral("archiwum nieczytelne");
    QStringList parts;
    for (const PackageStatement& statement : row.statements)
        parts << (statement.rows < 0 ? statement.kind
                                     : statement.kind + QLatin1Char(' ') + QString::number(statement.rows));
    return parts.join(QStringLiteral(", "));
}

QString packageLine(const PackageRow& row)
{
    // A dash stands in for an empty period or statement list, so that every column holds some
    // text.
    const auto orDash = [](const QString& text) { return text.isEmpty() ? QStringLiteral("-") : text; };
    QStringList fields{row.id,
                       packageMadeText(row),
                       packageStateText(row),
                       orDash(packagePeriodText(row)),
                       orDash(packageStatementsText(row)),
                       packageDigestText(row.digest)};
    QStringList reasons;
    if (!row.problem.isEmpty())
        reasons << row.problem;
    // The digest's reason is shown only when the check answered Differs.
    if (row.digest == DigestCheck::Differs && !row.digestProblem.isEmpty())
        reasons << row.digestProblem;
    for (QString& reason : reasons) {
        // Final periods are dropped so that the reasons join into one line separated by
        // semicolons.
        if (reason.endsWith(QLatin1Char('.')))
            reason.chop(1);
    }
    if (!reasons.isEmpty())
        fields << reasons.join(QStringLiteral("; "));
    // Control characters in identifiers, names and reasons are escaped in each field before the
    // fields are joined with tabs.
    for (QString& field : fields)
        field = escapeControlCharacters(field);
    return fields.join(QLatin1Char('\t'));
}
