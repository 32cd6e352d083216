/*
 * Makes ~/Tarvin the working directory for a start from the menu. It creates the directory
 * owner-only when it is missing, and refuses any existing entry that is not a real directory of
 * the effective user. The result is an empty string on success, or the Polish reason.
 */
#include "app/MenuStart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>

QString enterMenuStartDirectory()
{
    const QString path = QDir::home().filePath(QStringLiteral("Tarvin"));
    const QByteArray name = QFile::encodeName(path);
    const auto failed = [&path](const QString& reason) {
        return QStringLiteral("Nie można pracować w katalogu %1: %2.").arg(QDir::toNativeSeparators(path), reason);
    };
    // An existing entry is not an error here; the checks below decide whether it may be used.
    if (::mkdir(name.constData(), S_IRWXU) != 0 && errno != EEXIST)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    // lstat does not follow a symbolic link, so a link named Tarvin fails the directory check and
    // is never entered.
    if (::lstat(name.constData(), &st) != 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(st.st_mode))
        return failed(QStringLiteral("to nie jest katalog"));
    // The owner is compared with the effective user ID, so a directory that another user made is
    // refused.
    if (st.st_uid != ::geteuid())
        return failed(QStringLiteral("jego właścicielem jest inny użytkownik"));
    if (::chdir(name.constData()) != 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    return {};
}
