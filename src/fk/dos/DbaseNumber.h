#pragma once

// The numbers of dBASE numeric fields as the DOS edition's kso.dbf holds
// them, added up exactly: the usual plain form is parsed in place into a
// 64-bit count of 10^-decimals; anything else goes through Amount.

#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "fk/dos/DosFkParts.h"
#include "platform/DbfTable.h"
#include "statement/Amount.h"

namespace dosfk {

// The field's amount in the current record; an empty field is 0. A field
// that holds no number raises TarvinError naming the field, the record and
// the file.
Amount fieldAmount(const DbfTable& table, int field);

// What DbfTable::numberText gives for a numeric field's stored bytes: the
// text without blanks around it; empty when it holds no value (blanks or
// asterisks only).
QByteArrayView numberTextOf(QByteArrayView raw);

// The error of a numeric field that holds no number, as fieldAmount raises it.
QString badNumberText(QByteArrayView text, const QByteArray& fieldName, int recordNumber,
                      const QString& path);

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

#ifdef __SSE2__
namespace sse {

// 0xff then 0: sixteen bytes loaded from kMasks + 16 - n have their first n set.
inline constexpr unsigned char kMasks[32] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                             0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
inline __m128i firstBytes(int n)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kMasks + 16 - n));
}

// parsePlain's usual form read sixteen bytes at a time: the field of
// `length` (at most 16) bytes ends at `end`, and the 16 - length bytes before
// it can be read (they are not looked at). Blanks, an optional minus sign,
// one digit at least, the point and exactly `decimals` (1 to 14) digits:
// Plain, with the digits' values in `digits` (the most significant first,
// the whole part moved one place on over the point, 0 elsewhere) and the
// sign in `negative`. Empty for blanks only. Other for any other form,
// which parsePlain then reads (or leaves to Amount) as always.
[[gnu::always_inline]] inline Parsed usualDigits(const char* end, int length, int decimals, __m128i& digits,
                                                 bool& negative)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
    const unsigned outside = (1u << (16 - length)) - 1;  // the bytes before the field
    const unsigned blanks = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')))) | outside;
    if (blanks == 0xffff)
        return Parsed::Empty;
    const __m128i isDigit = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('0' - 1)),
                                          _mm_cmplt_epi8(bytes, _mm_set1_epi8('9' + 1)));
    const unsigned digitBits = unsigned(_mm_movemask_epi8(isDigit)) & ~outside;
    const int point = 15 - decimals;
    const int lead = std::countr_one(blanks);  // blanks (and bytes outside) before the number
    negative = end[lead - 16] == '-';
    const int first = lead + (negative ? 1 : 0);
    // Bits first..point-1 and point+1..15 must be digits, and the blanks
    // must all come before the number.
    const unsigned wanted = (0xffffu & ~((1u << first) - 1)) & ~(1u << point);
    if (end[point - 16] != '.' || first >= point || (digitBits & wanted) != wanted || (blanks >> lead) != 0)
        return Parsed::Other;
    // The number's digits, not those of the bytes before it.
    const __m128i values =
        _mm_andnot_si128(firstBytes(first), _mm_and_si128(_mm_sub_epi8(bytes, _mm_set1_epi8('0')), isDigit));
    digits = _mm_or_si128(_mm_slli_si128(_mm_and_si128(values, firstBytes(point)), 1),
                          _mm_andnot_si128(firstBytes(point + 1), values));
    return Parsed::Plain;
}

// The number whose sixteen decimal places (the most significant first)
// hold the bytes of `columns`: the digits of up to 28 numbers added up
// place by place.
[[gnu::always_inline]] inline qint64 columnsValue(__m128i columns)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i tens = _mm_set_epi16(1, 10, 1, 10, 1, 10, 1, 10);
    const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(columns, zero), tens),
                                          _mm_madd_epi16(_mm_unpackhi_epi8(columns, zero), tens));
    const __m128i fours = _mm_madd_epi16(pairs, _mm_set_epi16(1, 100, 1, 100, 1, 100, 1, 100));
    alignas(16) qint32 f[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(f), fours);
    return ((qint64(f[0]) * 10000 + f[1]) * 10000 + f[2]) * 10000 + f[3];
}

}  // namespace sse

