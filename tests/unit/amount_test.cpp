/*
 * Checks the exact decimal amount type and its formatting. Values enter through fromDecimalText,
 * fromDouble or fromUnits, and sums and differences stay in whole units. formatAmount prints two
 * decimals and rounds halves away from zero. Malformed text, overflow and values that are not
 * numbers all surface as TarvinError. The last test changes the C and Qt locales and then restores
 * them, so the printed output must not depend on either.
 */
#include "statement/Amount.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <clocale>
#include <cmath>
#include <limits>

#include "platform/Error.h"

namespace {

TEST(FormatAmount, DecimalTextRoundsHalfAwayFromZero)
{
    // Each pair is input text and the printed amount. Surrounding blanks, a leading plus, a
    // missing whole or fractional part and leading zeros are all accepted. A result that rounds to
    // zero is printed without a minus, so -0.004 gives 0.00 while -0.005 gives -0.01.
    const std::pair<const char*, const char*> cases[] = {
        {"0", "0.00"},
        {"1234.5", "1234.50"},
        {"-12.5", "-12.50"},
        {"1000000", "1000000.00"},
        {"2.999", "3.00"},
        {"1.005", "1.01"},
        {"2.675", "2.68"},
        {"-1.005", "-1.01"},
        {"1.0049999999999", "1.00"},
        {"0.005", "0.01"},
        {"-0.005", "-0.01"},
        {"-0.004", "0.00"},
        {"-0", "0.00"},
        {"-0.00", "0.00"},
        {"0.5", "0.50"},
        {"-0.994", "-0.99"},
        {"-0.995", "-1.00"},
        {"99.995", "100.00"},
        {"   12.34", "12.34"},
        {"12.34   ", "12.34"},
        {"  -7.1  ", "-7.10"},
        {"+5", "5.00"},
        {".5", "0.50"},
        {"-.25", "-0.25"},
        {"5.", "5.00"},
        {"000123.4500", "123.45"},
        {"99999999999999999999999.99", "99999999999999999999999.99"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(formatAmount(Amount::fromDecimalText(text)), expected) << text;
    }
}

TEST(FormatAmount, DoubleUsesItsShortestDecimalForm)
{
    // Both formatAmount on a double and fromDouble read the double as its shortest decimal text,
    // so 1.005 rounds up as if it were written that way. Values below a cent, such as 1.5e-7 or
    // the smallest denormal, print as 0.00.
    const std::pair<double, const char*> cases[] = {
        {0.0, "0.00"},
        {-0.0, "0.00"},
        {1234.5, "1234.50"},
        {-12.5, "-12.50"},
        {1000000.0, "1000000.00"},
        {2.999, "3.00"},
        {1.005, "1.01"},  // the double is 1.00499999999999989...
        {2.675, "2.68"},
        {-0.004, "0.00"},
        {0.125, "0.13"},
        {1e20, "100000000000000000000.00"},
        {1.5e-7, "0.00"},
        {std::numeric_limits<double>::denorm_min(), "0.00"},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(formatAmount(value), expected) << value;
        EXPECT_EQ(formatAmount(Amount::fromDouble(value)), expected) << value;
    }
}

TEST(Amount, SumsAreExact)
{
    // 130.7 + 49.208 + 8.297 is exactly 188.205 in units, which rounds half away from zero to
    // 188.21.
    Amount sum;
    sum += Amount::fromDouble(130.7);
    sum += Amount::fromDouble(49.208);
    sum += Amount::fromDouble(8.297);
    EXPECT_EQ(formatAmount(sum), "188.21");
    EXPECT_EQ(sum, Amount::fromDecimalText("188.205"));
    // The same sum in doubles is 188.20499999999998 and would give 188.20.
    EXPECT_LT(130.7 + 49.208 + 8.297, 188.205);

    // A thousand additions of 0.1 must land exactly on 100 with no drift.
    Amount tenths;
    for (int i = 0; i < 1000; ++i) {
        tenths += Amount::fromDecimalText("0.1");
    }
    EXPECT_EQ(tenths, Amount::fromDecimalText("100"));

    // 10.10 - 10.104 is -0.004, which prints as 0.00 with no sign; 0.1 - 0.115 is -0.015, which
    // rounds away from zero to -0.02.
    const Amount difference = Amount::fromDecimalText("10.10") - Amount::fromDecimalText("10.104");
    EXPECT_EQ(formatAmount(difference), "0.00");
    EXPECT_EQ(formatAmount(Amount::fromDecimalText("0.1") - Amount::fromDecimalText("0.115")), "-0.02");
}

TEST(Amount, DecimalsBeyondTheScaleAreRounded)
{
    // The second value is the raw unit count, and one unit is 0.000000000000001. So 1.5 units
    // rounds to 2, 0.5 units to 1 and 0.4 units to 0, and 1.999999999999999999 rounds up to
    // 2000000000000000 units, which is 2.
    const std::pair<const char*, long long> cases[] = {
        {"0.000000000000001", 1},
        {"0.0000000000000015", 2},
        {"0.0000000000000014999", 1},
        {"-0.0000000000000015", -2},
        {"0.0000000000000005", 1},
        {"0.0000000000000004", 0},
        {"1.999999999999999999", 2000000000000000},
    };
    for (const auto& [text, units] : cases) {
        EXPECT_TRUE(Amount::fromDecimalText(text).units() == AmountUnits(units)) << text;
    }
}

TEST(Amount, MalformedTextIsRejected)
{
    // The rejected forms include a comma as decimal point, exponents, hexadecimal, doubled or
    // separated signs, inner blanks and text with no digit at all.
    const char* cases[] = {"",    "   ", "-",   "+",   ".",   "-.",    "1.2.3", "1,5",  "12a",
                           "1e5", "--1", "+-1", "1 2", "- 1", "*****", "0x10",  "1.5-", "\t"};
    for (const char* text : cases) {
        EXPECT_THROW(Amount::fromDecimalText(text), TarvinError) << '"' << text << '"';
    }
    try {
        Amount::fromDecimalText("1,5");
        FAIL() << "no error";
    } catch (const TarvinError& error) {
        EXPECT_EQ(error.text(), QStringLiteral("Nieprawidłowa liczba w polu: '1,5'"));
    }
}

TEST(Amount, OverflowIsAnError)
{
    // The largest whole amount is about 1.7e23.
    EXPECT_NO_THROW(Amount::fromDecimalText("99999999999999999999999"));
    // Twenty-three nines fit, but twenty-four exceed the range for either sign.
    EXPECT_THROW(Amount::fromDecimalText("999999999999999999999999"), TarvinError);
    EXPECT_THROW(Amount::fromDecimalText("-999999999999999999999999"), TarvinError);
    EXPECT_THROW(Amount::fromDecimalText("1000000000000000000000000000000000000000000000000"), TarvinError);
    EXPECT_THROW(Amount::fromDouble(1e300), TarvinError);
    EXPECT_THROW(Amount::fromDouble(-std::numeric_limits<double>::max()), TarvinError);

    // At both ends of AmountUnits, adding or subtracting one more unit must throw rather than wrap
    // around.
    const Amount largest = Amount::fromUnits(std::numeric_limits<AmountUnits>::max());
    Amount sum = largest;
    EXPECT_THROW(sum += Amount::fromUnits(1), TarvinError);
    Amount difference = Amount::fromUnits(std::numeric_limits<AmountUnits>::min());
    EXPECT_THROW(difference -= Amount::fromUnits(1), TarvinError);

    // The largest unit count, read at 10^-15 per unit and rounded to cents, prints as shown; the
    // smallest prints the same digits with a minus.
    EXPECT_EQ(formatAmount(largest), "170141183460469231731687.30");
    EXPECT_EQ(formatAmount(Amount::fromUnits(std::numeric_limits<AmountUnits>::min())),
              "-170141183460469231731687.30");
}

TEST(Amount, NotANumberIsAnError)
{
    // NaN and either infinity are refused both on entry to Amount and by formatAmount on a double.
    EXPECT_THROW(Amount::fromDouble(std::nan("")), TarvinError);
    EXPECT_THROW(Amount::fromDouble(std::numeric_limits<double>::infinity()), TarvinError);
    EXPECT_THROW(formatAmount(-std::numeric_limits<double>::infinity()), TarvinError);
}

TEST(FormatAmount, LocaleHasNoEffect)
{
    // The locale name is copied into a std::string because the pointer that setlocale returns may
    // be overwritten by the next setlocale call.
    const std::string savedC = std::setlocale(LC_ALL, nullptr);
    const QLocale savedQt;
    // Whichever of these exists on the machine; the Qt default always changes.
    for (const char* name : {"pl_PL.UTF-8", "pl_PL.utf8", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
        if (std::setlocale(LC_ALL, name)) {
            break;
        }
    }
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    // The test only means something if the Qt default really uses a comma, so it stops here
    // otherwise.
    ASSERT_EQ(QLocale().decimalPoint(), QStringLiteral(","));

    EXPECT_EQ(formatAmount(1234567.5), "1234567.50");
    EXPECT_EQ(formatAmount(Amount::fromDecimalText("-1234.5")), "-1234.50");
    // 0.1 and 0.2 enter as their shortest decimals, so their sum is exactly 0.30.
    EXPECT_EQ(formatAmount(Amount::fromDouble(0.1) + Amount::fromDouble(0.2)), "0.30");

    QLocale::setDefault(savedQt);
    std::setlocale(LC_ALL, savedC.c_str());
}

}  // namespace
