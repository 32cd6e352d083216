/*
 * Turns amounts written in the files' form into the grouped, comma-decimal form shown in the
 * window. Text that does not match that form is returned as given.
 */
#include "shell/AmountText.h"

#include <QStringList>
#include <algorithm>

#include "statement/FeedSummary.h"

QString amountTextForReading(const QString& fileText)
{
    // Exactly what formatAmount writes: an optional minus, digits, a point
    // and two digits.
    const qsizetype point = fileText.size() - 3;
    // For "-12.50" the size is 6, the point is at 3 and the digits start at 1.
    const qsizetype first = fileText.startsWith(QLatin1Char('-')) ? 1 : 0;
    // With no digit before the point, as in ".50" or "-.50", the text comes back unchanged.
    if (point <= first || fileText[point] != QLatin1Char('.'))
        return fileText;
    for (qsizetype i = first; i < fileText.size(); ++i) {
        if (i != point && (fileText[i] < QLatin1Char('0') || fileText[i] > QLatin1Char('9')))
            return fileText;
    }
    QString shown = fileText.left(first);
    const qsizetype digits = point - first;
    for (qsizetype i = 0; i < digits; ++i) {
        // For the seven digits "8786820" a no-break space goes before positions 1 and 4: "8 786
        // 820".
        if (i > 0 && (digits - i) % 3 == 0)
            shown += QChar(0x00A0);
        shown += fileText[first + i];
    }
    shown += QLatin1Char(',');
    shown += fileText.mid(point + 1);
    return shown;
}

QString amountForReading(const Amount& amount)
{
    return amountTextForReading(QString::fromLatin1(formatAmount(amount)));
}

bool isAmountHeading(const QString& heading)
{
    for (const char* kind : {"PBD", "STK"}) {
        // Five headings per kind, for both statement kinds.
        const std::array<QString, 5> headings = statementAmountHeadings(QLatin1String(kind));
        if (std::find(headings.begin(), headings.end(), heading) != headings.end())
            return true;
    }
    return false;
}