// parsePlain's usual form read sixteen bytes at a time (see
// sse::usualDigits).
inline Parsed parseUsual16(const char* end, int length, int decimals, qint64& value)
{
    __m128i digits;
    bool negative = false;
    const Parsed parsed = sse::usualDigits(end, length, decimals, digits, negative);
    if (parsed == Parsed::Plain) {
        const qint64 number = sse::columnsValue(digits);
        value = negative ? -number : number;
    }
    return parsed;
}
#endif

// The amount fields of kso.dbf that one period needs, grouped by the four
// sums, read from a record's bytes (the record as stored, its deletion flag
// first) in a block read from the file: by the reading thread, and by the
// thread that groups the left-out records.
class RecordAmounts {
public:
    struct Field {
        int offset;
        int length;
        QByteArray name;
    };

    void setSum(int sum, std::vector<Field> fields, int decimals)
    {
        m_decimals[sum] = std::clamp(decimals, 0, kMaxDecimals);
        m_fields[sum] = std::move(fields);
        m_spans[sum].clear();
        for (const Field& f : m_fields[sum]) {
            m_end = std::max(m_end, f.offset + f.length);
            m_spans[sum].push_back({f.offset + f.length, f.length});
        }
        m_usual = true;
        m_uniform = true;
        for (int s = 0; s < kSums; ++s) {
            for (const Span& span : m_spans[s]) {
                m_usual &= span.length <= 16 && span.end >= 16 && m_decimals[s] >= 1 && m_decimals[s] <= 14;
                m_uniform &= span.length == m_spans[s].front().length && span.length <= 15 &&
                             span.length >= m_decimals[s] + 2;
            }
            m_usual &= m_spans[s].size() <= kMaxColumnSums;
        }
        m_uniform &= m_usual;
        if (m_uniform) {
            for (int s = 0; s < kSums; ++s)
                m_masks[s].set(m_spans[s].empty() ? 15 : m_spans[s].front().length, m_decimals[s]);
        }
    }
    void setPath(const QString& path) { m_path = path; }

    int decimals(int sum) const { return m_decimals[sum]; }
    // The bytes of a record that the sums need: the first end() of them.
    int end() const { return m_end; }

    // The record's sums in units of 10^-decimals(sum), when all its amounts
    // are plain numbers and the sums fit; false otherwise.
    bool takePlain(const char* record, qint64 (&sums)[kSums]) const
    {
#ifdef __SSE2__
        if (m_uniform && takeUniform(record, sums))
            return true;
        if (m_usual && takeUsual(record, sums))
            return true;
#endif
        for (int s = 0; s < kSums; ++s) {
            qint64 sum = 0;
            for (const Span& span : m_spans[s]) {
                qint64 value = 0;
                const char* end = record + span.end;
                if (parsePlain(end - span.length, end, m_decimals[s], value) == Parsed::Other ||
                    __builtin_add_overflow(sum, value, &sum))
                    return false;
            }
            sums[s] = sum;
        }
        return true;
    }

    // The record's sums, whatever form its amounts take. False, with the
    // error that fieldAmount raises in `problem`, when a field holds no
    // number; `recordNumber` (physical, 0-based) names the record.
    bool takeExact(const char* record, int recordNumber, Amount (&sums)[kSums], QString& problem) const;

private:
    // Numbers whose digits one byte per place can add up: 28 * 9 < 256.
    static constexpr int kMaxColumnSums = 28;
    struct Span {
        int end;  // of the field, within the record
        int length;
    };

