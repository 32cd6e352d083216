#pragma once

#include <QString>
#include <vector>

#include "package/PackageList.h"
#include "statement/FeedSummary.h"

// What a package's archive holds, added up the way the feed adds up what
// it writes: each statement's data rows and the totals of its five amount
// columns (OBROTY WN, OBROTY MA, SALDO WN, SALDO MA, and SALDO KONTA or
// KWOTA PLANU BUDŻETU), each amount as the file writes it.

struct ArchivedStatement {
    StatementSummary totals;  // kind, file, rows, the column totals
    QString problem;          // why the columns could not be added up; the totals are then zero
};

struct ArchivedSummary {
    QString id;
    QString zipPath;
    std::vector<ArchivedStatement> statements;  // PBD first, then STK
};

// Reads every statement of the package's archive, within the bounds of
// the package list. A statement that is not in the statements' layout (a
// heading without an amount column, a row of too few fields, an amount that
// is no amount) gets its problem, naming the line; the others are added up.
// Raises TarvinError when the archive cannot be read.
ArchivedSummary readPackageSummary(const PackageRow& row);

// The statements of one statement file's bytes, added up as above.
ArchivedStatement summarizeStatement(const QString& kind, const QString& fileName, const QByteArray& bytes);

// Whether the archive holds exactly what a feed wrote: the same statements
// with the same rows and totals. Only then does what that feed left out
// belong to the package.
bool sameStatements(const ArchivedSummary& archived, const FeedSummary& made);
