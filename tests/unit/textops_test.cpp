/*
 * Tests the statement text helpers: converting letter bytes from a DOS character standard into
 * Windows-1250, removing double quotes and bars, replacing one character, splitting an account
 * number into budget parts, and matching accounts against comma-closed group lists. Most tests are
 * table-driven, and each failed row is reported with its name or input. The decomposition tests
 * also check that a second call into the same BudgetClassification fills only the fields still
 * free. They also check that the view-returning variant agrees with the copying one on thousands
 * of generated accounts.
 */
#include <gtest/gtest.h>

#include <QList>
#include <array>
#include <cstdint>
#include <random>

#include "statement/AccountDecomposition.h"
#include "statement/AccountGroups.h"
#include "statement/TextConversion.h"
#include "platform/Win1250.h"

namespace {

// Lets cases name bytes above 0x7F without string escapes; each int is narrowed to one char, so
// bytes({0x8F, 0x61}) gives the two bytes 0x8F and 0x61.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int v : values) {
        result.append(static_cast<char>(v));
    }
    return result;
}

// ---------------------------------------------------------------- conversion

struct ConversionCase {
    // Streamed after a failed expectation so the output tells which row broke.
    const char* name;
    // Passed to convertFromCharStandard as it stands, so a row can use 3 or -1 as well as the
    // named constants.
    int standard;
    QByteArray text;
    QByteArray expected;
};

TEST(ConvertFromCharStandard, Cases)
{
    // Across the rows, the apostrophe becomes a space under every standard value, even unknown and
    // negative ones, while letter bytes change only under Mazovia and Latin.
    const ConversionCase cases[] = {
        {"Mazovia A-ogonek, a, S-acute", kCharStandardMazovia, bytes({0x8F, 0x61, 0x98}),
         bytes({0xA5, 0x61, 0x8C})},
        {"Mazovia c-acute", kCharStandardMazovia, bytes({0x8D}), bytes({0xE6})},
        {"Latin c-acute, n-acute", kCharStandardLatin, bytes({0x86, 0xE4}), bytes({0xE6, 0xF1})},
        {"Latin 8F is C-acute", kCharStandardLatin, bytes({0x8F}), bytes({0xC6})},
        {"Mazovia 8F is A-ogonek", kCharStandardMazovia, bytes({0x8F}), bytes({0xA5})},
        {"brak keeps 86", kCharStandardNone, bytes({0x86}), bytes({0x86})},
        {"brak: apostrophe to space", kCharStandardNone, "O'Neil", "O Neil"},
        {"Mazovia: apostrophe to space", kCharStandardMazovia, "'a'", " a "},
        {"Latin: apostrophe to space", kCharStandardLatin, "''", "  "},
        {"unknown standard 3 converts no letter", 3, bytes({0x8F, 0x86, 0x27}), bytes({0x8F, 0x86, 0x20})},
        {"negative standard converts no letter", -1, bytes({0x8F, 0xE4}), bytes({0x8F, 0xE4})},
        {"Mazovia 80 and B0 unchanged", kCharStandardMazovia, bytes({0x80, 0xB0}), bytes({0x80, 0xB0})},
        {"Latin 80 and B0 unchanged", kCharStandardLatin, bytes({0x80, 0xB0}), bytes({0x80, 0xB0})},
        {"brak: undefined bytes unchanged", kCharStandardNone, bytes({0x81, 0x83, 0x88, 0x90, 0x98}),
         bytes({0x81, 0x83, 0x88, 0x90, 0x98})},
        // 0x90 and 0x98 are Mazovia letters; 0x88 and 0x98 are Latin letters.
        {"Mazovia: undefined bytes that are no letter", kCharStandardMazovia, bytes({0x81, 0x83, 0x88}),
         bytes({0x81, 0x83, 0x88})},
        {"Latin: undefined bytes that are no letter", kCharStandardLatin, bytes({0x81, 0x83, 0x90}),
         bytes({0x81, 0x83, 0x90})},
        {"quote and bar are not touched", kCharStandardMazovia, "a\"b|c", "a\"b|c"},
        {"empty text", kCharStandardMazovia, "", ""},
        {"empty text, brak", kCharStandardNone, "", ""},
    };
    for (const auto& c : cases) {
        // Hex dumps with spaces print readable byte values on failure instead of raw high bytes.
        EXPECT_EQ(convertFromCharStandard(c.text, c.standard).toHex(' '), c.expected.toHex(' ')) << c.name;
    }
}

