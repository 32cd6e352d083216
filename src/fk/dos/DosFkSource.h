#pragma once

#include <QByteArrayView>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Feedback.h"
#include "statement/Amount.h"
#include "statement/ExportSettings.h"
#include "statement/FeedSummary.h"
#include "statement/StatementRow.h"
#include "statement/StatementWriter.h"

class DbfTable;

// Rows of one period from kpk.dbf and kso.dbf in settings.fkDirectory.
// Errors raise TarvinError with a text naming the file.
void readDosFk(const ExportSettings& settings, int period, StatementWriter& writer, Feedback& feedback);

// The same walk handing each row to `sink`.
void readDosFk(const ExportSettings& settings, int period,
               const std::function<void(const StatementRow&)>& sink, Feedback& feedback);

// kpk.dbf and kso.dbf read once for one period, so that several statements
// can be written from one reading of the files:
//   DosFkData data(settings, period);
//   data.walk(sinkOfPbd, feedback);
//   data.walk(sinkOfStk, feedback);
class DosFkData {
public:
    // Whether the balances records that no row carries are counted as the
    // files are read (see leftOut()).
    enum class LeftOut { Count, Skip };

    // Reads both files. A file that cannot be opened or read raises
    // TarvinError naming it.
    DosFkData(const ExportSettings& settings, int period, LeftOut leftOut = LeftOut::Count);
    ~DosFkData();
    DosFkData(const DosFkData&) = delete;

    // The files read once for several periods (the statements of every
    // delivered month of a year): `each` gets the data of each period, in
    // ascending order, walking exactly as a DosFkData made for that period
    // alone would; it lives only during the call. The balances records
    // that no row carries are not counted. Raises TarvinError as the
    // constructor does.
    // With threads > 1, `each` runs on that many threads at once (the
    // calling one among them), each call with data of its own: the periods
    // are taken in ascending order but may end in any order. An exception
    // from `each` stops the handing out of periods; once the calls under
    // way have returned it is raised again here.
    static void readPeriods(const ExportSettings& settings, std::vector<int> periods,
                            const std::function<void(int period, const DosFkData& data)>& each,
                            int threads = 1);
    DosFkData& operator=(const DosFkData&) = delete;

    // Hands one row per exported chart account that has balances to `sink`,
    // in account order, and moves the progress on by one per chart record.
    // An account whose balances cannot be added up (a month field the period
    // needs is missing, an amount cannot be read) raises TarvinError when
    // the walk reaches it; the rows before it have been handed over.
    void walk(const std::function<void(const StatementRow&)>& sink, Feedback& feedback) const;

    // The balances records that no row carries: those whose SYM_KONTA
    // begins with no exported account number and that have a non-zero
    // amount for the period. No summary when an amount of such a record
    // cannot be read (the problem then says why), or when they were skipped.
    LeftOutResult leftOut() const;

private:
    DosFkData();
    struct Data;
    std::unique_ptr<Data> d;
};

// The amount of the current record of a kso.dbf table: the opening balance
// of `side` ("WN" or "MA") when withOpening, plus the side's months 1 to
// `period`. Empty fields count as nothing; a missing field raises
// TarvinError naming it.
Amount sumDbfAmounts(const DbfTable& record, bool withOpening, QByteArrayView side, int period);
