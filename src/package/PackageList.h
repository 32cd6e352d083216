#pragma once

#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "package/PackageName.h"
#include "package/ZipArchive.h"

// The packages that START (waiting to be sent) and the FK archive directory
// (sent) hold, as plain rows for the "Archiwum" page, the batch mode and the
// delivery state of the "Start" page.

// Where the package lies and whether its three files are there.
enum class PackageState {
    Waiting,     // START: ID.zip, ID.md5 and ID.sem
    Sent,        // the FK archive directory: ID.zip, ID.md5 and ID.sem
    Incomplete,  // anything else of a package's name: a directory left by a failed run, a lone file
};

enum class PackageLocation { Start, Archive };

// Does ID.md5 hold the MD5 of ID.zip?
enum class DigestCheck {
    Matches,  // "zgodna"
    Differs,  // "niezgodna": the archive changed after it was signed, or the digest file is damaged
    Missing,  // "brak": no digest file, or no archive to check it against
};

// One statement file found inside the package's archive.
struct PackageStatement {
    QString kind;      // "PBD" or "STK"
    QString fileName;  // EFSTK2010-07-01.csv
    QString entry;     // its name inside the archive, ID/EFSTK2010-07-01.csv
    int year = 0;      // the statement date's year and month: the settlement
    int month = 0;     // period for "STK", January of the budget year for "PBD"
    qint64 rows = 0;   // data rows, the heading line not counted; -1 when not counted
};

struct PackageRow {
    QString id;
    PackageLocation location = PackageLocation::Start;
    PackageState state = PackageState::Incomplete;
    QString directory;  // absolute: START or the archive directory
    QDateTime made;     // dispatch date and time, read from the identifier
    bool hasZip = false;
    bool hasDigest = false;
    bool hasSemaphore = false;
    bool hasDirectory = false;                 // START/ID, left by a run that failed before packing
    std::vector<PackageStatement> statements;  // PBD first, then STK
    // The settlement period: from the balances statement; a package with the
    // plan alone knows its budget year only (periodMonth 0); none: both 0.
    int periodYear = 0;
    int periodMonth = 0;
    DigestCheck digest = DigestCheck::Missing;
    QString digestProblem;  // why the digest is "niezgodna"; empty otherwise
    QString problem;        // why the archive could not be read; empty when it could

    QString zipPath() const;
    QString digestPath() const;
    QString semaphorePath() const;
    bool hasBalancesFor(int year, int month) const;
};

// Bounds on reading a package's archive, decided from its directory before
// anything is unpacked: a package holds its folder and at most two
// statements, and no statement comes near this size.
constexpr qint64 kPackageEntryLimit = 8;
constexpr qint64 kStatementSizeLimit = qint64(256) * 1024 * 1024;

// The archive directory setting (FK_ARCH) as a path: relative to START when
// not absolute; empty when the setting is empty.
QString packageArchiveDirectory(const QString& startDir, const QString& archiveSetting);

// How much of each archive listPackages reads.
enum class PackageDetail {
    Whole,  // the statements with their rows counted, and the digest checked
    Names,  // the names of the statements alone (the period, the kinds): no
            // statement is unpacked and no archive digested, unless it was
            // read whole before and has not changed since; rows then -1
            // and the digest "brak"
};

// Every package in START and in the archive directory, newest first (by the
// identifier's date and time). A directory that is missing or unreadable
// contributes nothing; an archive that cannot be read gives its row a
// problem text and no statements. archiveSetting empty, or naming START
// itself: START alone.
std::vector<PackageRow> listPackages(const QString& startDir, const QString& archiveSetting,
                                     PackageDetail detail = PackageDetail::Whole);

// Compares ID.md5 with the MD5 of ID.zip now. With `reason`, it gets why
// the answer is "niezgodna".
DigestCheck checkPackageDigest(const QString& zipPath, const QString& digestPath, QString* reason = nullptr);

// The digest a digest file holds, as 32 lowercase hexadecimal digits: its
// 32 hexadecimal digits in either case, followed by nothing or by one line
// end (LF or CR LF), as other tools write it. Anything else gives nothing,
// and `reason` (when given) says what is wrong; digestName names the file.
std::optional<QByteArray> storedDigest(const QByteArray& bytes, const QString& digestName,
                                       QString* reason = nullptr);

// The bytes of one file inside a package's archive. Raises TarvinError.
QByteArray readPackageEntry(const QString& zipPath, const QString& entry);

// One file inside a package's archive, read piece by piece without holding
// it whole, with the checks of readPackageEntry. Raises TarvinError.
class PackageEntryStream {
public:
    PackageEntryStream(const QString& zipPath, const QString& entry);
    ~PackageEntryStream();
    // The size the archive declares for the file.
    qint64 declaredSize() const { return m_declaredSize; }
    // Up to size bytes into data; 0 at the end (where the stored checksum
    // is checked).
    qint64 read(char* data, qint64 size);

private:
    std::unique_ptr<ZipArchive> m_archive;
    std::unique_ptr<ZipArchive::EntryReader> m_reader;
    qint64 m_declaredSize = 0;
};

// The words the page and the batch mode show.
QString packageStateText(const PackageRow& row);   // "oczekuje", "wysłany", "niekompletny"
QString packageDigestText(DigestCheck check);      // "zgodna", "niezgodna", "brak"
QString packageMadeText(const PackageRow& row);    // "2010-08-16 09:05:07"
QString packagePeriodText(const PackageRow& row);  // "2010-07", "2010" (plan alone), "" (none)
// "PBD 12, STK 40": each statement's kind and row count (the kind alone
// when the rows were not counted); the problem when the archive cannot be
// read.
QString packageStatementsText(const PackageRow& row);
// One line of `tarvin packages`: identifier, date and time, state, period,
// statements, digest check, separated by tabs; then, when the archive
// cannot be read or the digest differs, why. Control characters are shown
// escaped.
QString packageLine(const PackageRow& row);
