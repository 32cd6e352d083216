/*
 * Writes the statement CSV files of a package into START/ID. The rows come either from the Windows
 * edition's database or from the DOS edition's files. writeStatement handles the file, the header,
 * the flush and the errors, and a callback supplies the rows. exportStatements writes a list of
 * statements and reads the DOS files only once for the whole list. It stops at the first statement
 * not written whole and then fills the summary with per-statement totals and the records left out.
 */
#include "package/ExportStatement.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <exception>
#include <functional>
#include <memory>

#include "fk/dos/DosFkSource.h"
#include "fk/windows/WindowsFkSource.h"
#include "platform/Error.h"
#include "statement/StatementWriter.h"

namespace {

// The file, header and error handling of one statement; `writeRows` has the
// source write the rows. When the statement is written whole, its rows and
// totals go to `summary`.
int writeStatement(const ExportSettings& settings, const QString& packageId, const QString& fileName,
                   int period, const QString& kind, Feedback& feedback,
                   const std::function<void(StatementWriter&)>& writeRows,
                   StatementSummary* summary = nullptr)
{
    // The path is START/ID/fileName.csv. If the file cannot be opened, the function returns 0 and
    // shows no message.
    const QString path = QDir(settings.startDir).filePath(packageId + QLatin1Char('/') + fileName + ".csv");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;

    QString error;
    try {
        // The header is written before any rows.
        StatementWriter writer(file, kind, settings.year, settings.partNumber, period);
        writer.writeHeader();
        writeRows(writer);
        // A failed flush is raised as a TarvinError, so it gets the same message and the same 0 as
        // a read error.
        if (!file.flush())
            throw TarvinError(QStringLiteral("Błąd zapisu pliku %1: %2")
                                  .arg(QDir::toNativeSeparators(path), file.errorString()));
        // The summary is filled only after the flush succeeded, so it describes a file written
        // whole.
        if (summary) {
            *summary = writer.totals();
            summary->kind = kind;
            summary->file = fileName + QStringLiteral(".csv");
        }
    } catch (const FkReadCancelled&) {
        // Not the statement's error: the run ends on request.
        file.close();
        // Cancellation is closed and rethrown without a message, so the caller's handler ends the
        // run.
        throw;
    } catch (const TarvinError& e) {
        error = e.text();
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    }
    // Whatever was written before an error stays in the file.
    file.close();

    // error stays null unless one of the catches assigned it.
    if (!error.isNull()) {
        feedback.message(QStringLiteral("PRZEGRYWANIE BŁAD") + error, QString(), MessageIcon::Error);
        return 0;
    }
    return 1;
}

void writeWindowsRows(const ExportSettings& settings, int period, StatementWriter& writer, Feedback& feedback,
                      FkDatabase* database, LeftOutResult* leftOut = nullptr)
{
    // Without a database this throws, writeStatement reports it and the result is 0.
    if (!database)
        throw TarvinError(QStringLiteral("Brak połączenia z bazą danych F-K."));
    readWindowsFk(*database, settings, period, writer, feedback, leftOut);
}

// The left-out records go with the statements only when every statement
// was written whole: they are told against the rows in the files.
void summarizeLeftOut(FeedSummary& summary, const std::vector<int>& results, size_t asked,
                      const DosFkData* dosData, const LeftOutResult& windowsLeftOut)
{
    // Both fields are reset first, so nothing from an earlier run remains.
    summary.leftOut.reset();
    summary.leftOutProblem.clear();
    // Fewer results than statements asked for means the loop stopped. For example, with two asked
    // and the first failing, results is {0}.
    const bool whole = results.size() == asked &&
                       std::all_of(results.begin(), results.end(), [](int result) { return result >= 1; });
    if (!whole) {
        summary.leftOutProblem = QStringLiteral("zestawienia nie zostały zapisane w całości");
        return;
    }
    // The DOS data is used when it was read. Otherwise the Windows run's result is used.
    const LeftOutResult result = dosData ? dosData->leftOut() : windowsLeftOut;
    summary.leftOut = result.summary;
    // When the result has neither a summary nor a problem, a fixed problem text is recorded.
    summary.leftOutProblem = result.summary || !result.problem.isEmpty()
                                 ? result.problem
                                 : QStringLiteral("dane F-K nie zostały odczytane");
}

}  // namespace

// Deletes every _QSQL*.dbf file in START, hidden and system ones included, before each DOS read.
// Failed removals are ignored.
void removeTemporaryTables(const QString& startDir)
{
    QDir dir(startDir);
    const QStringList names =
        dir.entryList({QStringLiteral("_QSQL*.dbf")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        QFile::remove(dir.filePath(name));
}

// Writes one statement with no summary. The DOS path reads the files directly, without the shared
// data that exportStatements keeps.
int exportStatement(const ExportSettings& settings, const QString& packageId, const QString& fileName,
                    int period, const QString& kind, Feedback& feedback, FkDatabase* database)
{
    return writeStatement(settings, packageId, fileName, period, kind, feedback,
                          [&](StatementWriter& writer) {
                              if (settings.windowsEdition)
                                  writeWindowsRows(settings, period, writer, feedback, database);
                              else {
                                  removeTemporaryTables(settings.startDir);
                                  readDosFk(settings, period, writer, feedback);
                              }
                          });
}

std::vector<int> exportStatements(const ExportSettings& settings, const QString& packageId,
                                  const std::vector<StatementFile>& statements, int period,
                                  Feedback& feedback, FkDatabase* database, FeedSummary* summary)
{
    std::vector<int> results;
    // One summary is reused for every statement and is copied into the list after each statement
    // written whole.
    StatementSummary written;
    // The Windows edition runs the procedure for each statement: what the
    // last run left out.
    LeftOutResult windowsLeftOut;
    // The DOS-edition files, read by the first statement that needs them.
    std::unique_ptr<const DosFkData> dosData;
    for (const StatementFile& statement : statements) {
        const int result = writeStatement(
            settings, packageId, statement.fileName, period, statement.kind, feedback,
            [&](StatementWriter& writer) {
                if (settings.windowsEdition) {
                    writeWindowsRows(settings, period, writer, feedback, database,
                                     summary ? &windowsLeftOut : nullptr);
                    return;
                }
                removeTemporaryTables(settings.startDir);
                // The DOS files are read by the first statement that needs them, and later
                // statements walk the same data.
                if (!dosData)
                    dosData = std::make_unique<const DosFkData>(
                        settings, period, summary ? DosFkData::LeftOut::Count : DosFkData::LeftOut::Skip);
                dosData->walk([&writer](const StatementRow& row) { writer.writeStatementRow(row); },
                              feedback);
            },
            summary ? &written : nullptr);
        results.push_back(result);
        // The result of a failed statement is pushed before the loop stops, so the caller sees the
        // failure as the last element.
        if (result < 1)
            break;
        if (summary)
            summary->statements.push_back(written);
    }
    if (summary)
        summarizeLeftOut(*summary, results, statements.size(), dosData.get(), windowsLeftOut);
    return results;
}
