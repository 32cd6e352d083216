/*
 * Checks the settings form before it is saved, rule by rule in a fixed order. checkSettings keeps
 * going after a rule fails: each failure is appended through a local helper, so the failures keep
 * rule order and the first one names the field to focus. Along the way it records the account
 * lists whose text needs a closing comma. The small helpers in the anonymous namespace test the
 * port, the archive directory and the unit number. message() then numbers the collected lines for
 * the message box.
 */
#include "settings/Validation.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Page names carried by each failure, so the window can switch to the page that holds the failing
// control.
const QString kPageFK = QStringLiteral("tbsFK");
const QString kPagePlace = QStringLiteral("tbsPlace");
const QString kPageSettings = QStringLiteral("tbsUstawienia");

// Optional sign, then one or more decimal digits.
bool isWholeNumber(const QString& text)
{
    qsizetype i = 0;
    // At most one leading sign is skipped; "+" or "" then fails the length test below, "-12"
    // passes, "1a" fails on the letter.
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        ++i;
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i) {
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return false;
    }
    return true;
}

// A port the SFTP client can reach: a whole number from 1 to 65535.
bool isPortNumber(const QString& text)
{
    if (!isWholeNumber(text))
        return false;
    bool ok = false;
    // The text is already known to be digits; toInt still reports false on overflow, so
    // "99999999999" is refused, and "0" fails the range.
    const int port = text.toInt(&ok, 10);
    return ok && port >= 1 && port <= 65535;
}

// Does the archive directory setting name START itself? Relative paths are
// taken from START; both are compared as canonical paths (links resolved),
// or, when the archive directory does not exist yet, as clean absolute
// paths.
bool isStartDirectory(const QString& archiveSetting, const QString& startDir)
{
    // An empty value on either side is never taken for START; an empty archive setting is reported
    // by its own rule.
    if (archiveSetting.isEmpty() || startDir.isEmpty())
        return false;
    const QDir start(startDir);
    // A relative setting is resolved against START, so "." or "" after cleaning gives START
    // itself.
    const QString archive = start.absoluteFilePath(archiveSetting);
    const QString canonicalStart = QFileInfo(start.absolutePath()).canonicalFilePath();
    const QString canonicalArchive = QFileInfo(archive).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, so the canonical comparison is
    // used only when both exist.
    if (!canonicalStart.isEmpty() && !canonicalArchive.isEmpty())
        return canonicalStart == canonicalArchive;
    // Fallback without link resolution: cleanPath folds "." and "..", so "START/sub/.." still
    // matches START.
    return QDir::cleanPath(archive) == QDir::cleanPath(start.absolutePath());
}

// Any ASCII digit anywhere is enough: "ab1" passes, "" and "  " fail.
bool hasDigit(const QString& text)
{
    for (const QChar ch : text) {
        if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9'))
            return true;
    }
    return false;
}

}  // namespace

QString ValidationResult::message() const
{
    QString out;
    for (std::size_t i = 0; i < failures.size(); ++i)
        out += QString::number(i) + failures[i].text + QLatin1Char('\n');
    return out;
}

