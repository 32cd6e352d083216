#pragma once

#include <QString>
#include <optional>

// Protection of the stored passwords (sHASLO, sFK_HASLO): secret-key
// encryption with a random per-user key kept owner-only in the user's
// configuration directory; the protected value is Base64 text.

// "" stays "". Otherwise the Base64 text of the protected password.
QString protectPassword(const QString& plain);

// The password, or nothing when the text does not decode or unprotect
// (then the caller takes the text unchanged).
std::optional<QString> unprotectPassword(const QString& stored);
