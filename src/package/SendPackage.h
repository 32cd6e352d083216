#pragma once

#include "package/BuildPackage.h"

// The last step of a feed with sending on: writes START/ssh.txt, runs the
// SFTP client on it (see sftpClientDirectory), removes it, moves the package into the archive
// directory and shows the success message. A failure raises TarvinError
// with the text for the pipeline's error exit. Returns whether the package
// went into the archive directory.
bool sendPackage(const PackageRequest& request, const QString& packageId, Feedback& feedback);

// Removes START/ssh.txt that a run killed while sending left behind (it
// holds the password): only a regular file owned by the user. True when
// one was removed. Called when the window opens and the batch mode starts.
bool removeLeftoverScript(const QString& startDir);

// The SFTP client of a run is START's WinSCP3.com and WinSCP3.exe when START
// holds both; otherwise the program's own, installed beside it. The program
// names those directories once at start-up (the tests leave them empty, so
// that START alone counts there).
void setInstalledClientDirectories(const QStringList& directories);
// The directory whose client a run uses, absolute; empty when there is none.
QString sftpClientDirectory(const QString& startDir);
