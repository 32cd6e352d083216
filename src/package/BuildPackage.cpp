/*
 * Builds one feed package under START and, when asked, sends it. The steps run in a fixed order:
 * make the identifier and the statement names, create the directory START/ID, export the
 * statements into it as CSV files, zip that directory with 7z, write the archive's MD5 digest to
 * ID.md5, delete the CSV files and the directory, and create an empty ID.sem. Each failure goes
 * through errorExit, which resets the progress bar and shows an error message. TrackingFeedback
 * sits between buildPackage and the caller's feedback, so that errorExit resets the bar to
 * whatever maximum the exports last set.
 */
#include "package/BuildPackage.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <vector>

#include "digest/Md5.h"
#include "package/ExportStatement.h"
#include "package/PackageName.h"
#include "package/SendPackage.h"
#include "platform/Error.h"
#include "platform/ProcessRunner.h"

namespace {

// Title of every error message that errorExit shows.
const QString kErrorTitle = QStringLiteral("Błąd KVR.");
// The progress maximum for the build's own steps. The positions set here are 0 to 4, and 7 once an
// unsent package is done.
constexpr int kStages = 7;
// The pause, in milliseconds, passed to feedback.pause between steps so each status stays visible.
constexpr int kPauseMs = 100;

// Passes everything on and remembers the progress bar's maximum, which the
// exports change for their own records; the error exit keeps it.
class TrackingFeedback : public Feedback {
public:
    // m_maximum starts at kStages, so an error raised before any setProgress call still resets a
    // bar of 7.
    explicit TrackingFeedback(Feedback& inner) : m_inner(inner) {}
    // Each call records the maximum before passing it on, because exportStatements may set a bar
    // of its own size.
    void setProgress(int maximum, int position) override
    {
        m_maximum = maximum;
        m_inner.setProgress(maximum, position);
    }
    void setStatus(const QString& text) override { m_inner.setStatus(text); }
    void repaint() override { m_inner.repaint(); }
    void pause(int milliseconds) override { m_inner.pause(milliseconds); }
    void message(const QString& text, const QString& title, MessageIcon icon) override
    {
        m_inner.message(text, title, icon);
    }
    void messageWithDetails(const QString& text, const QString& title, MessageIcon icon,
                            const QString& details) override
    {
        m_inner.messageWithDetails(text, title, icon, details);
    }
    void transferProgress(const QString& text) override { m_inner.transferProgress(text); }
    void programStarted(qint64 processId) override { m_inner.programStarted(processId); }
    bool cancelRequested() override { return m_inner.cancelRequested(); }
    void programFinished() override { m_inner.programFinished(); }
    int maximum() const { return m_maximum; }

private:
    Feedback& m_inner;
    int m_maximum = kStages;
};

// Clears the status and puts the bar at 0 of the last maximum, then repaints before the message
// box appears. It always returns false, so callers can write `return errorExit(...)`.
bool errorExit(TrackingFeedback& feedback, const QString& text, const QString& details = QString())
{
    feedback.setStatus(QString());
    feedback.setProgress(feedback.maximum(), 0);
    feedback.repaint();
    feedback.messageWithDetails(text, kErrorTitle, MessageIcon::Error, details);
    return false;
}

// A TarvinError carries its own text. Any other exception falls back to what(), decoded in the
// local 8-bit encoding.
QString errorText(const std::exception& error)
{
    if (const auto* tarvinError = dynamic_cast<const TarvinError*>(&error))
        return tarvinError->text();
    return QString::fromLocal8Bit(error.what());
}

// The extension argument includes the closing full stop, so ".zip." produces a message that ends
// in "ID.zip.".
QString fileError(const QString& id, const char* extension)
{
    return QStringLiteral("Nie powiodła się próba utworzenia pliku ") + id + QLatin1String(extension);
}

// Error is checked again after close(), because close flushes any buffered bytes and a failure at
// that point would otherwise go unseen.
bool writeDigestFile(const QString& path, const QByteArray& digest)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = writeDigest(file, digest);
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

}  // namespace

