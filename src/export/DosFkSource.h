#pragma once

#include "export/ExportSettings.h"
#include "export/StatementWriter.h"
#include "platform/Feedback.h"

// Rows of one period from kpk.dbf and kso.dbf in settings.fkDirectory.
// Errors raise TarvinError with a text naming the file.
void readDosFk(const ExportSettings& settings, int period, StatementWriter& writer, Feedback& feedback);
