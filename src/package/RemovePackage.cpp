/*
 * Plans and carries out the removal of what a failed run left of one package in START.
 * planPackageRemoval checks the identifier and asks listPackages and packageRemovable whether
 * removal is allowed. It then records each entry with its kind, device and inode, found without
 * following links, plus the identity of START itself. removalLines turns the plan into lines for
 * the confirmation question. removePackage later reopens START and each entry and removes only
 * those whose identity still matches the plan, reporting the rest. The plan must be made first;
 * its recorded identities are what let removal leave alone anything replaced in between.
 */
#include "package/RemovePackage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "package/PackageName.h"
#include "platform/UniqueFd.h"

namespace {

// Native separators, with control characters escaped, so a name with a newline cannot split a
// message line.
QString shown(const QString& path)
{
    return escapeControlCharacters(QDir::toNativeSeparators(path));
}

QString errnoText(int error)
{
    // The system's error text, decoded from the local encoding.
    return QString::fromLocal8Bit(std::strerror(error));
}

// The entry's kind as lstat sees it; false for anything that is neither a
// file, a link nor a folder.
bool kindOf(const struct stat& st, RemovalEntry::Kind& kind)
{
    // The stat data comes from AT_SYMLINK_NOFOLLOW lookups, so a link is reported as a link;
    // sockets, FIFOs and devices give false.
    if (S_ISLNK(st.st_mode))
        kind = RemovalEntry::Link;
    else if (S_ISREG(st.st_mode))
        kind = RemovalEntry::File;
    else if (S_ISDIR(st.st_mode))
        kind = RemovalEntry::Folder;
    else
        return false;
    return true;
}

RemovalEntry entryOf(const QString& name, bool inFolder, const QString& path, RemovalEntry::Kind kind,
                     const struct stat& st)
{
    RemovalEntry entry;
    entry.kind = kind;
    entry.name = name;
    entry.inFolder = inFolder;
    entry.path = path;
    // The device and inode that removePackage compares against before removing.
    entry.device = st.st_dev;
    entry.inode = st.st_ino;
    return entry;
}

}  // namespace

bool packageRemovable(const PackageRow& row, const std::vector<PackageRow>& rows, QString* why)
{
    QString reason;
    // The checks are made in order and the first that holds gives the reason: waiting, sent, lying
    // in the archive, then split between places.
    if (row.state == PackageState::Waiting)
        reason = QStringLiteral(
                     "Zestaw %1 jest kompletny i czeka na wysyłkę; kompletnego zestawu nie można "
                     "usunąć w programie.")
                     .arg(row.id);
    else if (row.state == PackageState::Sent)
        reason = QStringLiteral("Zestaw %1 został wysłany; wysłanego zestawu nie można usunąć w programie.")
                     .arg(row.id);
    else if (row.location == PackageLocation::Archive)
        reason = QStringLiteral(
                     "Niekompletny zestaw %1 leży w katalogu archiwum FK %2: to pliki wysłanego "
                     "zestawu, więc program ich nie usuwa.")
                     .arg(row.id, shown(row.directory));
    else if (std::any_of(rows.begin(), rows.end(), [&row](const PackageRow& other) {
                 // Any row with the same identifier in another location, such as an archive row
                 // beside a START row, refuses the removal.
                 return other.id == row.id && other.location != row.location;
             }))
        reason = QStringLiteral(
                     "Pliki zestawu %1 leżą częściowo w katalogu archiwum FK: to zestaw, którego "
                     "przeniesienie do archiwum się nie udało, więc program ich nie usuwa.")
                     .arg(row.id);
    if (why)
        *why = reason;
    // An empty reason means removable; `why` then receives an empty text.
    return reason.isEmpty();
}

