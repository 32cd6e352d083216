#pragma once

#include <QString>
#include <vector>

#include "platform/Feedback.h"
#include "statement/ExportSettings.h"
#include "statement/FeedSummary.h"

class FkDatabase;

// Writes START/packageId/fileName.csv for one kind ("STK" or "PBD") and
// period. Returns 1 when the statement was written whole, 0 when the file
// could not be created or the export stopped on an error (the error is
// shown through the feedback as "PRZEGRYWANIE BŁAD" + its text).
// database: the Windows-edition connection kept for the program's run;
// used only when settings.windowsEdition.
int exportStatement(const ExportSettings& settings, const QString& packageId, const QString& fileName,
                    int period, const QString& kind, Feedback& feedback, FkDatabase* database);

struct StatementFile {
    QString kind;      // "STK" or "PBD"
    QString fileName;  // without ".csv"
};

// Writes the statements in the order given, each exactly as exportStatement
// would (file, header, rows, progress, message, result), but reads the
// DOS-edition FK files only once for all of them. Stops at the first
// statement that is not written whole: the ones after it are not started.
// Returns the results of the statements started, in order.
// With `summary`, each statement written whole adds its rows and totals to
// it, and when all were written whole, so do the balances records that no
// row carries.
std::vector<int> exportStatements(const ExportSettings& settings, const QString& packageId,
                                  const std::vector<StatementFile>& statements, int period,
                                  Feedback& feedback, FkDatabase* database, FeedSummary* summary = nullptr);

// Deletes the local SQL engine's answer tables ("_QSQL*.dbf") in the
// start-up directory, as every DOS-edition export does before it reads;
// a failure is ignored.
void removeTemporaryTables(const QString& startDir);
