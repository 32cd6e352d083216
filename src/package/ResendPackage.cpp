/*
 * Sends again a package already waiting in the start directory, checking it first. It refuses an
 * identifier of the wrong form, a package with none or only some of its three files, a digest file
 * that does not parse, and an archive whose MD5 no longer matches. Only then does it hand the
 * package to sendPackage, with startDir made absolute. Each refusal, and each exception from
 * sendPackage, goes through errorExit, which returns false.
 */
#include "package/ResendPackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "package/PackageList.h"
#include "package/SendPackage.h"
#include "platform/Error.h"

namespace {

// A feed has seven stages; a resend shows the bar from stage 4 on, and sendPackage carries it to
// 7.
constexpr int kStages = 7;

// Clears the status and empties the progress bar, and repaints before the modal message so no
// half-done stage shows behind it. Returns false so a caller can end with return errorExit(...).
bool errorExit(Feedback& feedback, const QString& text, const QString& details = QString())
{
    feedback.setStatus(QString());
    feedback.setProgress(kStages, 0);
    feedback.repaint();
    feedback.messageWithDetails(text, QStringLiteral("Błąd KVR."), MessageIcon::Error, details);
    return false;
}

}  // namespace

bool resendPackage(const PackageRequest& request, const QString& packageId, Feedback& feedback)
{
    // Made absolute once so the file checks, the messages and the copy given to sendPackage all
    // name the same directory.
    const QString start = QDir(request.exportSettings.startDir).absolutePath();
    // Only a name the list of packages knows: never a path.
    if (!isPackageIdentifier(packageId))
        return errorExit(feedback, QStringLiteral("„%1” nie jest identyfikatorem zestawu plików.")
                                       .arg(escapeControlCharacters(packageId)));

    PackageRow row;
    row.id = packageId;
    row.directory = start;
    // Collects the names of those of the three package files that are not regular files; for
    // example, only the .sem one absent gives "ID.sem".
    const QStringList missing = [&] {
        QStringList names;
        for (const QString& path : {row.zipPath(), row.digestPath(), row.semaphorePath()}) {
            if (!QFileInfo(path).isFile())
                names << QFileInfo(path).fileName();
        }
        return names;
    }();
    // All three absent means there is no package at all; one or two absent means an incomplete
    // one.
    if (missing.size() == 3)
        return errorExit(feedback, QStringLiteral("W katalogu %1 nie ma zestawu plików o identyfikatorze %2.")
                                       .arg(QDir::toNativeSeparators(start), packageId));
    if (!missing.isEmpty())
        return errorExit(
            feedback,
            QStringLiteral("Zestaw plików %1 jest niekompletny: w katalogu %2 brak pliku %3. "
                           "Zestawu nie wysłano.")
                .arg(packageId, QDir::toNativeSeparators(start), missing.join(QStringLiteral(", "))));

    QString reason;
    QFile digestFile(row.digestPath());
    // A digest file that cannot be opened skips this format check and is left to
    // checkPackageDigest below; at most 4096 bytes are read.
    if (digestFile.open(QIODevice::ReadOnly) &&
        !storedDigest(digestFile.read(4096), packageId + QStringLiteral(".md5"), &reason))
        return errorExit(feedback,
                         QStringLiteral("Zestawu plików %1 nie wysłano: %2. Utwórz zestaw ponownie.")
                             .arg(packageId, reason));
    // Any result but Matches, including an unreadable file, stops the resend.
    if (checkPackageDigest(row.zipPath(), row.digestPath()) != DigestCheck::Matches)
        return errorExit(
            feedback,
            QStringLiteral("Archiwum %1.zip zmieniło się po podpisaniu: jego skrót MD5 nie zgadza się "
                           "z zapisanym w pliku %1.md5. Zestawu nie wysłano; utwórz go ponownie.")
                .arg(packageId));

    feedback.setProgress(kStages, 4);
    feedback.setStatus(QStringLiteral("Wysyłanie zestawu plików ") + packageId + QLatin1Char('.'));
    feedback.repaint();
    // TarvinError carries its own text and details; other standard exceptions show only what()
    // decoded as local 8-bit.
    try {
        PackageRequest sending = request;
        sending.exportSettings.startDir = start;
        sendPackage(sending, packageId, feedback);
    } catch (const TarvinError& error) {
        return errorExit(feedback, error.text(), error.details());
    } catch (const std::exception& error) {
        return errorExit(feedback, QString::fromLocal8Bit(error.what()));
    }
    // True once sendPackage returns without throwing, whatever it reports about the archive move.
    return true;
}