// A short write returns false. For a file device, flush() passes the bytes to the system and its
// result becomes the answer. Any other device returns true once every byte was accepted.
bool writeDigest(QIODevice& out, const QByteArray& digest)
{
    if (out.write(digest) != digest.size())
        return false;
    if (auto* file = qobject_cast<QFileDevice*>(&out))
        return file->flush();
    return true;
}

bool buildPackage(const PackageRequest& request, Feedback& outerFeedback, const Clock& clock,
                  FkDatabase* database, FeedSummary* summary)
{
    TrackingFeedback feedback(outerFeedback);
    // START as an absolute path: the programs run there and every file is named from it.
    const QString start = QDir(request.exportSettings.startDir).absolutePath();
    // The exports receive a copy whose START is absolute, so they write into the same START/ID
    // directory that is created below.
    ExportSettings exportSettings = request.exportSettings;
    exportSettings.startDir = start;

    QString id, stkName, pbdName;
    // All three names are made before anything touches the disk. A TarvinError raised here ends
    // the run with no directory created.
    try {
        const PackageNameSource source{request.unitNumber, request.version, exportSettings.year};
        id = makePackageName(PackageNameMode::Identifier, source, request.dispatchDate, QString(), 0, clock);
        stkName = makePackageName(PackageNameMode::StatementName, source, QDate(), QStringLiteral("STK"),
                                  request.period, clock);
        pbdName = makePackageName(PackageNameMode::StatementName, source, QDate(), QStringLiteral("PBD"),
                                  request.period, clock);
    } catch (const TarvinError& error) {
        return errorExit(feedback, error.text());
    }

    // The identifier goes into the summary even when a later step fails.
    if (summary)
        summary->packageId = id;
    feedback.setProgress(kStages, 0);

    const QString packageDir = start + QLatin1Char('/') + id;
    const QString zipPath = packageDir + QStringLiteral(".zip");
    const QString md5Path = packageDir + QStringLiteral(".md5");
    const QString semPath = packageDir + QStringLiteral(".sem");
    // A package of the same name left by a run in the same second must not be
    // added to or overwritten.
    const bool packageExists =
        QFileInfo::exists(zipPath) || QFileInfo::exists(md5Path) || QFileInfo::exists(semPath);
    // If a package file already exists, the build stops without calling mkdir. mkdir also fails
    // when the directory START/ID already exists.
    if (packageExists || !QDir(start).mkdir(id))
        return errorExit(feedback, QStringLiteral("Nie udało się utworzyć katalogu do wysyłki."));

    feedback.setProgress(kStages, 1);
    feedback.setStatus(QStringLiteral("Tworzenie pliku ") + id + QStringLiteral(".csv."));
    feedback.repaint();
    feedback.pause(kPauseMs);

    // The same message covers a statement that was not written whole and a run that wrote nothing
    // at all.
    const QString exportFailed = QStringLiteral("Nie udało się utworzyć plików importu o identyfikatorze [") +
                                 id + QStringLiteral("].");
    // The plan always comes first; both are written from one reading of the FK files.
    std::vector<StatementFile> statements;
    if (request.withPlan)
        statements.push_back({QStringLiteral("PBD"), pbdName});
    if (request.withBalances)
        statements.push_back({QStringLiteral("STK"), stkName});
    // Each statement written whole adds 1. If neither the plan nor the balances was asked for, the
    // list is empty, total stays 0 and the run fails.
    int total = 0;
    try {
        for (const int written :
             exportStatements(exportSettings, id, statements, request.period, feedback, database, summary)) {
            // A statement that was asked for and not written whole must not be packed.
            if (written < 1)
                return errorExit(feedback, exportFailed);
            total += written;
        }
    } catch (const std::exception& error) {
        // Cancellation and read errors from the exports end up here. The CSV files already written
        // stay in START/ID.
        return errorExit(feedback, errorText(error));
    }
    if (total < 1)
        return errorExit(feedback, exportFailed);

    feedback.setProgress(kStages, 2);
    feedback.setStatus(QStringLiteral("Tworzenie pliku archiwum ") + id +
                       QStringLiteral(".zip. Podpisywanie algorytmem MD5"));
    feedback.repaint();

    // If unsafeProgramInStart returns a non-empty text, the build stops with that text before the
    // archiver is even looked up.
    const QString unsafe = unsafeProgramInStart(QStringLiteral("7z"), start);
    if (!unsafe.isEmpty())
        return errorExit(feedback, unsafe);
    const QString archiver = findProgram(QStringLiteral("7z"), start);
    bool archived = false;
    if (!archiver.isEmpty()) {
        // The command runs in START with the relative names ID.zip and ID, so the archive's
        // entries start with the directory name. No ID.zip existed beforehand, so 7z creates a new
        // archive rather than adding to one.
        const ProcessResult result = runProcess(
            archiver, {QStringLiteral("a"), QStringLiteral("-tzip"), id + QStringLiteral(".zip"), id}, start,
            &feedback);
        if (result.cancelled) {
            // A half-written archive must not pass for a package.
            QFile::remove(zipPath);
            return errorExit(feedback, QStringLiteral("Przerwano tworzenie pliku archiwum %1.zip na żądanie "
                                                      "użytkownika. Pliki zestawień pozostały w katalogu %2.")
                                           .arg(id, QDir::toNativeSeparators(packageDir)));
        }
        archived = result.succeeded();
    }
    // A missing archiver, a failed run or a missing archive all end in the same message.
    if (!archived || !QFileInfo(zipPath).isFile())
        return errorExit(feedback, fileError(id, ".zip."));

    const std::optional<QByteArray> digest = md5OfFile(zipPath);
    if (!digest || !writeDigestFile(md5Path, *digest))
        return errorExit(feedback, fileError(id, ".md5."));

    // Only the CSV files this run asked for are removed. rmdir succeeds only on an empty
    // directory, so any other file keeps START/ID in place, and that result is ignored.
    if (request.withPlan)
        QFile::remove(packageDir + QLatin1Char('/') + pbdName + QStringLiteral(".csv"));
    if (request.withBalances)
        QFile::remove(packageDir + QLatin1Char('/') + stkName + QStringLiteral(".csv"));
    QDir(start).rmdir(id);
    feedback.pause(kPauseMs);

    feedback.setProgress(kStages, 3);
    feedback.setStatus(QStringLiteral("Tworzenie pliku semafora ") + id + QStringLiteral("CSV."));
    feedback.repaint();

    {
        // The semaphore is an empty file, created only once ID.zip and ID.md5 exist. The scope
        // closes it straight away.
        QFile semaphore(semPath);
        if (!semaphore.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return errorExit(feedback, fileError(id, ".sem."));
    }

    feedback.pause(kPauseMs);
    feedback.setProgress(kStages, 4);
    feedback.setStatus(QStringLiteral("Wysyłanie zestawu plików ") + id + QLatin1Char('.'));
    feedback.pause(kPauseMs);

    if (request.send) {
        try {
            // The sender gets a copy of the request with the absolute START, so it finds the same
            // ID files.
            PackageRequest sending = request;
            sending.exportSettings.startDir = start;
            // When there is a summary, the sendPackage result is recorded in it as archived, next
            // to sent = true.
            const bool archived = sendPackage(sending, id, feedback);
            if (summary) {
                summary->sent = true;
                summary->archived = archived;
            }
        } catch (const TarvinError& error) {
            // A TarvinError passes its details on to the message box's details part.
            return errorExit(feedback, error.text(), error.details());
        } catch (const std::exception& error) {
            return errorExit(feedback, errorText(error));
        }
        return true;
    }

    // When the package is not sent, the run ends with a success message naming the directory and
    // the identifier, then sets the bar to 7.
    feedback.message(QStringLiteral("Wygenerowano zestaw plików w ") + QDir::toNativeSeparators(start) +
                         QStringLiteral(" o nazwie ") + id,
                     QStringLiteral("Sukces."), MessageIcon::None);
    feedback.pause(kPauseMs);
    feedback.setProgress(kStages, 7);
    return true;
}
