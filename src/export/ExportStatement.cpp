// Placeholder until the export is built.
#include "export/ExportStatement.h"

int exportStatement(const ExportSettings&, const QString&, const QString&, int, const QString&, Feedback&,
                    FkDatabase*)
{
    return 0;
}
