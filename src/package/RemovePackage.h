#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "package/PackageList.h"

// Removing what a failed run left of a package in START: the folder ID with
// the statements in it, a lone ID.zip, an ID.md5 without its archive. A
// complete package, waiting or sent, is never removed this way, nor
// anything of a package whose files lie partly in the archive directory.
// The caller holds START's lock from the plan to the removal.

// Whether the window offers to remove the package of this row; `why` gets
// the reason when it does not. `rows` is the whole list the row is part of.
bool packageRemovable(const PackageRow& row, const std::vector<PackageRow>& rows, QString* why = nullptr);

struct RemovalEntry {
    enum Kind { File, Folder, Link };
    Kind kind = File;
    QString name;  // in START, or in START/ID when inFolder
    bool inFolder = false;
    QString path;  // absolute, as shown
    unsigned long long device = 0;
    unsigned long long inode = 0;
};

struct PackageRemoval {
    QString id;
    QString startDir;  // absolute
    unsigned long long startDevice = 0;
    unsigned long long startInode = 0;
    // What the folder holds first, then the folder, then the files beside it.
    std::vector<RemovalEntry> entries;
    // Why the package cannot be removed; empty when it can.
    QString refusal;
};

// What START and the archive directory hold of the identifier now, and
// what removing it would take away. Nothing is changed. A link is listed as
// a link and never followed; a folder holding another folder, or more than
// kRemovalEntryLimit things, is not a failed run's leftover and is refused.
constexpr int kRemovalEntryLimit = 20;
PackageRemoval planPackageRemoval(const QString& startDir, const QString& archiveSetting, const QString& id);

// The entries as lines for the question: "plik /start/ID.zip", ...
QStringList removalLines(const PackageRemoval& plan);

// Removes the entries of the plan, each only while it is still the very
// file, link or folder that was listed (a link itself, never what it points
// at). Gives a line per entry that could not be removed, with the reason;
// empty when everything listed is gone.
QStringList removePackage(const PackageRemoval& plan);
