/*
 * Builds and checks the names of packages and of their statement files. makePackageName forms an
 * identifier from the unit number, version, dispatch date and clock time, or a statement name from
 * the kind and the budget year and period. packageIdentifierTime reads an identifier back and
 * applies the same identifierPartProblem check that makePackageName applies to its parts, so a
 * name that could not have been made is not recognised. parseStatementFileName reads statement
 * file names, and escapeControlCharacters makes text safe to put into one message line.
 */
#include "package/PackageName.h"

#include <QRegularExpression>

#include "platform/Error.h"

namespace {

// The day before which a dispatch date counts as unset.
const QDate kDateZero(1899, 12, 30);

QString twoDigits(int value)
{
    // The width is a minimum: 7 gives "07", while 123 stays "123".
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

QString fourDigits(int value)
{
    // 5 gives "0005"; makePackageName only passes years 1..9999 in statement-name mode.
    return QStringLiteral("%1").arg(value, 4, 10, QLatin1Char('0'));
}

// The year text as a whole number: an optional sign and decimal digits,
// nothing else.
int yearAsNumber(const QString& text)
{
    bool ok = false;
    int value = 0;
    // Empty text is not plain, so ok stays false and the error is raised.
    bool plain = !text.isEmpty();
    for (qsizetype i = 0; i < text.size() && plain; ++i) {
        const QChar c = text.at(i);
        // A sign counts only as the first character and only when more follows, so "+" or "-"
        // alone is refused; "12a" ends the loop with plain false.
        plain = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                (i == 0 && text.size() > 1 && (c == QLatin1Char('+') || c == QLatin1Char('-')));
    }
    if (plain)
        value = text.toInt(&ok, 10);
    if (!ok)
        throw TarvinError(QStringLiteral("Rok „%1” nie jest liczbą całkowitą.").arg(text));
    return value;
}

QString describe(QChar c)
{
    // C0 controls, DEL and C1 controls are named by their code, so the message never carries the
    // raw character; an escape character gives its code 27.
    if (c.unicode() < 0x20 || c.unicode() == 0x7f || (c.unicode() >= 0x80 && c.unicode() < 0xa0))
        return QStringLiteral("o kodzie %1").arg(c.unicode());
    return QStringLiteral("„%1”").arg(c);
}

}  // namespace

QString identifierPartProblem(const QString& part, const QString& what, bool beginsIdentifier)
{
    static const QString kForbidden = QStringLiteral("/\\<>:\"|?*");
    QString offending;
    for (const QChar c : part) {
        // Only the first offending character is reported; the rest of the part is not looked at.
        if (c.category() == QChar::Other_Control || kForbidden.contains(c)) {
            offending = describe(c);
            break;
        }
    }
    // ".." is refused anywhere in the part, so "a..b" fails as well as "..".
    if (offending.isEmpty() && part.contains(QStringLiteral("..")))
        offending = QStringLiteral("„..”");
    // Only the part that opens the identifier is checked for a leading "-" or "@"; the version
    // follows "F", so a leading "-" is allowed there.
    if (offending.isEmpty() && beginsIdentifier &&
        (part.startsWith(QLatin1Char('-')) || part.startsWith(QLatin1Char('@'))))
        offending = describe(part.at(0)) + QStringLiteral(" na początku");
    if (offending.isEmpty())
        return {};
    return QStringLiteral(
               "%1 „%2” zawiera znak %3, którego nie może zawierać nazwa pliku. "
               "Popraw ustawienie w pliku config_kvr.ini i uruchom program ponownie.")
        .arg(what, QString(part).replace(QChar(0), QChar(0xfffd)), offending);
}

QString makePackageName(PackageNameMode mode, const PackageNameSource& source, const QDate& dispatchDate,
                        const QString& kind, int period, const Clock& clock)
{
    if (mode == PackageNameMode::Identifier) {
        // Both parts are checked before the clock is read, and the unit number's problem is raised
        // first when both fail.
        for (const QString& problem :
             {identifierPartProblem(source.unitNumber, QStringLiteral("Numer jednostki"), true),
              identifierPartProblem(source.version, QStringLiteral("Wersja interfejsu KVR"), false)}) {
            if (!problem.isEmpty())
                throw TarvinError(problem);
        }
        const QDateTime now = clock.now();
        QDate date = dispatchDate;
        // The fallback date and the time come from the same clock reading, so the date and time
        // digits always belong to one moment.
        if (!date.isValid() || date <= kDateZero)
            date = now.date();
        const QTime time = now.time();
        // Unit "12" and version "3" give "12F3EF", then 8 date digits, 6 time digits and "000000".
        return source.unitNumber + QLatin1Char('F') + source.version + QStringLiteral("EF") +
               fourDigits(date.year()) + twoDigits(date.month()) + twoDigits(date.day()) +
               twoDigits(time.hour()) + twoDigits(time.minute()) + twoDigits(time.second()) +
               QStringLiteral("000000");
    }

    const int year = yearAsNumber(source.year);
    // Only "STK" takes its month from period; "PBD" and any other kind use January, and period is
    // checked only on the next line.
    const int month = kind == QLatin1String("STK") ? period : 1;
    // A year text of "0" or an STK period of 13 both end up here.
    if (year < 1 || year > 9999 || month < 1 || month > 12)
        throw TarvinError(
            QStringLiteral("Rok %1 i miesiąc %2 nie tworzą poprawnej daty.").arg(source.year).arg(month));
    // STK with period 3 gives "EFSTK", the four-digit year, then "-03-01".
    return QStringLiteral("EF") + kind + fourDigits(year) + QLatin1Char('-') + twoDigits(month) +
           QStringLiteral("-01");
}

QDateTime packageIdentifierTime(const QString& id)
{
    // Anchored to the whole text: "$" alone would also match before a
    // final line end.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("(.+)F(.*)EF([0-9]{4})([0-9]{2})([0-9]{2})([0-9]{2})([0-9]{2})([0-9]{2})000000")));
    // The greedy first group takes the last "F…EF" split that still lets the digits match, so an
    // "F" inside the unit number does not break parsing; only the digit groups are used.
    const QRegularExpressionMatch match = pattern.match(id);
    // A match is not enough: the whole text must also pass identifierPartProblem as the start of
    // an identifier. The message label is empty because only whether a problem exists matters
    // here.
    if (!match.hasMatch() || !identifierPartProblem(id, QString(), true).isEmpty())
        return {};
    // Month 13 or hour 25 fit the pattern but make an invalid QDate or QTime, which the next check
    // turns into "no identifier".
    const QDate date(match.captured(3).toInt(), match.captured(4).toInt(), match.captured(5).toInt());
    const QTime time(match.captured(6).toInt(), match.captured(7).toInt(), match.captured(8).toInt());
    if (!date.isValid() || !time.isValid())
        return {};
    // The date and time are taken as local time.
    return QDateTime(date, time);
}

bool isPackageIdentifier(const QString& id)
{
    return packageIdentifierTime(id).isValid();
}

std::optional<StatementFileName> parseStatementFileName(const QString& fileName)
{
    // Only STK and PBD, a four-digit year, day 01 and ".csv" are accepted. Any two-digit month, 00
    // included, passes through.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("EF(STK|PBD)([0-9]{4})-([0-9]{2})-01\\.csv")));
    const QRegularExpressionMatch match = pattern.match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    // The captures are all digits of fixed width, so toInt cannot fail here.
    return StatementFileName{match.captured(1), match.captured(2).toInt(), match.captured(3).toInt()};
}

QString escapeControlCharacters(const QString& text)
{
    QString out;
    // Reserved for the plain case; every escape makes the result longer.
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\n')
            out += QStringLiteral("\\n");
        else if (u == '\r')
            out += QStringLiteral("\\r");
        else if (u == '\t')
            out += QStringLiteral("\\t");
        else if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else if (c.category() == QChar::Other_Control || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}
