#pragma once

// The numbers of dBASE numeric fields as the DOS edition's kso.dbf holds
// them, added up exactly: the usual plain form is parsed in place into a
// 64-bit count of 10^-decimals; anything else goes through Amount.

#include <QtGlobal>
#include <algorithm>
#include <bit>
#include <cstring>

#include "fk/dos/DosFkParts.h"
#include "platform/DbfTable.h"
#include "statement/Amount.h"

namespace dosfk {

// The field's amount in the current record; an empty field is 0. A field
// that holds no number raises TarvinError naming the field, the record and
// the file.
Amount fieldAmount(const DbfTable& table, int field);

constexpr int kMaxDecimals = 15;
constexpr int kMaxDigits = 17;  // so that a value stays far below 2^63

enum class Parsed { Empty, Plain, Other };

// The first byte in [p, end) that is not a blank, looked for eight bytes at
// a time while eight remain.
inline const char* skipBlanks(const char* p, const char* end)
{
    for (; end - p >= 8; p += 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        word ^= 0x2020202020202020ull;  // blanks become zero bytes
        if (word != 0) {
            const int zeroBits =
                std::endian::native == std::endian::little ? std::countr_zero(word) : std::countl_zero(word);
            return p + zeroBits / 8;
        }
    }
    while (p != end && *p == ' ')
        ++p;
    return p;
}

// A numeric field's bytes as DBF writers leave them: blanks, then
// -?digits(.digits)? with at most `decimals` decimals and at most
// kMaxDigits digits in all, then blanks or NUL bytes to the end of the
// field. `value` is the number in units of 10^-decimals. Blanks only: Empty.
// Anything else (asterisks, a plus sign, too many digits...) is Other, and
// is left to Amount, which also reads the odd forms DbfTable::numberText allows.
inline Parsed parsePlain(const char* p, const char* end, int decimals, qint64& value)
{
    p = skipBlanks(p, end);
    if (p == end)
        return Parsed::Empty;
    const bool negative = *p == '-';
    if (negative)
        ++p;

    // The usual form first: the number ends the field, with all its
    // decimals after the point.
    const qsizetype whole = end - p - decimals - 1;
    if (decimals > 0 && whole > 0 && whole <= kMaxDigits - decimals && p[whole] == '.') {
        const char* const point = p + whole;
        quint64 v = 0;  // garbage, but no overflow, when a byte is no digit
        bool other = false;
        for (const char* c = p; c != point; ++c) {
            const unsigned digit = unsigned(*c - '0');
            other |= digit > 9;
            v = v * 10 + digit;
        }
        for (const char* c = point + 1; c != end; ++c) {
            const unsigned digit = unsigned(*c - '0');
            other |= digit > 9;
            v = v * 10 + digit;
        }
        if (!other) {
            value = negative ? -qint64(v) : qint64(v);
            return Parsed::Plain;
        }
    }

    const char* const start = p;
    // No more than kMaxDigits digits and a point are read, so `v` stays small.
    const char* const limit = p + std::min<qsizetype>(end - p, kMaxDigits + 1);
    const char* point = nullptr;
    qint64 v = 0;
    for (; p != limit; ++p) {
        const unsigned digit = unsigned(*p - '0');
        if (digit < 10)
            v = v * 10 + digit;
        else if (*p == '.' && !point)
            point = p;
        else
            break;
    }
    const qsizetype digits = (point ? point : p) - start;
    const qsizetype fraction = point ? p - point - 1 : 0;
    if (digits == 0 || digits > kMaxDigits - decimals || (point && fraction == 0) || fraction > decimals)
        return Parsed::Other;
    for (; p != end; ++p) {
        if (*p != ' ' && *p != '\0')
            return Parsed::Other;
    }
    v *= power10(decimals - int(fraction));
    value = negative ? -v : v;
    return Parsed::Plain;
}

// Adds the amounts of DBF numeric fields of one record exactly: plain
// numbers as 64-bit integers of 10^-decimals, anything else, and sums that
// would grow too large, through Amount.
class FieldSum {
public:
    explicit FieldSum(int decimals) : m_decimals(std::clamp(decimals, 0, kMaxDecimals)) {}

    void add(const DbfTable& table, int field)
    {
        const DbfTable::Field& f = table.field(field);
        const char* bytes = table.record() + f.offset;
        qint64 value = 0;
        switch (parsePlain(bytes, bytes + f.length, m_decimals, value)) {
            case Parsed::Empty:
                return;
            case Parsed::Other:
                m_rest += fieldAmount(table, field);
                return;
            case Parsed::Plain:
                break;
        }
        const qint64 before = m_plain;
        if (__builtin_add_overflow(before, value, &m_plain)) {
            m_rest += toAmount(before, m_decimals);
            m_plain = value;
        }
    }

    Amount total() const { return m_rest + toAmount(m_plain, m_decimals); }

private:
    int m_decimals;
    qint64 m_plain = 0;
    Amount m_rest;
};

}  // namespace dosfk
