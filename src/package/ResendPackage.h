#pragma once

#include <QString>

#include "package/BuildPackage.h"

// Sends again a package that waits in START: the sending stage of a feed
// for that package alone. Refuses, through the same error exit as a feed
// ("Błąd KVR."), a package that is not complete in START and one whose
// archive no longer matches its digest file. Otherwise hands it to
// sendPackage with the request's SFTP settings and archive directory, and
// ends like a feed that sends. Returns true when the package was sent.
bool resendPackage(const PackageRequest& request, const QString& packageId, Feedback& feedback);
