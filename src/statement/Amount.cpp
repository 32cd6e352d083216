#include "statement/Amount.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/Error.h"
#include "platform/Win1250.h"

namespace {

using Int128 = AmountUnits;
using UInt128 = AmountUnsignedUnits;

constexpr Int128 pow10(int exponent)
{
    Int128 value = 1;
    for (int i = 0; i < exponent; ++i) {
        value *= 10;
    }
    return value;
}

constexpr Int128 kUnitsPerWhole = pow10(Amount::kScale);
// Units per hundredth, the step of the formatted amount.
constexpr Int128 kUnitsPerCent = pow10(Amount::kScale - 2);

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

[[noreturn]] void throwMalformed(QByteArrayView text)
{
    throw TarvinError(
        QStringLiteral("Nieprawidłowa liczba w polu: '%1'").arg(win1250::decode(text.toByteArray())));
}

[[noreturn]] void throwOverflow()
{
    throw TarvinError(QStringLiteral("Kwota przekracza dopuszczalny zakres."));
}

bool appendDigit(Int128& value, int digit)
{
    return !__builtin_mul_overflow(value, 10, &value) && !__builtin_add_overflow(value, digit, &value);
}

// Writes `value` in decimal, padded with zeros to `minDigits`, so that it
// ends just before `end`; returns where it begins.
char* putDigitsBackwards(char* end, std::uint64_t value, int minDigits)
{
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char* p = end;
    while (value >= 100) {
        p -= 2;
        std::memcpy(p, kPairs + 2 * (value % 100), 2);
        value /= 100;
    }
    if (value >= 10) {
        p -= 2;
        std::memcpy(p, kPairs + 2 * value, 2);
    } else {
        *--p = char('0' + value);
    }
    while (end - p < minDigits) {
        *--p = '0';
    }
    return p;
}

}  // namespace

Amount Amount::fromDecimalText(QByteArrayView text)
{
    const char* p = text.data();
    const char* end = p + text.size();
    while (p != end && isBlank(*p)) {
        ++p;
    }
    while (end != p && isBlank(end[-1])) {
        --end;
    }

    bool negative = false;
    if (p != end && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }

    // The magnitude in units; integer digits first, then up to kScale
    // decimals, the next decimal deciding the rounding.
    Int128 whole = 0;
    int digits = 0;
    while (p != end && isDigit(*p)) {
        if (!appendDigit(whole, *p - '0')) {
            throwOverflow();
        }
        ++digits;
        ++p;
    }
    Int128 fraction = 0;
    int decimals = 0;
    bool roundUp = false;
    if (p != end && *p == '.') {
        ++p;
        while (p != end && isDigit(*p)) {
            if (decimals < kScale) {
                fraction = fraction * 10 + (*p - '0');
                ++decimals;
            } else if (decimals == kScale) {
                roundUp = *p >= '5';
                ++decimals;
            }
            ++digits;
            ++p;
        }
    }
    if (p != end || digits == 0) {
        throwMalformed(text);
    }
    for (int i = std::min(decimals, int(kScale)); i < kScale; ++i) {
        fraction *= 10;
    }

    Int128 units = 0;
    if (__builtin_mul_overflow(whole, kUnitsPerWhole, &units) ||
        __builtin_add_overflow(units, fraction, &units) ||
        __builtin_add_overflow(units, roundUp ? 1 : 0, &units)) {
        throwOverflow();
    }
    return Amount(negative ? -units : units);
}

Amount Amount::fromDouble(double value)
{
    if (!std::isfinite(value)) {
        throw TarvinError(QStringLiteral("Nieprawidłowa kwota: wartość nie jest liczbą skończoną."));
    }
    // The shortest text that reads back as the same double, in plain
    // notation: at most 309 integer digits, or "0." and 324 decimals.
    char buffer[400];
    const auto [last, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error != std::errc()) {
        throwOverflow();
    }
    return fromDecimalText(QByteArrayView(buffer, last - buffer));
}

Amount Amount::fromUnits(AmountUnits units)
{
    return Amount(units);
}

Amount& Amount::operator+=(const Amount& other)
{
    if (__builtin_add_overflow(m_units, other.m_units, &m_units)) {
        throwOverflow();
    }
    return *this;
}

Amount& Amount::operator-=(const Amount& other)
{
    if (__builtin_sub_overflow(m_units, other.m_units, &m_units)) {
        throwOverflow();
    }
    return *this;
}

namespace {

// formatAmount at `out`; gives the written magnitude in cents and its sign.
char* writeCents(char* out, const Amount& amount, UInt128& cents, bool& negative)
{
    const Int128 units = amount.units();
    negative = units < 0;
    // The magnitude as unsigned, so the most negative value has one too.
    const UInt128 magnitude = negative ? UInt128(0) - UInt128(units) : UInt128(units);
    cents = magnitude / UInt128(kUnitsPerCent);
    if (magnitude - cents * UInt128(kUnitsPerCent) >= UInt128(kUnitsPerCent) / 2) {
        ++cents;
    }
    // An amount that rounds to zero has no sign.
    if (negative && cents != 0) {
        *out++ = '-';
    }

    // From the right: two decimals, the point, at least one integer digit.
    // Beyond 64 bits the lowest 19 digits come first, the rest after them.
    char buffer[kMaxFormattedAmountSize];
    char* const end = buffer + sizeof buffer;
    char* p = end;
    constexpr std::uint64_t kLowDigits = 10'000'000'000'000'000'000ULL;
    const bool wide = cents > UInt128(UINT64_MAX);
    const std::uint64_t low = wide ? std::uint64_t(cents % kLowDigits) : std::uint64_t(cents);
    p = putDigitsBackwards(p, low % 100, 2);
    *--p = '.';
    if (wide) {
        p = putDigitsBackwards(p, low / 100, 17);
        p = putDigitsBackwards(p, std::uint64_t(cents / kLowDigits), 1);
    } else {
        p = putDigitsBackwards(p, low / 100, 1);
    }

    std::memcpy(out, p, std::size_t(end - p));
    return out + (end - p);
}

}  // namespace

char* writeFormattedAmount(char* out, const Amount& amount)
{
    UInt128 cents = 0;
    bool negative = false;
    return writeCents(out, amount, cents, negative);
}

char* writeFormattedAmount(char* out, const Amount& amount, Amount& writtenTotal)
{
    UInt128 cents = 0;
    bool negative = false;
    char* const end = writeCents(out, amount, cents, negative);
    // The written amount in units; it can pass the limit only when rounding
    // up an amount within half a cent of it.
    Int128 written = 0;
    if (cents > (~UInt128(0) >> 1) || __builtin_mul_overflow(Int128(cents), kUnitsPerCent, &written)) {
        throwOverflow();
    }
    writtenTotal += Amount::fromUnits(negative ? -written : written);
    return end;
}

QByteArray formatAmount(const Amount& amount)
{
    char buffer[kMaxFormattedAmountSize];
    return QByteArray(buffer, writeFormattedAmount(buffer, amount) - buffer);
}

QByteArray formatAmount(double value)
{
    return formatAmount(Amount::fromDouble(value));
}