// The eighteen letters of each standard, in the order ĄĆĘŁŃÓŚŹŻąćęłńóśźż,
// come out as the same letters in Windows-1250; every other byte but the
// apostrophe comes out as it went in.
TEST(ConvertFromCharStandard, EighteenLettersAndNothingElse)
{
    // Position i here is the letter that position i of each letterBytes must turn into.
    const QString letters = QStringLiteral("ĄĆĘŁŃÓŚŹŻąćęłńóśźż");
    struct Standard {
        int value;
        QByteArray letterBytes;
    };
    // Each letterBytes holds eighteen codes in the order of letters, so indexOf in the loop below
    // gives the matching letter.
    const Standard standards[] = {
        {kCharStandardMazovia, bytes({0x8F, 0x95, 0x90, 0x9C, 0xA5, 0xA3, 0x98, 0xA0, 0xA1, 0x86, 0x8D, 0x91,
                                      0x92, 0xA4, 0xA2, 0x9E, 0xA6, 0xA7})},
        // Code page 852.
        {kCharStandardLatin, bytes({0xA4, 0x8F, 0xA8, 0x9D, 0xE3, 0xE0, 0x97, 0x8D, 0xBD, 0xA5, 0x86, 0xA9,
                                    0x88, 0xE4, 0xA2, 0x98, 0xAB, 0xBE})},
    };
    for (const auto& standard : standards) {
        const QByteArray converted = convertFromCharStandard(standard.letterBytes, standard.value);
        // Decoding the converted bytes back to a QString passes only if every one of the eighteen
        // codes became the right Windows-1250 letter.
        EXPECT_EQ(win1250::decode(converted), letters) << standard.value;

        // Byte b sits at index b, so result[b] below is the conversion of byte b alone.
        QByteArray all;
        for (int b = 0; b < 256; ++b) {
            all.append(static_cast<char>(b));
        }
        const QByteArray result = convertFromCharStandard(all, standard.value);
        // Conversion must be byte for byte; ASSERT stops the test here because the indexing below
        // would run past a shorter result.
        ASSERT_EQ(result.size(), 256);
        for (int b = 0; b < 256; ++b) {
            // -1 when b is no letter of this standard, otherwise its place in letters.
            const qsizetype letter = standard.letterBytes.indexOf(static_cast<char>(b));
            char expected = static_cast<char>(b);
            // 0x27 is the ASCII apostrophe, which every standard turns into a space.
            if (b == 0x27) {
                expected = ' ';
            } else if (letter >= 0) {
                // Reuses the conversion already checked above: for Mazovia, 0x8F sits at index 0,
                // so it must come out as converted[0].
                expected = converted[letter];
            }
            EXPECT_EQ(result[b], expected) << "standard " << standard.value << " byte " << b;
        }
    }
}

TEST(CleanQuotesAndBars, Cases)
{
    // A double quote becomes an apostrophe and a bar is dropped, so "A\"B|C" gives "A'BC" and
    // "|||" gives an empty array; an apostrophe already present stays.
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"A\"B|C", "A'BC"}, {"|||", ""}, {"", ""}, {"no change", "no change"}, {"\"\"", "''"}, {"a'b", "a'b"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(cleanQuotesAndBars(text), expected) << text.constData();
        // The QString overload must agree with the byte one; the inputs are ASCII, so Latin-1
        // conversion keeps them unchanged.
        EXPECT_EQ(cleanQuotesAndBars(QString::fromLatin1(text)), QString::fromLatin1(expected))
            << text.constData();
    }
    // Polish letters pass through the QString overload, and dropping the bar leaves both spaces
    // around it.
    EXPECT_EQ(cleanQuotesAndBars(QStringLiteral("Zażółć \"gęślą\" | jaźń")),
              QStringLiteral("Zażółć 'gęślą'  jaźń"));
}