ValidationResult checkSettings(const SettingsState& state, const QString& startDir)
{
    ValidationResult result;
    // Failures are appended in the order the rules run, which is what gives the first failure its
    // role.
    const auto fail = [&result](const QString& text, const QString& page, const QString& field) {
        result.failures.push_back({text, page, field});
    };
    const auto empty = [&state](const char* name) {
        return state.textOf(QLatin1String(name)).isEmpty();
    };
    // An account list that is not empty gets its closing comma.
    const auto closeList = [&state, &result](const char* setting) {
        // A list that already ends in a comma, or is empty, is left out of closedLists; "201"
        // becomes "201,".
        const QString name = QLatin1String(setting);
        const QString text = state.textOf(name);
        if (!text.isEmpty() && !text.endsWith(QLatin1Char(',')))
            result.closedLists.insert(name, text + QLatin1Char(','));
    };

    if (empty("FK_KATALOG"))
        fail(QStringLiteral(". Ścieżka katalogu FK nie może pusta."), kPageFK, QStringLiteral("edtFK"));
    if (empty("FK_ARCH")) {
        fail(QStringLiteral(". Ścieżka archiwizacji FK nie może pusta."), kPageFK,
             QStringLiteral("edtArchFK"));
    } else if (isStartDirectory(state.textOf(QStringLiteral("FK_ARCH")), startDir)) {
        // Sent packages move there: in START they would pass for waiting ones.
        fail(QStringLiteral(". Ścieżka archiwizacji FK nie może wskazywać katalogu startowego programu (%1).")
                 .arg(QDir::toNativeSeparators(QDir(startDir).absolutePath())),
             kPageFK, QStringLiteral("edtArchFK"));
    }
    if (empty("PLACE_KATALOG"))
        fail(QStringLiteral(". Ścieżka katalogu kadry i płace nie może pusta."), kPagePlace,
             QStringLiteral("edtPlace"));
    if (empty("PLACE_ARCH"))
        fail(QStringLiteral(". Ścieżka archiwizacji kadry i płace nie może pusta."), kPagePlace,
             QStringLiteral("edtPlaceArch"));

    // Every problem of the credentials at once: a missing user name does not
    // hide passwords that differ.
    if (!empty("HASLO") || !state.passwordRepeat.isEmpty()) {
        if (empty("USER"))
            fail(QStringLiteral(". Nazwa użytkownika nie może pusta."), kPageSettings,
                 QStringLiteral("edtUzytkownik"));
        // Unequal passwords include the case where only one of the two was typed.
        if (state.textOf(QStringLiteral("HASLO")) != state.passwordRepeat)
            fail(QStringLiteral(". Wprowadzone hasła się nie zgadzają lub jedno z nich jest puste."),
                 kPageSettings, QStringLiteral("edtHaslo1"));
    }

    // What sending needs is checked only when it is on.
    const bool sending = state.bWyslijFTP;
    if (sending && empty("SERVER_FTP"))
        fail(QStringLiteral(". Nazwa serwera SFTP nie może być pusta."), kPageSettings,
             QStringLiteral("edtFTP"));

    // The three port rules exclude one another. Emptiness and the digit format are checked whether
    // or not sending is on; the range only with sending, so "70000" passes while sending is off.
    if (empty("PORT_FTP")) {
        fail(QStringLiteral(". Numer portu nie może pusty."), kPageSettings, QStringLiteral("edtPort"));
    } else if (!isWholeNumber(state.textOf(QStringLiteral("PORT_FTP")))) {
        fail(QStringLiteral(". Numer portu ma nie prawidłowy format."), kPageSettings,
             QStringLiteral("edtPort"));
    } else if (sending && !isPortNumber(state.textOf(QStringLiteral("PORT_FTP")))) {
        fail(QStringLiteral(". Numer portu musi być liczbą od 1 do 65535."), kPageSettings,
             QStringLiteral("edtPort"));
    }

    // "--- brak" (item 0) and no selection at all both mean no voivodeship.
    if (state.index.value(QStringLiteral("KOD_WOJ"), -1) <= 0)
        fail(QStringLiteral(". Kod województwa nie został wybrany."), kPageSettings,
             QStringLiteral("cmbWoj"));

    if (!hasDigit(state.textOf(QStringLiteral("NUMER_JEDN"))))
        fail(QStringLiteral(". Numer jednostki nie może pusty."), kPageSettings,
             QStringLiteral("edtNumerJedn"));

    if (empty("ROK"))
        fail(QStringLiteral(". Rok nie może pusty."), kPageSettings, QStringLiteral("edtRok"));

    if (empty("FK_WYD"))
        fail(QStringLiteral(". Konto wydatków nie może puste."), kPageFK, QStringLiteral("edtGenWyd"));
    // Each account list is closed whether or not its own emptiness rule failed.
    closeList("FK_WYD");
    if (empty("FK_DOCH"))
        fail(QStringLiteral(". Konto dochodów nie może puste."), kPageFK, QStringLiteral("edtGenDoch"));
    closeList("FK_DOCH");
    if (empty("FK_PLAN"))
        fail(QStringLiteral(". Konto planu nie może puste."), kPageFK, QStringLiteral("edtGenPlan"));
    closeList("FK_PLAN");
    if (empty("FK_ZAN"))
        fail(QStringLiteral(". Konto zaangażowania nie może puste."), kPageFK, QStringLiteral("edtGenZan"));
    closeList("FK_ZAN");

    return result;
}
