#pragma once

#include <QString>
#include <optional>

// Protection of the stored passwords (sHASLO, sFK_HASLO): secret-key
// encryption with a random per-user key kept owner-only in the user's
// configuration directory. A protected value is the marker followed by
// Base64 text, so that it can never be taken for a password typed in the
// clear (older files hold those).

// The text every protected value begins with.
QString protectedValueMarker();

// The per-user key file (empty when the user has no configuration directory).
QString passwordKeyPath();

// "" stays "". Otherwise the marker and the Base64 text of the protected
// password. Raises TarvinError when no key can be read or made.
QString protectPassword(const QString& plain);

// A password value as the settings file holds it, opened.
struct StoredPassword {
    enum class Kind {
        Plain,     // a password in the clear, as older files hold it (also "")
        Opened,    // a protected value that unprotected
        Unusable,  // a protected value that does not unprotect: never to be used
    };
    Kind kind = Kind::Plain;
    bool marked = false;  // the value carries the marker
    QString password;     // Plain, Opened: the password; Unusable: ""
    QString problem;      // Unusable: why, naming the key file (Polish, no final full stop)
};

// Marked values are protected ones: opened with the key, or unusable when
// it does not open them. Unmarked values are plain passwords, whatever
// their length and alphabet.
StoredPassword openStoredPassword(const QString& stored);

// The password, or nothing when the text is no marked value that
// unprotects ("" gives "").
std::optional<QString> unprotectPassword(const QString& stored);
