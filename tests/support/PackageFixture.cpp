/*
 * Builds packages for tests the way a feed leaves them, and runs sendPackage to catch its error.
 * makePackageFiles zips the statement files with the 7z program, then writes the digest and the
 * empty .sem file. statementText makes statement contents in the layout those files carry.
 */
#include "PackageFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "TestSupport.h"
#include "digest/Md5.h"
#include "package/SendPackage.h"
#include "platform/Error.h"

bool makePackageFiles(const QString& dir, const QString& id,
                      const std::vector<std::pair<QString, QByteArray>>& statements)
{
    QTemporaryDir work;
    if (!work.isValid())
        return false;
    // Files go into work/ID/, and 7z runs from `work`, so the zip holds them under the ID
    // directory.
    for (const auto& [name, bytes] : statements)
        writeFileBytes(work.path() + "/" + id + "/" + name, bytes);
    QProcess p;
    p.setWorkingDirectory(work.path());
    p.start(QStringLiteral("7z"), {"a", "-tzip", id + ".zip", id});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return false;
    QDir().mkpath(dir);
    const QString zip = dir + "/" + id + ".zip";
    // An older zip is removed first because rename does not replace a file. copy covers a rename
    // that fails, such as across file systems.
    QFile::remove(zip);
    if (!QFile::rename(work.path() + "/" + id + ".zip", zip) &&
        !QFile::copy(work.path() + "/" + id + ".zip", zip))
        return false;
    const std::optional<QByteArray> digest = md5OfFile(zip);
    if (!digest)
        return false;
    writeFileBytes(dir + "/" + id + ".md5", *digest);
    // The .sem file comes last, once the zip and its digest are in place.
    writeFileBytes(dir + "/" + id + ".sem", QByteArray());
    return true;
}

QByteArray statementText(const QString& kind, int rows)
{
    QByteArray text =
        "NUMER KONTA|NAZWA KONTA|CZ\xca\x8c\xc6 BUD\xaf\x45TU|SALDO WN|SALDO MA|ROK BUD\xaf\x45TOWY";
    text += kind == QLatin1String("STK") ? "|OKRES ROZLICZENIOWY\r\n" : "\r\n";
    // Row i gets an account ending in 10 + i and a first amount of i.00. For STK, row 1 reads
    // "...4211"|...|"85"|1.00|0.00|2010|7.
    for (int i = 0; i < rows; ++i)
        text += "\"1300-750-75411-42" + QByteArray::number(10 + i) + "\"|\"Zakup materia\xb3\xf3w\"|\"85\"|" +
                QByteArray::number(i) + ".00|0.00|2010" + (kind == QLatin1String("STK") ? "|7\r\n" : "\r\n");
    return text;
}

std::optional<QString> sendPackageFailure(const PackageRequest& request, const QString& id,
                                          Feedback& feedback)
{
    try {
        sendPackage(request, id, feedback);
    } catch (const TarvinError& error) {
        return error.text();
    }
    return std::nullopt;
}
