#pragma once

#include "package/BuildPackage.h"

// The last step of a feed with sending on: writes START/ssh.txt, runs
// START/WinSCP3.com on it, removes it, moves the package into the archive
// directory and shows the success message. A failure raises TarvinError
// with the text for the pipeline's error exit. Returns whether the package
// went into the archive directory.
bool sendPackage(const PackageRequest& request, const QString& packageId, Feedback& feedback);