PackageRemoval planPackageRemoval(const QString& startDir, const QString& archiveSetting, const QString& id)
{
    PackageRemoval plan;
    plan.id = id;
    // Absolute and cleaned, so the entries' paths and the messages all start from one form of
    // START.
    plan.startDir = QDir::cleanPath(QDir(startDir).absolutePath());
    // The identifier is escaped in the refusal because it has not yet been shown to be free of
    // control characters.
    if (!packageIdentifierTime(id).isValid() || id.contains(QLatin1Char('/'))) {
        plan.refusal =
            QStringLiteral("%1 nie jest identyfikatorem zestawu plików.").arg(escapeControlCharacters(id));
        return plan;
    }

    // The package as the list sees it now, in both places.
    const std::vector<PackageRow> rows = listPackages(startDir, archiveSetting, PackageDetail::Names);
    // Only the START row is a target; the archive rows still go to packageRemovable for the split
    // check.
    const auto row = std::find_if(rows.begin(), rows.end(), [&id](const PackageRow& r) {
        return r.id == id && r.location == PackageLocation::Start;
    });
    if (row == rows.end()) {
        plan.refusal =
            QStringLiteral("W katalogu %1 nie ma już niczego z zestawu %2.").arg(shown(plan.startDir), id);
        return plan;
    }
    if (!packageRemovable(*row, rows, &plan.refusal))
        return plan;

    // START is opened once, and every later lookup is made relative to this descriptor, not by
    // path.
    const UniqueFd start(::open(QFile::encodeName(plan.startDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (start.get() < 0 || ::fstat(start.get(), &st) != 0) {
        plan.refusal =
            QStringLiteral("Nie można odczytać katalogu %1: %2.").arg(shown(plan.startDir), errnoText(errno));
        return plan;
    }
    // Kept so that removePackage can tell whether START was replaced since the plan.
    plan.startDevice = st.st_dev;
    plan.startInode = st.st_ino;

    // The folder a run fills before packing; its contents go first.
    const QByteArray folderName = QFile::encodeName(id);
    const QString folderPath = plan.startDir + QLatin1Char('/') + id;
    // Without following links, a link named ID is seen as a link rather than as the folder it
    // points to.
    if (::fstatat(start.get(), folderName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        RemovalEntry::Kind kind = RemovalEntry::File;
        // A regular file or special file named ID falls into neither branch and is not listed.
        if (kindOf(st, kind) && kind == RemovalEntry::Folder) {
            const struct stat folderStat = st;
            // O_NOFOLLOW makes the open fail if the name became a link after the fstatat above.
            UniqueFd folder(::openat(start.get(), folderName.constData(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            // On success fdopendir takes over the descriptor, hence the release and closedir
            // below; on failure the descriptor stays with UniqueFd.
            DIR* dir = folder.get() >= 0 ? ::fdopendir(folder.get()) : nullptr;
            if (!dir) {
                plan.refusal = QStringLiteral("Nie można odczytać katalogu %1: %2.")
                                   .arg(shown(folderPath), errnoText(errno));
                return plan;
            }
            folder.release();
            const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
            std::vector<RemovalEntry> inside;
            // readdir gives no set order; the entries are sorted after the loop.
            while (const dirent* e = ::readdir(dir)) {
                const QByteArray name(e->d_name);
                if (name == "." || name == "..")
                    continue;
                const QString decoded = QFile::decodeName(name);
                const QString path = folderPath + QLatin1Char('/') + decoded;
                struct stat inner {};
                RemovalEntry::Kind innerKind = RemovalEntry::File;
                // Looked up relative to the opened folder, not by path.
                if (::fstatat(::dirfd(dir), name.constData(), &inner, AT_SYMLINK_NOFOLLOW) != 0) {
                    plan.refusal =
                        QStringLiteral("Nie można odczytać %1: %2.").arg(shown(path), errnoText(errno));
                    return plan;
                }
                // A subfolder or special file refuses the whole plan. innerKind stays File when
                // kindOf fails, which selects the special-file wording.
                if (!kindOf(inner, innerKind) || innerKind == RemovalEntry::Folder) {
                    plan.refusal =
                        QStringLiteral(
                            "Katalog %1 zawiera %2, czego nieudane zasilenie nie zostawia. Program go nie "
                            "usuwa: sprawdź jego zawartość i usuń go samodzielnie, jeśli jest zbędny.")
                            .arg(shown(folderPath),
                                 innerKind == RemovalEntry::Folder
                                     ? QStringLiteral("katalog %1").arg(shown(path))
                                     : QStringLiteral("plik specjalny %1").arg(shown(path)));
                    return plan;
                }
                inside.push_back(entryOf(decoded, true, path, innerKind, inner));
                // Checked after adding, so 20 entries pass and the 21st refuses.
                if (int(inside.size()) > kRemovalEntryLimit) {
                    plan.refusal =
                        QStringLiteral(
                            "Katalog %1 zawiera więcej niż %2 plików: więcej, niż zostawia nieudane "
                            "zasilenie. Program go nie usuwa: sprawdź jego zawartość i usuń go "
                            "samodzielnie, jeśli jest zbędny.")
                            .arg(shown(folderPath))
                            .arg(kRemovalEntryLimit);
                    return plan;
                }
            }
            // Sorted by name for a stable question. The contents come before the folder so that it
            // is empty when AT_REMOVEDIR reaches it.
            std::sort(inside.begin(), inside.end(),
                      [](const RemovalEntry& a, const RemovalEntry& b) { return a.name < b.name; });
            plan.entries = std::move(inside);
            // The folder's own identity is the one taken before it was opened.
            plan.entries.push_back(entryOf(id, false, folderPath, RemovalEntry::Folder, folderStat));
        } else if (kindOf(st, kind) && kind == RemovalEntry::Link) {
            // A link in the folder's place goes; what it points at stays.
            plan.entries.push_back(entryOf(id, false, folderPath, RemovalEntry::Link, st));
        }
    }

    // The three files beside the folder. A folder with one of these names is skipped, and a link
    // is listed as a link.
    for (const char* suffix : {".zip", ".md5", ".sem"}) {
        const QString name = id + QLatin1String(suffix);
        RemovalEntry::Kind kind = RemovalEntry::File;
        if (::fstatat(start.get(), QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            kindOf(st, kind) && kind != RemovalEntry::Folder)
            plan.entries.push_back(entryOf(name, false, plan.startDir + QLatin1Char('/') + name, kind, st));
    }
    // Finding nothing at all gives the same refusal as a missing row.
    if (plan.entries.empty())
        plan.refusal =
            QStringLiteral("W katalogu %1 nie ma już niczego z zestawu %2.").arg(shown(plan.startDir), id);
    return plan;
}

QStringList removalLines(const PackageRemoval& plan)
{
    QStringList lines;
    for (const RemovalEntry& e : plan.entries) {
        switch (e.kind) {
            case RemovalEntry::Folder:
                lines << QStringLiteral("katalog %1").arg(shown(e.path));
                break;
            case RemovalEntry::Link:
                lines << QStringLiteral("dowiązanie %1 (bez pliku, na który wskazuje)").arg(shown(e.path));
                break;
            case RemovalEntry::File:
                lines << QStringLiteral("plik %1").arg(shown(e.path));
                break;
        }
    }
    return lines;
}

QStringList removePackage(const PackageRemoval& plan)
{
    QStringList failures;
    // A refused or empty plan removes nothing and reports nothing.
    if (!plan.refusal.isEmpty() || plan.entries.empty())
        return failures;
    const UniqueFd start(::open(QFile::encodeName(plan.startDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    // If START is no longer the same directory, no entry is touched and each one is reported.
    if (start.get() < 0 || ::fstat(start.get(), &st) != 0 || st.st_dev != plan.startDevice ||
        st.st_ino != plan.startInode) {
        for (const RemovalEntry& e : plan.entries)
            failures << QStringLiteral("%1: katalog %2 zmienił się od pytania")
                            .arg(shown(e.path), shown(plan.startDir));
        return failures;
    }
    // The folder is opened once, without following a link, and only while
    // it is the one listed.
    UniqueFd folder;
    const auto listedFolder =
        std::find_if(plan.entries.begin(), plan.entries.end(),
                     [](const RemovalEntry& e) { return e.kind == RemovalEntry::Folder; });
    if (listedFolder != plan.entries.end()) {
        // The folder is opened by name relative to START and kept only if it is still the recorded
        // folder. Otherwise folder stays invalid and every entry inside it fails the check below.
        UniqueFd opened(::openat(start.get(), QFile::encodeName(listedFolder->name).constData(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (opened.get() >= 0 && ::fstat(opened.get(), &st) == 0 && st.st_dev == listedFolder->device &&
            st.st_ino == listedFolder->inode)
            folder.reset(opened.release());
    }

    // Entries are taken in plan order: the folder's contents, the folder, then the files beside
    // it.
    for (const RemovalEntry& e : plan.entries) {
        const int at = e.inFolder ? folder.get() : start.get();
        const QByteArray name = QFile::encodeName(e.name);
        RemovalEntry::Kind kind = RemovalEntry::File;
        // Each entry is looked up again; a different kind, device or inode, or an entry that is
        // gone, gives a failure line and the entry is skipped.
        if (at < 0 || ::fstatat(at, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !kindOf(st, kind) ||
            kind != e.kind || st.st_dev != e.device || st.st_ino != e.inode) {
            failures << QStringLiteral("%1: zmienił się od pytania albo już go nie ma").arg(shown(e.path));
            continue;
        }
        // unlinkat removes a link itself. The folder is removed with AT_REMOVEDIR relative to
        // START, because its inFolder is false.
        if (::unlinkat(at, name.constData(), e.kind == RemovalEntry::Folder ? AT_REMOVEDIR : 0) != 0) {
            const int error = errno;
            // ENOTEMPTY and EEXIST both mean the folder still holds something, which is reported
            // as files that appeared; the folder is then left in place.
            failures << (e.kind == RemovalEntry::Folder && (error == ENOTEMPTY || error == EEXIST)
                             ? QStringLiteral("%1: w katalogu pojawiły się pliki, o które nie pytano")
                                   .arg(shown(e.path))
                             : QStringLiteral("%1: %2").arg(shown(e.path), errnoText(error)));
        }
    }
    // Empty when every listed entry was removed.
    return failures;
}
