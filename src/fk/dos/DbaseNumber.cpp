/*
 * Reads the dBASE numeric fields of kso.dbf exactly, and words the error for a field that holds no
 * number. takeExact first parses each field in place into a 64-bit count of 10^-decimals, and
 * sends any other form through Amount. fieldAmount reads one field of DbfTable's current record
 * through Amount alone. Both report a bad field with badNumberText, so the message is the same
 * whichever path finds it.
 */
#include "fk/dos/DbaseNumber.h"

#include <QDir>

#include "platform/Error.h"
#include "platform/Win1250.h"

namespace dosfk {

namespace {

[[noreturn]] void raiseBadNumber(const DbfTable& table, int field, QByteArrayView text)
{
    throw TarvinError(badNumberText(text, table.field(field).name, table.recordNumber(), table.path()));
}

}  // namespace

QString badNumberText(QByteArrayView text, const QByteArray& fieldName, int recordNumber, const QString& path)
{
    // The record number is shown 1-based, so physical record 0 appears as record 1.
    return QStringLiteral("Niepoprawna liczba \u201e%1\u201d w polu %2 rekordu %3 pliku %4.")
        .arg(win1250::decode(text.toByteArray()), QString::fromLatin1(fieldName))
        .arg(recordNumber + 1)
        .arg(QDir::toNativeSeparators(path));
}

QByteArrayView numberTextOf(QByteArrayView v)
{
    qsizetype n = v.size();
    // Trailing blanks and NUL bytes are dropped, but only blanks are dropped at the front.
    while (n > 0 && (v[n - 1] == ' ' || v[n - 1] == '\0'))
        --n;
    qsizetype start = 0;
    while (start < n && v[start] == ' ')
        ++start;
    v = v.sliced(start, n - start);
    // A field of asterisks only, such as "****", counts as no value, like a blank field.
    if (!v.isEmpty() && v[0] == '*' && v.count('*') == v.size())
        return {};
    return v;
}

bool RecordAmounts::takeExact(const char* record, int recordNumber, Amount (&sums)[kSums],
                              QString& problem) const
{
    for (int s = 0; s < kSums; ++s) {
        qint64 plain = 0;
        Amount rest;
        for (const Field& f : m_fields[s]) {
            const char* bytes = record + f.offset;
            qint64 value = 0;
            switch (parsePlain(bytes, bytes + f.length, m_decimals[s], value)) {
                case Parsed::Empty:
                    continue;
                case Parsed::Other: {
                    const QByteArrayView text = numberTextOf(QByteArrayView(bytes, f.length));
                    if (text.isEmpty())
                        continue;
                    try {
                        rest += Amount::fromDecimalText(text);
                    } catch (const TarvinError&) {
                        // The first unreadable field ends the record; sums of earlier groups may
                        // already be written.
                        problem = badNumberText(text, f.name, recordNumber, m_path);
                        return false;
                    }
                    continue;
                }
                case Parsed::Plain:
                    break;
            }
            const qint64 before = plain;
            // On overflow, the running total moves into `rest` and the count restarts from this
            // value, so nothing is lost.
            if (__builtin_add_overflow(before, value, &plain)) {
                rest += toAmount(before, m_decimals[s]);
                plain = value;
            }
        }
        sums[s] = rest + toAmount(plain, m_decimals[s]);
    }
    return true;
}

Amount fieldAmount(const DbfTable& table, int field)
{
    const QByteArrayView text = table.numberText(field);
    if (text.isEmpty())
        return Amount();
    try {
        return Amount::fromDecimalText(text);
    } catch (const TarvinError&) {
        // raiseBadNumber never returns, so no value is needed after the catch.
        raiseBadNumber(table, field, text);
    }
}

}  // namespace dosfk