TEST(ReplaceChar, Cases)
{
    EXPECT_EQ(replaceChar("1234,50", ',', '.'), "1234.50");
    EXPECT_EQ(replaceChar("1234.50", ',', '.'), "1234.50");
    // Every occurrence is replaced, not only the first.
    EXPECT_EQ(replaceChar(",,a,", ',', '.'), "..a.");
    EXPECT_EQ(replaceChar("", ',', '.'), "");
}

// ------------------------------------------------------------- decomposition

struct DecompositionCase {
    QByteArray account;
    // A part that was not found holds the text "NULL", not an empty array; an empty funding source
    // ("") is a found part.
    QByteArray chapter;
    QByteArray paragraph;
    QByteArray paragraphDetail;
    QByteArray fundingSource;
};

TEST(DecomposeAccount, Cases)
{
    // As the rows expect, the first three characters are skipped, with or without a following "-".
    // A five-character segment is the chapter, and a three- or four-character one is the
    // paragraph. A one- or two-character segment counts as the detail only after the paragraph.
    // What follows the detail becomes the funding source without one trailing "-". Segments of
    // other lengths, or a second chapter, are ignored; "130-01-4010" leaves the detail NULL
    // because "01" comes before the paragraph.
    const DecompositionCase cases[] = {
        {"130-75411-4010-01", "75411", "4010", "01", "NULL"},
        {"13075411-4010-01-2", "75411", "4010", "01", "2"},
        {"130-75411-4010-01-2", "75411", "4010", "01", "2"},
        {"130-75411-4010-01-2-3", "75411", "4010", "01", "2-3"},
        {"130-75411-4010-01--5", "75411", "4010", "01", "-5"},
        {"130-75411-4010-01-", "75411", "4010", "01", ""},
        {"130-75411-4010-01-ABC-", "75411", "4010", "01", "ABC"},
        {"130-75411-401-1", "75411", "401", "1", "NULL"},
        {"130-01-4010", "NULL", "4010", "NULL", "NULL"},
        {"130-754-75411", "75411", "754", "NULL", "NULL"},
        {"130-75411-123456-4010", "75411", "4010", "NULL", "NULL"},
        {"130-75411-75412-4010-1", "75411", "4010", "1", "NULL"},
        // After the detail a segment that fills a free field is not part of the funding source.
        {"130-4010-01-75411-7", "75411", "4010", "01", "-7"},
        // A "-" in the fifth position gives an empty first segment.
        {"130--75411-4010-1", "75411", "4010", "1", "NULL"},
        {"130-AB123-X4Y-z", "AB123", "X4Y", "z", "NULL"},
        {"130", "NULL", "NULL", "NULL", "NULL"},
        {"13", "NULL", "NULL", "NULL", "NULL"},
        {"", "NULL", "NULL", "NULL", "NULL"},
        {"130-", "NULL", "NULL", "NULL", "NULL"},
        {"1300", "NULL", "NULL", "NULL", "NULL"},
    };
    for (const auto& c : cases) {
        // A fresh BudgetClassification for each row, since decomposeAccount keeps whatever an
        // earlier call filled.
        BudgetClassification parts;
        decomposeAccount(c.account, parts);
        EXPECT_EQ(parts.chapter, c.chapter) << c.account.constData();
        EXPECT_EQ(parts.paragraph, c.paragraph) << c.account.constData();
        EXPECT_EQ(parts.paragraphDetail, c.paragraphDetail) << c.account.constData();
        EXPECT_EQ(parts.fundingSource, c.fundingSource) << c.account.constData();
    }
}

