#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "platform/Feedback.h"
#include "settings/SettingsTable.h"
#include "statement/ExportSettings.h"

class FkDatabase;

// What changed in the FK data of the budget year after its months were
// delivered: each delivered statement (the newest sent package of each
// period in the archive directory, and the newest sent plan of the year) is
// made again from today's FK data through the feed's own reading and row
// writer, in memory, and compared with the file in the package, row by row,
// keyed by the account as written in column 1. Nothing is written anywhere.

// One column of an account that differs. Values are the file's texts
// without the double quotes around quoted values; a side that has no such
// row (a new or a deleted account) is null.
struct ColumnChange {
    QString heading;  // from the delivered file's heading line
    QString delivered;
    QString now;
};

struct AccountChange {
    int period = 0;     // the period of the delivered package
    QString statement;  // "STK" or "PBD"
    QString account;    // column 1, without its quotes
    QString change;     // "zmienione", "nowe" or "usunięte"
    std::vector<ColumnChange> columns;
};

// A sent package whose statements were compared.
struct DeliveredPackage {
    QString id;
    int period = 0;
    QStringList statements;  // "PBD" before "STK"
};

struct ChangesResult {
    int year = 0;
    std::vector<DeliveredPackage> delivered;  // by period, oldest first
    std::vector<AccountChange> changes;       // by period, statement, account
    // What could not be compared and why (a plan alone, whose period the
    // package does not tell); nothing is passed over in silence.
    QStringList notes;

    bool nothingDelivered() const { return delivered.empty(); }
    // The accounts changed in each period, by period ascending.
    std::vector<std::pair<int, int>> changedAccountsPerPeriod() const;
};

struct ChangesRequest {
    ExportSettings exportSettings;  // START, the FK edition and data, ROK, the lists
    QString archiveDir;             // FK_ARCH as set
    // Only packages whose period is before this one (the feed asks about the
    // months delivered before the one it feeds); 13: the whole year.
    int beforePeriod = 13;
};

ChangesRequest changesRequestFrom(const SettingsState& settings, const QString& startDir);

// The comparison. Raises TarvinError when the year setting is no year, the
// FK data cannot be read or a delivered archive cannot be read.
// database: the Windows edition's connection (one of its own when null).
ChangesResult findChanges(const ChangesRequest& request, Feedback& feedback, FkDatabase* database = nullptr);

// For a worker thread (the Start page): the settings as a snapshot, no
// feedback, a connection of its own; the result or the error's text.
struct ChangesOutcome {
    std::optional<ChangesResult> result;
    QString error;
};
ChangesOutcome findChangesFor(const SettingsState& settings, const QString& startDir);
// findChanges with its error caught: what the feed's summary shows.
ChangesOutcome findChangesOutcome(const ChangesRequest& request, Feedback& feedback,
                                  FkDatabase* database = nullptr);

// Compares two statement files' bytes (Windows-1250, as written) and adds
// the differences to `changes`.
void compareStatements(const QByteArray& delivered, const QByteArray& now, int period,
                       const QString& statement, std::vector<AccountChange>& changes);

// The columns a reader is shown of a change: every differing one of a
// changed account; of a new or a deleted one its name and its balance
// (KWOTA PLANU BUDŻETU or SALDO KONTA), the rest being in the JSON.
std::vector<ColumnChange> shownColumns(const AccountChange& change);

// Texts for the batch mode and the window.
QString monthName(int period);                    // "wrzesień"
QString changeLine(const AccountChange& change);  // one line of `tarvin changes`
QString changesCountLine(const ChangesResult& result);
QJsonObject changesJson(const ChangesResult& result);
