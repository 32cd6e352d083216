#include "FirebirdFixture.h"

#include <QDir>

#include "TestSupport.h"
#include "fk/windows/WindowsFkSource.h"
#include "platform/ProcessRunner.h"
#include "platform/Win1250.h"

QString createFirebirdDatabase(const QString& path, const QString& script)
{
    // The engine's lock directory is chosen for this process when the first
    // FkDatabase is made; isql-fb inherits it.
    {
        FkDatabase chooseLockDirectory;
    }
    const QString scriptPath = path + QStringLiteral(".sql");
    writeFileBytes(scriptPath,
                   win1250::encode(QStringLiteral("SET SQL DIALECT 3;\nCREATE DATABASE '") + path +
                                   QStringLiteral("' USER 'SYSDBA' PASSWORD 'masterkey' DEFAULT "
                                                  "CHARACTER SET WIN1250;\n") +
                                   script));
    const ProcessResult result =
        runProcess(QStringLiteral("isql-fb"),
                   {QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-ch"),
                    QStringLiteral("WIN1250"), QStringLiteral("-i"), scriptPath},
                   QDir::tempPath());
    if (result.succeeded())
        return {};
    return result.errorText + QString::fromLocal8Bit(result.standardOutput + result.standardError);
}