TEST(DecomposeAccount, SecondCallKeepsWhatTheFirstFilled)
{
    BudgetClassification parts;
    decomposeAccount("130-75411-4010-01--5", parts);
    // Repeating the same account changes nothing.
    decomposeAccount("130-75411-4010-01--5", parts);
    EXPECT_EQ(parts.chapter, "75411");
    EXPECT_EQ(parts.paragraph, "4010");
    EXPECT_EQ(parts.paragraphDetail, "01");
    EXPECT_EQ(parts.fundingSource, "-5");

    // Every field is already filled, so a different account leaves all four as they were.
    decomposeAccount("201-85212-3020-7-9", parts);
    EXPECT_EQ(parts.chapter, "75411");
    EXPECT_EQ(parts.paragraph, "4010");
    EXPECT_EQ(parts.paragraphDetail, "01");
    EXPECT_EQ(parts.fundingSource, "-5");

    // Fields left free by the first call are filled by the second.
    BudgetClassification partial;
    decomposeAccount("130-4010", partial);
    // "130-4010" filled only the paragraph; this call fills chapter, detail and funding source but
    // keeps 4010 rather than 3020.
    decomposeAccount("130-75411-3020-2-8", partial);
    EXPECT_EQ(partial.chapter, "75411");
    EXPECT_EQ(partial.paragraph, "4010");
    EXPECT_EQ(partial.paragraphDetail, "2");
    EXPECT_EQ(partial.fundingSource, "8");
}

TEST(DecomposeAccount, CallerTextUnchanged)
{
    // No "-" follows the first three characters; the array must read the same after the call.
    const QByteArray account = "13075411-4010";
    BudgetClassification parts;
    decomposeAccount(account, parts);
    EXPECT_EQ(account, "13075411-4010");
    EXPECT_EQ(parts.chapter, "75411");
}

// The view variant against the copying one on many account numbers: random
// text over digits, a letter and "-", and random runs of segments of the
// lengths that matter (some missing the "-" after the synthetic account,
// some with "NULL" as a segment).
TEST(DecomposeAccount, ViewVariantAgreesWithTheCopyingOne)
{
    // A fixed seed gives the same accounts on every run, so a failure can be reproduced.
    std::mt19937 random(20100914);
    // Returns an int from 0 to n - 1, taken as the generator's output modulo n.
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    // pick(12) draws any of the twelve characters, pick(10) only a digit, and index 11 is the
    // letter 'A'.
    static const char kAlphabet[] = "0123456789-A";

    QList<QByteArray> accounts = {"130-75411-4010-01--5",
                                  "130-4010-01-75411",
                                  "130-4010-01-75411-",
                                  "130-4010-01--75411--",
                                  "130-4010-1-NULL",
                                  "130-NULL-4010-1-N-ULL",
                                  "130-4010-1-NULL-75411",
                                  "130-",
                                  "130--",
                                  "1300",
                                  ""};
    for (int i = 0; i < 3000; ++i) {
        QByteArray account;
        // Even rounds give unstructured text of 0 to 25 characters; odd rounds build segments.
        if (i % 2 == 0) {
            const int length = pick(26);
            for (int k = 0; k < length; ++k) {
                account += kAlphabet[pick(12)];
            }
        } else {
            // One account in four lacks the "-" after its first three characters.
            account = pick(4) == 0 ? "130" : "130-";
            for (int segments = pick(7); segments > 0; --segments) {
                if (pick(10) == 0) {
                    account += "NULL";
                } else {
                    for (int k = pick(7); k > 0; --k) {
                        // About one character in eleven is 'A', the rest are digits; a segment
                        // never holds a "-", so segments can be empty.
                        account += kAlphabet[pick(11) == 10 ? 11 : pick(10)];
                    }
                }
                // A "-" follows every segment but the last, which gets one a third of the time,
                // giving trailing dashes.
                if (segments > 1 || pick(3) == 0) {
                    account += '-';
                }
            }
        }
        accounts.append(account);
    }

    // Each part as its statement column shows it: quoted, or a bare NULL
    // while it is not found (the copying variant's text "NULL").
    const auto shown = [](const QByteArray& part) { return part == "NULL" ? part : '"' + part + '"'; };
    const auto shownView = [](QByteArrayView part) {
        // A null view means not found; an empty but non-null view is a found empty part and is
        // quoted.
        return part.isNull() ? QByteArray("NULL") : '"' + part.toByteArray() + '"';
    };
    for (const QByteArray& account : accounts) {
        BudgetClassification expected;
        decomposeAccount(account, expected);
        const AccountPartsView parts = decomposeAccountView(account);
        // The view holds the funding source as a head and a tail, so the two are joined before
        // comparing with the copying variant's single field.
        const QByteArray fundingSource =
            parts.hasFundingSource()
                ? '"' + parts.fundingSourceHead.toByteArray() + parts.fundingSourceTail.toByteArray() + '"'
                : QByteArray("NULL");
        EXPECT_EQ(shownView(parts.chapter), shown(expected.chapter)) << account.constData();
        EXPECT_EQ(shownView(parts.paragraph), shown(expected.paragraph)) << account.constData();
        EXPECT_EQ(shownView(parts.paragraphDetail), shown(expected.paragraphDetail)) << account.constData();
        EXPECT_EQ(fundingSource, shown(expected.fundingSource)) << account.constData();
    }
}

