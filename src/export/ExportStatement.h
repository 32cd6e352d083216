#pragma once

#include "export/ExportSettings.h"
#include "platform/Feedback.h"

#include <QString>

class FkDatabase;

// Writes START/packageId/fileName.csv for one kind ("STK" or "PBD") and
// period. Returns 1 when the statement was written whole, 0 when the file
// could not be created or the export stopped on an error (the error is
// shown through the feedback as "PRZEGRYWANIE BŁAD" + its text).
// database: the Windows-edition connection kept for the program's run;
// used only when settings.windowsEdition.
int exportStatement(const ExportSettings& settings, const QString& packageId, const QString& fileName,
                    int period, const QString& kind, Feedback& feedback, FkDatabase* database);
