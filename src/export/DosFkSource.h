#pragma once

#include <QByteArrayView>
#include <functional>

#include "export/Amount.h"
#include "export/ExportSettings.h"
#include "export/StatementRow.h"
#include "export/StatementWriter.h"
#include "platform/Feedback.h"

class DbfTable;

// Rows of one period from kpk.dbf and kso.dbf in settings.fkDirectory.
// Errors raise TarvinError with a text naming the file.
void readDosFk(const ExportSettings& settings, int period, StatementWriter& writer, Feedback& feedback);

// The same walk handing each row to `sink`, so that one reading of the files
// can feed several statements.
void readDosFk(const ExportSettings& settings, int period,
               const std::function<void(const StatementRow&)>& sink, Feedback& feedback);

// The amount of the current record of a kso.dbf table: the opening balance
// of `side` ("WN" or "MA") when withOpening, plus the side's months 1 to
// `period`. Empty fields count as nothing; a missing field raises
// TarvinError naming it.
Amount sumDbfAmounts(const DbfTable& record, bool withOpening, QByteArrayView side, int period);