// --------------------------------------------------------------- group lists

struct GroupCase {
    QByteArray list;
    // Accounts that must match the list; others must not.
    std::vector<QByteArray> members;
    std::vector<QByteArray> others;
};

TEST(IsAccountInGroup, Cases)
{
    // Read together, the rows show that only items closed by a comma count: "1300,1301" matches
    // nothing under 1301. Each item matches as a prefix, so "1300," takes "13001" but not "130".
    // Blanks and letter case are significant, and empty items, as in ",," or "", match no account,
    // not even an empty one.
    const GroupCase cases[] = {
        {"1300,", {"1300-01", "13001", "1300"}, {"130", "130-01", "1301", ""}},
        {"1300,1301", {"1300-01"}, {"1301-01"}},
        {"1300,1301,", {"1300-01", "1301-01"}, {"130-01"}},
        {",1300,", {"1300-01"}, {"1301-01"}},
        {"130,1300,", {"130", "1300-01", "130-01", "1309"}, {"131-01"}},
        {" 1300,", {" 1300-01"}, {"1300-01"}},
        {"1300 ,", {"1300 -01"}, {"1300-01"}},
        {"abc,", {"abc-1"}, {"ABC-1"}},
        {"1300,,201,", {"201-1"}, {"202-1"}},
        {"", {}, {"1300-01", "", ","}},
        {",", {}, {"1300-01", ","}},
        {",,", {}, {"1300-01"}},
    };
    for (const auto& c : cases) {
        for (const auto& account : c.members) {
            EXPECT_TRUE(isAccountInGroup(account, c.list))
                << c.list.constData() << " / " << account.constData();
        }
        for (const auto& account : c.others) {
            EXPECT_FALSE(isAccountInGroup(account, c.list))
                << c.list.constData() << " / " << account.constData();
        }
    }
}

TEST(IsExportedAccount, AnyOfTheFourListsAndFourCharacters)
{
    const QByteArray list = "130,201,";
    // Each of the first four objects puts the list in a different one of the four positions, so
    // each position is shown to count alone.
    const AccountLists onlyWyd{list, "", "", ""};
    const AccountLists onlyDoch{"", list, "", ""};
    const AccountLists onlyPlan{"", "", list, ""};
    const AccountLists onlyZan{"", "", "", list};
    const AccountLists all{list, list, list, list};
    const AccountLists none{"999,", "998,", "997", ""};
    for (const AccountLists* lists : {&onlyWyd, &onlyDoch, &onlyPlan, &onlyZan, &all}) {
        EXPECT_TRUE(isExportedAccount("130-75411-4010", *lists));
        EXPECT_TRUE(isExportedAccount("2010", *lists));
        // "130" is an item of the list but has only three characters, so it is not exported, while
        // "2010" with four is.
        EXPECT_FALSE(isExportedAccount("130", *lists));
        EXPECT_FALSE(isExportedAccount("201", *lists));
        EXPECT_FALSE(isExportedAccount("131-01", *lists));
        EXPECT_FALSE(isExportedAccount("", *lists));
    }
    EXPECT_FALSE(isExportedAccount("130-75411-4010", none));
    // "998," in the second position is enough to export "998-1" on its own.
    EXPECT_FALSE(isExportedAccount("997-1", none));  // "997" has no comma, so it is no item
    EXPECT_TRUE(isExportedAccount("998-1", none));
}

}  // namespace
