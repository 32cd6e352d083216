// Placeholder until sending is built.
#include "package/SendPackage.h"

#include "platform/Error.h"

void sendPackage(const PackageRequest&, const QString&, Feedback&)
{
    throw TarvinError(QStringLiteral("Wysyłanie nie jest jeszcze dostępne."));
}
