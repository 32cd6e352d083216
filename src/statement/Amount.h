#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The 128-bit integer of Amount; __extension__ keeps -Wpedantic quiet about
// the compiler's own type.
__extension__ typedef __int128 AmountUnits;
__extension__ typedef unsigned __int128 AmountUnsignedUnits;

// An exact decimal amount: a 128-bit integer count of 10^-kScale units.
// Sums of amounts read from DBF fields are exact; rounding happens only when
// an amount is formatted.
class Amount {
public:
    static constexpr int kScale = 15;

    Amount() = default;

    // Parses decimal text as a DBF numeric field holds it: optional blanks,
    // optional sign, digits, optional '.' and digits. Raises TarvinError on
    // anything else. Digits beyond kScale decimals are rounded half away
    // from zero.
    static Amount fromDecimalText(QByteArrayView text);
    // A double on its shortest decimal form (1.005 stays 1.005).
    static Amount fromDouble(double value);
    static Amount fromUnits(AmountUnits units);

    AmountUnits units() const { return m_units; }
    bool isZero() const { return m_units == 0; }

    Amount& operator+=(const Amount& other);
    Amount& operator-=(const Amount& other);
    friend Amount operator+(Amount a, const Amount& b) { return a += b; }
    friend Amount operator-(Amount a, const Amount& b) { return a -= b; }
    friend bool operator==(const Amount& a, const Amount& b) { return a.m_units == b.m_units; }

private:
    explicit Amount(AmountUnits units) : m_units(units) {}
    AmountUnits m_units = 0;
};

// "##########0.00": two decimals rounded half away from zero, no grouping,
// '.' whatever the locale, and never "-0.00".
QByteArray formatAmount(const Amount& amount);
QByteArray formatAmount(double value);

// The most characters formatAmount gives for any amount.
inline constexpr int kMaxFormattedAmountSize = 44;

// Writes formatAmount(amount) at `out`, which has room for
// kMaxFormattedAmountSize characters, and returns the end of what it wrote.
char* writeFormattedAmount(char* out, const Amount& amount);
// The same, and adds the amount as written (rounded to cents) to
// writtenTotal, so that a total is what adding up the written column gives.
char* writeFormattedAmount(char* out, const Amount& amount, Amount& writtenTotal);
