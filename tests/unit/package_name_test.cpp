/*
 * Checks how package identifiers and statement file names are made, read back and refused.
 * makePackageName takes a mode, a unit, version and year triple, a dispatch date, a statement
 * kind, a period and a clock. The identifier and statementName helpers fix whatever their mode
 * leaves unused, and a FixedClock makes the time part predictable. Built names are parsed back
 * with parseStatementFileName, isPackageIdentifier and packageIdentifierTime, and bad input must
 * throw TarvinError with its Polish text.
 */
#include <gtest/gtest.h>

#include "package/PackageName.h"
#include "platform/Clock.h"
#include "platform/Error.h"

namespace {

QString identifier(const QString& unit, const QString& version, const QDate& dispatch, const QDateTime& now)
{
    // The clock supplies the time of day, and also the date when the dispatch date counts as
    // unset.
    const FixedClock clock(now);
    return makePackageName(PackageNameMode::Identifier, {unit, version, QStringLiteral("2010")}, dispatch,
                           QString(), 0, clock);
}

QString statementName(const QString& year, const QString& kind, int period)
{
    // Statement names use neither the clock nor the dispatch date, so both are fixed here.
    const FixedClock clock(QDateTime(QDate(2011, 3, 4), QTime(5, 6, 7)));
    return makePackageName(PackageNameMode::StatementName,
                           {QStringLiteral("1234567"), QStringLiteral("10"), year}, QDate(2010, 8, 16), kind,
                           period, clock);
}

TEST(PackageNameTest, IdentifierJoinsUnitVersionDispatchDateClockAndZeros)
{
    struct Case {
        QString unit, version;
        QDate dispatch;
        QDateTime now;
        QString expected;
    };
    const QDateTime morning(QDate(2011, 3, 4), QTime(9, 5, 7));
    // An identifier is the unit, F, the version, EF, the dispatch date as yyyyMMdd, the clock time
    // as HHmmss and six zeros. A null date and dates up to 1899-12-30 count as unset and take the
    // clock's date, while 1899-12-31 is kept.
    const Case cases[] = {
        {"1234567", "10", QDate(2010, 8, 16), morning, "1234567F10EF20100816090507000000"},
        {"1234567", "10", QDate(2010, 12, 31), QDateTime(QDate(2010, 12, 31), QTime(23, 59, 59)),
         "1234567F10EF20101231235959000000"},
        // the hour is on the 24-hour clock, midnight is 00
        {"1234567", "10", QDate(2010, 1, 2), QDateTime(QDate(2010, 1, 2), QTime(0, 0, 0)),
         "1234567F10EF20100102000000000000"},
        // the date comes from the dispatch date, the time from the clock
        {"1234567", "10", QDate(2009, 2, 3), QDateTime(QDate(2012, 7, 8), QTime(13, 14, 15)),
         "1234567F10EF20090203131415000000"},
        // unset dispatch dates: today
        {"1234567", "10", QDate(), morning, "1234567F10EF20110304090507000000"},
        {"1234567", "10", QDate(1899, 12, 30), morning, "1234567F10EF20110304090507000000"},
        {"1234567", "10", QDate(1850, 1, 1), morning, "1234567F10EF20110304090507000000"},
        {"1234567", "10", QDate(1899, 12, 31), morning, "1234567F10EF18991231090507000000"},
        // short or empty copies go in unchanged
        {"123", "10", QDate(2010, 8, 16), morning, "123F10EF20100816090507000000"},
        {"", "", QDate(2010, 8, 16), morning, "FEF20100816090507000000"},
        {"1234567", "101", QDate(2010, 8, 16), morning, "1234567F101EF20100816090507000000"},
        // blanks and dots inside are file-name safe and stay
        {"12 4.67", "1.0", QDate(2010, 8, 16), morning, "12 4.67F1.0EF20100816090507000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(identifier(c.unit, c.version, c.dispatch, c.now).toStdString(), c.expected.toStdString());
}

TEST(PackageNameTest, IdentifierHasThirtyTwoCharactersWithSevenDigitUnitAndTwoDigitVersion)
{
    // Seven digits, F, two digits, EF, eight date digits, six time digits and six zeros make
    // 7+1+2+2+8+6+6 = 32, whatever the clock reads.
    EXPECT_EQ(identifier("7654321", "10", QDate(2010, 8, 16), QDateTime::currentDateTime()).size(), 32);
}

TEST(PackageNameTest, StatementNames)
{
    struct Case {
        QString year, kind;
        int period;
        QString expected;
    };
    // A name is EF, the kind, the year padded to four digits, the month as two digits, and -01.
    // STK takes the period as its month while PBD always uses 01. The year text is read as a
    // number, so 1 becomes 0001 and both 02011 and +2011 become 2011.
    const Case cases[] = {
        {"2010", "STK", 7, "EFSTK2010-07-01"},
        {"2010", "PBD", 7, "EFPBD2010-01-01"},
        {"2010", "STK", 12, "EFSTK2010-12-01"},
        {"2010", "STK", 1, "EFSTK2010-01-01"},
        {"2010", "PBD", 1, "EFPBD2010-01-01"},
        {"9999", "STK", 12, "EFSTK9999-12-01"},
        {"1", "STK", 3, "EFSTK0001-03-01"},
        {"02011", "STK", 3, "EFSTK2011-03-01"},
        {"+2011", "PBD", 3, "EFPBD2011-01-01"},
        // the plan is dated 1 January whatever the period
        {"2010", "PBD", 0, "EFPBD2010-01-01"},
        {"2010", "PBD", 13, "EFPBD2010-01-01"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(statementName(c.year, c.kind, c.period).toStdString(), c.expected.toStdString());
}

// The package list and the package check read back the names the export
// writes, and nothing else.
TEST(PackageNameTest, StatementFileNamesAreReadBackAsMade)
{
    // Names made by statementName, with .csv added, must parse back to the same kind, year and
    // month.
    for (const auto& [kind, period] : {std::pair{"STK", 7}, std::pair{"PBD", 7}, std::pair{"STK", 12}}) {
        const std::optional<StatementFileName> name =
            parseStatementFileName(statementName("2010", kind, period) + ".csv");
        ASSERT_TRUE(name) << kind;
        EXPECT_EQ(name->kind, kind);
        EXPECT_EQ(name->year, 2010);
        EXPECT_EQ(name->month, QString(kind) == "STK" ? period : 1);
    }
    // The month as it stands, for the caller to judge.
    const std::optional<StatementFileName> month13 = parseStatementFileName("EFSTK2010-13-01.csv");
    ASSERT_TRUE(month13);
    EXPECT_EQ(month13->month, 13);
    // The parser accepts only the exact form: uppercase EF and kind, a known kind, a four-digit
    // year, a two-digit month, day 01, and a lowercase .csv that ends the text.
    for (const char* other : {"EFSTK2010-07-01", "EFSTK2010-07-02.csv", "EFXYZ2010-07-01.csv",
                              "efstk2010-07-01.csv", "EFSTK2010-07-01.csv\n", "xEFSTK2010-07-01.csv",
                              "EFSTK10-07-01.csv", "EFSTK2010-7-01.csv", "EFSTK2010-07-01.CSV"})
        EXPECT_FALSE(parseStatementFileName(QString::fromUtf8(other))) << other;
}

TEST(PackageNameTest, YearThatIsNoWholeNumberOrGivesNoDateIsAnError)
{
    struct Case {
        QString year, kind;
        int period;
    };
    // The refused years include blanks, fractions, hexadecimal, a minus, 0 and anything over 9999.
    // An STK period outside 1 to 12 is also refused, while PBD accepts any period, as the
    // StatementNames cases show.
    const Case cases[] = {
        {"", "STK", 7},      {"", "PBD", 7},       {"abc", "STK", 7},   {"20 10", "PBD", 7},
        {" 2010", "PBD", 1}, {"2010.5", "STK", 1}, {"0x7DA", "PBD", 1}, {"-", "PBD", 1},
        {"0", "PBD", 1},     {"10000", "STK", 1},  {"-2010", "PBD", 1}, {"99999999999", "PBD", 1},
        {"2010", "STK", 0},  {"2010", "STK", 13},
    };
    for (const Case& c : cases) {
        EXPECT_THROW(statementName(c.year, c.kind, c.period), TarvinError)
            << c.year.toStdString() << " " << c.kind.toStdString() << " " << c.period;
    }
    try {
        statementName(QStringLiteral("abc"), QStringLiteral("STK"), 7);
    } catch (const TarvinError& e) {
        EXPECT_EQ(e.text(), QStringLiteral("Rok „abc” nie jest liczbą całkowitą."));
    }
}

TEST(PackageNameTest, UnitNumberOrVersionThatNoFileNameMayHoldIsRefused)
{
    const QDateTime now(QDate(2011, 3, 4), QTime(9, 5, 7));
    // Path separators, dot-dot, NUL, control characters and characters that Windows file names
    // forbid must each throw, as must a leading - or @ on the unit.
    const QString bad[] = {"12/4567",
                           "..",
                           "1..2",
                           "12\\45",
                           QString("12") + QChar(0) + "3",
                           "12\t3",
                           "1\n2",
                           "1<2",
                           "1>2",
                           "1:2",
                           "1\"2",
                           "1|2",
                           "1?2",
                           "1*2",
                           "-1234567",
                           "@list",
                           QString("1") + QChar(0x7f)};
    for (const QString& unit : bad) {
        EXPECT_THROW(identifier(unit, "10", QDate(2010, 8, 16), now), TarvinError) << unit.toStdString();
        // A leading - or @ is refused only at the start of the unit, so for those two values the
        // version check uses / instead, which keeps it an error case.
        EXPECT_THROW(identifier("1234567", unit == "-1234567" || unit == "@list" ? "/" : unit,
                                QDate(2010, 8, 16), now),
                     TarvinError)
            << unit.toStdString();
    }
    // inside the identifier a "-" or "@" is harmless
    EXPECT_EQ(identifier("1234567", "-1", QDate(2010, 8, 16), now), "1234567F-1EF20100816090507000000");
    // The same characters are accepted inside the unit.
    EXPECT_EQ(identifier("12-4@67", "10", QDate(2010, 8, 16), now), "12-4@67F10EF20100816090507000000");

    try {
        identifier("12/4567", "10", QDate(2010, 8, 16), now);
        FAIL() << "no error";
    } catch (const TarvinError& e) {
        // The message names the unit and the character it refuses.
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("Numer jednostki „12/4567” zawiera znak „/”")))
            << e.text().toStdString();
    }
}

// The identifier's form is matched against the whole text: nothing may
// follow its last zero, not even a line end, and nothing in it may be
// what no identifier the program makes holds.
TEST(PackageNameTest, OnlyTheWholeTextInTheIdentifiersFormIsAnIdentifier)
{
    const QString id = QStringLiteral("1234567F10EF20100816090507000000");
    struct Case {
        QString text;
        bool identifier;
    };
    // Rejected texts include anything before or after the form, control characters, a path or dash
    // at the start, an invalid date or hour, a non-zero tail and a non-ASCII digit.
    const Case cases[] = {
        {id, true},
        {QStringLiteral("12F10EF20100817070809000000"), true},  // a short unit number
        {id + QStringLiteral("\n"), false},
        {id + QStringLiteral("\r\n"), false},
        {QStringLiteral("\n") + id, false},
        {id + QStringLiteral(" "), false},
        {QStringLiteral("1234567F10EF20100816090507000000\nput /etc/passwd"), false},
        {QStringLiteral("12\x1b"
                        "4567F10EF20100816090507000000"),
         false},
        {QStringLiteral("12\t4567F10EF20100816090507000000"), false},
        {QStringLiteral("../567F10EF20100816090507000000"), false},
        {QStringLiteral("-234567F10EF20100816090507000000"), false},
        {QStringLiteral("1234567F10EF20101332090507000000"), false},  // no such date
        {QStringLiteral("1234567F10EF20100816250507000000"), false},  // no such hour
        {QStringLiteral("1234567F10EF20100816090507000001"), false},
        {QStringLiteral("1234567F10EF2010081609050700000\u0660"), false},  // an Arabic-Indic zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(escapeControlCharacters(c.text).toStdString());
        EXPECT_EQ(isPackageIdentifier(c.text), c.identifier);
        // packageIdentifierTime gives an invalid QDateTime for any text that is not an identifier;
        // otherwise it gives the date and time read from positions 12 to 25.
        EXPECT_EQ(packageIdentifierTime(c.text).isValid(), c.identifier);
    }
    EXPECT_EQ(packageIdentifierTime(id), QDateTime(QDate(2010, 8, 16), QTime(9, 5, 7)));
}

TEST(PackageNameTest, ControlCharactersAreShownEscaped)
{
    EXPECT_EQ(escapeControlCharacters(QStringLiteral("a\nb\rc\td\x1b[2Je\x7f\u0085\u2028zażółć")),
              QStringLiteral("a\\nb\\rc\\td\\x1b[2Je\\x7f\\x85\\u2028zażółć"));
    EXPECT_EQ(escapeControlCharacters(QString(QChar(0))), QStringLiteral("\\x00"));
}

}  // namespace