    // The bytes of the sixteen that end a field of one sum, for takeUniform.
    struct Masks {
        // Subtracted from the bytes: '0', and '.' at the point.
        alignas(16) unsigned char base[16];
        // The most a byte less `base` may be: 9, and 0 at the point and
        // outside the field.
        alignas(16) unsigned char upper[16];
        alignas(16) unsigned char field[16];  // 0xff in the field
        alignas(16) unsigned char after[16];  // 0xff from the point to the end
        int point;                            // of the sixteen
        void set(int length, int decimals)
        {
            point = 15 - decimals;
            for (int i = 0; i < 16; ++i) {
                const bool inField = i >= 16 - length;
                base[i] = i == point ? '.' : '0';
                upper[i] = inField && i != point ? 9 : 0;
                field[i] = inField ? 0xff : 0;
                after[i] = i >= point ? 0xff : 0;
            }
        }
    };

#ifdef __SSE2__
    // takePlain when every field of a sum has one length (at most 15) and
    // every amount has the usual form or is blank: the fields are checked
    // without a branch and with one test per record, and their digits added
    // up place by place per sum. False when one has another form (a minus
    // sign among them), which takeUsual then reads.
    //
    // A field's sixteen bytes less `base` are a digit's value (at most 9)
    // where a digit is due, 0 at the point ('.'), and 0 outside the field
    // when the byte there is '0'; a byte that is none of these is a blank
    // or wrong. The field is right when every byte of it is such a byte or
    // a blank, the blanks all come first, and a blank or the field's start
    // is never followed by a byte that is not a blank at the point or
    // after it (so the number has a digit before the point, and the point).
    bool takeUniform(const char* record, qint64 (&sums)[kSums]) const
    {
        __m128i bad = _mm_setzero_si128();
        __m128i columns[kSums];
        for (int s = 0; s < kSums; ++s) {
            const Masks& m = m_masks[s];
            const __m128i base = _mm_load_si128(reinterpret_cast<const __m128i*>(m.base));
            const __m128i upper = _mm_load_si128(reinterpret_cast<const __m128i*>(m.upper));
            const __m128i field = _mm_load_si128(reinterpret_cast<const __m128i*>(m.field));
            const __m128i after = _mm_load_si128(reinterpret_cast<const __m128i*>(m.after));
            const __m128i blank = _mm_set1_epi8(' ');
            __m128i sum = _mm_setzero_si128();
            for (const Span& span : m_spans[s]) {
                const __m128i bytes =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + span.end - 16));
                const __m128i value = _mm_sub_epi8(bytes, base);
                const __m128i due = _mm_cmpeq_epi8(_mm_min_epu8(value, upper), value);
                sum = _mm_add_epi8(sum, _mm_and_si128(value, due));
                const __m128i isBlank = _mm_cmpeq_epi8(bytes, blank);
                // Blank or outside the field, and the same of the byte before.
                const __m128i empty = _mm_or_si128(isBlank, _mm_andnot_si128(field, _mm_set1_epi8(-1)));
                const __m128i change = _mm_xor_si128(empty, _mm_slli_si128(empty, 1));
                bad = _mm_or_si128(bad, _mm_andnot_si128(_mm_or_si128(due, isBlank), field));
                bad = _mm_or_si128(bad,
                                   _mm_and_si128(change, _mm_or_si128(_mm_and_si128(empty, field), after)));
            }
            // The whole part moved one place on, over the point.
            const __m128i whole = sse::firstBytes(m.point);
            columns[s] = _mm_or_si128(_mm_slli_si128(_mm_and_si128(sum, whole), 1),
                                      _mm_andnot_si128(sse::firstBytes(m.point + 1), sum));
        }
        if (_mm_movemask_epi8(bad) != 0)
            return false;
        for (int s = 0; s < kSums; ++s)
            sums[s] = sse::columnsValue(columns[s]);
        return true;
    }

    // takePlain when every amount has the usual form: their digits added
    // up place by place, positive and negative apart, and made into
    // numbers once per sum. False when one has another form.
    bool takeUsual(const char* record, qint64 (&sums)[kSums]) const
    {
        for (int s = 0; s < kSums; ++s) {
            __m128i plus = _mm_setzero_si128();
            __m128i minus = _mm_setzero_si128();
            for (const Span& span : m_spans[s]) {
                __m128i digits;
                bool negative = false;
                switch (sse::usualDigits(record + span.end, span.length, m_decimals[s], digits, negative)) {
                    case Parsed::Empty:
                        continue;
                    case Parsed::Other:
                        return false;
                    case Parsed::Plain:
                        break;
                }
                const __m128i zero = _mm_setzero_si128();
                plus = _mm_add_epi8(plus, negative ? zero : digits);
                minus = _mm_add_epi8(minus, negative ? digits : zero);
            }
            sums[s] = sse::columnsValue(plus) - sse::columnsValue(minus);
        }
        return true;
    }
#endif
    bool m_usual = false;    // every field can be read by sse::usualDigits, and no sum has too many
    bool m_uniform = false;  // and takeUniform can read them
    Masks m_masks[kSums];
    std::vector<Field> m_fields[kSums];
    std::vector<Span> m_spans[kSums];
    int m_decimals[kSums] = {};
    int m_end = 0;
    QString m_path;
};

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
