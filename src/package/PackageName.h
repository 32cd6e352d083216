#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

#include "platform/Clock.h"

// The two kinds of name that one package needs.
enum class PackageNameMode {
    Identifier,     // names the package directory and ID.zip, ID.md5, ID.sem
    StatementName,  // names one statement file inside the package (".csv" is added by the export)
};

// What the names are formed from.
struct PackageNameSource {
    QString unitNumber;  // sNumerJedn, as loaded at start-up
    QString version;     // sWersja, as loaded at start-up
    QString year;        // edtRok at the moment of the run
};

// Identifier mode: unit number + "F" + version + "EF" + dispatch date
// (YYYYMMDD; today when the date is invalid or not after 1899-12-30) + the
// clock's time (hhmmss) + "000000". kind and period play no part.
//
// Statement-name mode: "EF" + kind + the statement date (YYYY-MM-DD): the
// first day of the period in the budget year for "STK", 1 January of it for
// "PBD". dispatchDate and the clock play no part.
//
// Raises TarvinError, before anything is written, when the year is not a
// whole number or gives no valid date (year 1..9999, month 1..12), and when
// the unit number or version cannot be part of a file name
// (see checkIdentifierPart).
QString makePackageName(PackageNameMode mode, const PackageNameSource& source, const QDate& dispatchDate,
                        const QString& kind, int period, const Clock& clock);

// Why the text cannot go into a package identifier, as the message for the
// user, or an empty text when it can. Refused: "/", "\\", "..", control
// characters (NUL included), the characters < > : " | ? * that Windows file
// names refuse, and, when the text begins the identifier, a leading "-" or
// "@" (the archiver would take the name for a switch or a list file).
// `what` names the setting in the message.
QString identifierPartProblem(const QString& part, const QString& what, bool beginsIdentifier);

// The identifier's form, matched against the whole text: the unit number
// + "F" + the version + "EF" + YYYYMMDD + hhmmss + "000000", with a valid
// date and time, and nothing in it that identifierPartProblem refuses (no
// control character, no path separator). Gives the date and time, or an
// invalid QDateTime when the text is no identifier.
QDateTime packageIdentifierTime(const QString& id);
bool isPackageIdentifier(const QString& id);

// A statement file's name as the statement-name mode makes it, with the
// ".csv" the export adds: "EF" + "STK" or "PBD" + YYYY-MM-01 + ".csv".
// The month is given as it stands (not checked to be 1..12).
struct StatementFileName {
    QString kind;  // "STK" or "PBD"
    int year = 0;
    int month = 0;
};
std::optional<StatementFileName> parseStatementFileName(const QString& fileName);

// The text with every control character written out ("\n", "\r", "\t",
// "\x1b", ...), for a line or message that carries a file name or
// a server's words.
QString escapeControlCharacters(const QString& text);
