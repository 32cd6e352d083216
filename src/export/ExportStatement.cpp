/*
 * Writes one statement file: opens it, lets StatementWriter put the header and then the rows of
 * the DOS or Windows FK source, and checks the final flush. A TarvinError or standard exception
 * ends the export and is shown through feedback.
 */
#include "export/ExportStatement.h"

#include <QDir>
#include <QFile>
#include <exception>

#include "export/DosFkSource.h"
#include "export/StatementWriter.h"
#include "export/WindowsFkSource.h"
#include "platform/Error.h"

int exportStatement(const ExportSettings& settings, const QString& packageId, const QString& fileName,
                    int period, const QString& kind, Feedback& feedback, FkDatabase* database)
{
    const QString path = QDir(settings.startDir).filePath(packageId + QLatin1Char('/') + fileName + ".csv");
    QFile file(path);
    // A file that cannot be opened gives 0 without any message.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;

    QString error;
    try {
        StatementWriter writer(file, kind, settings.year, settings.partNumber, period);
        writer.writeHeader();
        if (settings.windowsEdition) {
            if (!database)
                throw TarvinError(QStringLiteral("Brak połączenia z bazą danych F-K."));
            readWindowsFk(*database, settings, period, writer, feedback);
        } else {
            readDosFk(settings, period, writer, feedback);
        }
        // Buffered bytes can still fail here, so a failed flush also counts as an error.
        if (!file.flush())
            throw TarvinError(QStringLiteral("Błąd zapisu pliku %1: %2")
                                  .arg(QDir::toNativeSeparators(path), file.errorString()));
    } catch (const TarvinError& e) {
        error = e.text();
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    }
    // Whatever was written before an error stays in the file.
    file.close();

    if (!error.isNull()) {
        feedback.message(QStringLiteral("PRZEGRYWANIE BŁAD") + error, QString(), MessageIcon::Error);
        return 0;
    }
    return 1;
}
