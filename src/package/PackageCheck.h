#pragma once

#include <QString>

// The last look at a package before it leaves, on the very files that will
// be sent: START/ID.zip, ID.md5 and ID.sem must be regular files (opened
// without following a symbolic link); ID.zip must open as a zip archive
// holding the folder ID and nothing but statement files of the package
// (ID/EFPBDrrrr-01-01.csv, ID/EFSTKrrrr-mm-01.csv, one budget year, each
// at most once, each readable whole); ID.md5 must hold the MD5 of those
// bytes. Gives why the package cannot be sent, as the message for the
// user, or an empty text when it can.
QString packageSendingProblem(const QString& startDir, const QString& packageId);
