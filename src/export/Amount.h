#pragma once

#include <QByteArray>
#include <QByteArrayView>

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
    static Amount fromUnits(__int128 units);

    __int128 units() const { return m_units; }
    bool isZero() const { return m_units == 0; }

    Amount& operator+=(const Amount& other);
    Amount& operator-=(const Amount& other);
    friend Amount operator+(Amount a, const Amount& b) { return a += b; }
    friend Amount operator-(Amount a, const Amount& b) { return a -= b; }
    friend bool operator==(const Amount& a, const Amount& b) { return a.m_units == b.m_units; }

private:
    explicit Amount(__int128 units) : m_units(units) {}
    __int128 m_units = 0;
};

// "##########0.00": two decimals rounded half away from zero, no grouping,
// '.' whatever the locale, and never "-0.00".
QByteArray formatAmount(const Amount& amount);
QByteArray formatAmount(double value);
