// What a feed delivered and what it left out: the statements' rows and
// column totals as the files add up, and the FK records that no row carries
// (kso.dbf records of the DOS edition, procedure rows of the Windows
// edition), grouped by account, from the same reading of the FK data.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <array>
#include <map>
#include <vector>

#include "DbfWriter.h"
#include "DosFkFixture.h"
#include "FirebirdFixture.h"
#include "TestSupport.h"
#include "fk/windows/WindowsFkSource.h"
#include "package/ExportStatement.h"
#include "platform/Win1250.h"
#include "statement/FeedSummary.h"

void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

struct LeftOutRow {
    QString account;
    QString name;
    int records;
    QString turnoverDebit, turnoverCredit, balanceDebit, balanceCredit;
};

bool operator==(const LeftOutRow& a, const LeftOutRow& b)
{
    return a.account == b.account && a.name == b.name && a.records == b.records &&
           a.turnoverDebit == b.turnoverDebit && a.turnoverCredit == b.turnoverCredit &&
           a.balanceDebit == b.balanceDebit && a.balanceCredit == b.balanceCredit;
}

void PrintTo(const LeftOutRow& r, std::ostream* os)
{
    *os << QStringList{r.account,       r.name,           QString::number(r.records),
                       r.turnoverDebit, r.turnoverCredit, r.balanceDebit,
                       r.balanceCredit}
               .join('|')
               .toStdString();
}

struct SummaryCase {
    const char* name;
    std::vector<std::pair<QByteArray, QByteArray>> chart;
    std::vector<Balance> balances;
    int decimals;                     // of the amount fields
    std::vector<LeftOutRow> leftOut;  // in account order
    int rows;                         // rows of each statement
    QString turnoverDebit;            // column OBROTY WN of each statement, as the file adds up
};

// Period 3, lists 1300, 1301, 998; the chart's names are plain ASCII.
const SummaryCase kCases[] = {
    {"AccountsOutsideEveryList",
     {{"1300-75411-4210", "Materialy"}, {"201-01", "Rozrachunki"}},
     {{"1300-75411-4210", {{"WN01", "10.00"}}},
      {"201-01", {{"WN02", "5.25"}, {"MA03", "1.10"}}},
      {"201-01-7", {{"WN01", "1.00"}, {"BO_MA", "-3.00"}}}},
     2,
     {{"201-01", "Rozrachunki", 1, "5.25", "1.10", "5.25", "1.10"},
      {"201-01-7", "", 1, "1.00", "0.00", "1.00", "-3.00"}},
     1,
     "10.00"},
    {"RecordsWhoseAccountIsNotInTheChart",
     {{"1300-75411-4210", "Materialy"}},
     {{"555-01", {{"BO_WN", "100.00"}}},
      {"1300-75411-4210", {{"WN01", "1.00"}}},
      {"1300-99999", {{"MA01", "2.00"}}},
      {"1300-99999", {{"MA02", "2.00"}, {"WN12", "9.00"}}}},
     2,
     {{"1300-99999", "", 2, "0.00", "4.00", "0.00", "4.00"},
      {"555-01", "", 1, "0.00", "0.00", "100.00", "0.00"}},
     1,
     "1.00"},
    {"ARecordInTwoRowsThroughNestedAccountsIsCountedOnce",
     {{"1300-75411", "Rozdzial"}, {"1300-75411-4210", "Paragraf"}},
     {{"1300-75411-4210-01", {{"WN01", "7.00"}}}, {"13", {{"WN01", "1.00"}}}},
     2,
     {{"13", "", 1, "1.00", "0.00", "1.00", "0.00"}},
     2,
     "14.00"},
    {"RecordsWithoutAnAmountForThePeriodAreNotListed",
     {{"1300-1", "Konto"}, {"201-01", "Rozrachunki"}},
     {{"1300-1", {{"WN01", "1.00"}}},
      {"201-01", {}},
      {"201-02", {{"WN01", "0.00"}, {"MA01", "0.00"}}},
      {"201-03", {{"WN04", "50.00"}, {"MA12", "1.00"}}},
      {"201-04", {{"WN01", "5.00"}, {"WN02", "-5.00"}}}},
     2,
     {},
     1,
     "1.00"},
    {"AThreeCharacterAccountsRecords",
     {{"998", "Plan"}, {"998-01", "Plan wydatkow"}},
     {{"998", {{"WN01", "3.00"}}}, {"998-01", {{"WN01", "1.00"}}}, {"998-02", {{"WN02", "2.00"}}}},
     2,
     {{"998", "Plan", 1, "3.00", "0.00", "3.00", "0.00"}, {"998-02", "", 1, "2.00", "0.00", "2.00", "0.00"}},
     1,
     "1.00"},
    {"DeletedRecordsAreIgnored",
     {{"1300-1", "Konto"}},
     {{"201-01", {{"WN01", "5.00"}}, true},
      {"1300-1", {{"WN01", "1.00"}}, true},
      {"1300-1", {{"WN01", "2.00"}}},
      {"201-01", {{"MA02", "1.00"}}}},
     2,
     {{"201-01", "", 1, "0.00", "1.00", "0.00", "1.00"}},
     1,
     "2.00"},
    // Amounts below zero in every column of the written rows, and a
    // balance that changes sign: the totals carry the signs as written.
    {"NegativeAmountsInEveryColumn",
     {{"1300-1", "Jeden"}, {"1300-2", "Dwa"}},
     {{"1300-1", {{"BO_WN", "-100.00"}, {"WN01", "-10.25"}, {"MA02", "-3.10"}}},
      {"1300-2", {{"BO_MA", "7.00"}, {"WN03", "-0.50"}, {"MA01", "-1.75"}}}},
     2,
     {},
     2,
     "-10.75"},
    // Left-out sums are exact until formatted; statement totals add the
    // amounts as written, each rounded to cents.
    {"SumsAreExactAndTotalsAreAsWritten",
     {{"1300-1", "Jeden"}, {"1300-2", "Dwa"}},
     {{"1300-1", {{"WN01", "0.005"}}},
      {"1300-2", {{"WN01", "0.005"}}},
      {"201-01", {{"WN01", "0.005"}}},
      {"201-01", {{"WN02", "0.005"}}}},
     3,
     {{"201-01", "", 2, "0.01", "0.00", "0.01", "0.00"}},
     2,
     "0.02"},
};

using FeedSummaryBase = DosFkFixture;

class FeedSummaryTest : public FeedSummaryBase, public ::testing::WithParamInterface<SummaryCase> {};

// Adds up a written statement the way a receiver would: data rows, and the
// columns 9 to 13.
StatementSummary addUpFile(const QString& path)
{
    StatementSummary s;
    const QList<QByteArray> lines = readFileBytes(path).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        const QList<QByteArray> c = lines[i].trimmed().split('|');
        ++s.rows;
        s.turnoverDebit += Amount::fromDecimalText(c[8]);
        s.turnoverCredit += Amount::fromDecimalText(c[9]);
        s.balanceDebit += Amount::fromDecimalText(c[10]);
        s.balanceCredit += Amount::fromDecimalText(c[11]);
        s.column13 += Amount::fromDecimalText(c[12]);
    }
    return s;
}

// Both statements of period 3 with the summary on: each statement's rows
// and totals as its file adds up, and the left-out groups expected.
void checkFeed(const ExportSettings& settings, FkDatabase* database, int rows, const QString& turnoverDebit,
               const std::vector<LeftOutRow>& expected)
{
    RecordingFeedback feedback;
    FeedSummary summary;
    const std::vector<int> results =
        exportStatements(settings, "ID", {{"PBD", "plan"}, {"STK", "stan"}}, 3, feedback, database, &summary);
    ASSERT_EQ(results, (std::vector<int>{1, 1}));
    ASSERT_TRUE(feedback.messages.empty()) << feedback.messages[0].text.toStdString();

    ASSERT_EQ(summary.statements.size(), 2u);
    const char* names[] = {"plan", "stan"};
    for (size_t i = 0; i < 2; ++i) {
        const StatementSummary& s = summary.statements[i];
        EXPECT_EQ(s.kind, i == 0 ? "PBD" : "STK");
        EXPECT_EQ(s.file, QString(names[i]) + ".csv");
        const StatementSummary file = addUpFile(settings.startDir + "/ID/" + s.file);
        EXPECT_EQ(s.rows, rows);
        EXPECT_EQ(s.rows, file.rows);
        EXPECT_EQ(amountText(s.turnoverDebit), turnoverDebit);
        EXPECT_EQ(amountText(s.turnoverDebit), amountText(file.turnoverDebit));
        EXPECT_EQ(amountText(s.turnoverCredit), amountText(file.turnoverCredit));
        EXPECT_EQ(amountText(s.balanceDebit), amountText(file.balanceDebit));
        EXPECT_EQ(amountText(s.balanceCredit), amountText(file.balanceCredit));
        EXPECT_EQ(amountText(s.column13), amountText(file.column13));
    }

    ASSERT_TRUE(summary.leftOut.has_value()) << summary.leftOutProblem.toStdString();
    std::vector<LeftOutRow> got;
    for (const LeftOutAccount& a : summary.leftOut->accounts)
        got.push_back({a.account, a.name, a.records, amountText(a.amounts.turnoverDebit),
                       amountText(a.amounts.turnoverCredit), amountText(a.amounts.balanceDebit),
                       amountText(a.amounts.balanceCredit)});
    EXPECT_EQ(got, expected);

    int records = 0;
    LeftOutAmounts totals;
    for (const LeftOutAccount& a : summary.leftOut->accounts) {
        records += a.records;
        totals += a.amounts;
    }
    EXPECT_EQ(summary.leftOut->records, records);
    EXPECT_EQ(summary.leftOut->totals.turnoverDebit, totals.turnoverDebit);
    EXPECT_EQ(summary.leftOut->totals.turnoverCredit, totals.turnoverCredit);
    EXPECT_EQ(summary.leftOut->totals.balanceDebit, totals.balanceDebit);
    EXPECT_EQ(summary.leftOut->totals.balanceCredit, totals.balanceCredit);
}

TEST_P(FeedSummaryTest, StatementsAndLeftOutRecords)
{
    const SummaryCase& c = GetParam();
    writeChart(fkDir() + "/kpk.dbf", c.chart);
    writeBalances(fkDir() + "/kso.dbf", c.balances, balanceFields(12, 12, c.decimals));
    checkFeed(settings, nullptr, c.rows, c.turnoverDebit, c.leftOut);
}

INSTANTIATE_TEST_SUITE_P(DosEdition, FeedSummaryTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SummaryCase>& info) {
                             return std::string(info.param.name);
                         });

class FeedSummaryEdges : public FeedSummaryBase {};

// Names and numbers in the FK's character standard reach the summary as
// Unicode text.
TEST_F(FeedSummaryEdges, TextsAreConvertedFromTheCharacterStandard)
{
    writeChart(fkDir() + "/kpk.dbf", {{"1300-1", "Konto"},
                                      {"201-\xa4",
                                       "Zak\x88"
                                       "ad"}});
    writeBalances(fkDir() + "/kso.dbf", {{"1300-1", {{"WN01", "1.00"}}}, {"201-\xa4", {{"WN01", "2.00"}}}});
    RecordingFeedback feedback;
    FeedSummary summary;
    exportStatements(settings, "ID", {{"STK", "stan"}}, 3, feedback, nullptr, &summary);
    ASSERT_TRUE(summary.leftOut.has_value());
    ASSERT_EQ(summary.leftOut->accounts.size(), 1u);
    EXPECT_EQ(summary.leftOut->accounts[0].account, QStringLiteral("201-Ą"));
    EXPECT_EQ(summary.leftOut->accounts[0].name, QStringLiteral("Zakład"));
}

// A left-out record whose amount cannot be read, or a statement that stops
// on an error, leaves the left-out records untold rather than wrong.
TEST_F(FeedSummaryEdges, UnreadableAmountsLeaveTheLeftOutRecordsUntold)
{
    writeChart(fkDir() + "/kpk.dbf", {{"1300-1", "Konto"}});
    writeBalances(fkDir() + "/kso.dbf", {{"1300-1", {{"WN01", "1.00"}}}, {"201-01", {{"WN01", "1.2.3"}}}});
    RecordingFeedback feedback;
    FeedSummary summary;
    const std::vector<int> results =
        exportStatements(settings, "ID", {{"PBD", "plan"}, {"STK", "stan"}}, 3, feedback, nullptr, &summary);
    EXPECT_EQ(results, (std::vector<int>{1, 1}));
    EXPECT_EQ(summary.statements.size(), 2u);
    EXPECT_FALSE(summary.leftOut.has_value());
    EXPECT_TRUE(summary.leftOutProblem.contains("WN01")) << summary.leftOutProblem.toStdString();

    // Period 3 needs MA03, which this kso.dbf lacks: the export stops.
    writeBalances(fkDir() + "/kso.dbf", {{"1300-1", {{"WN01", "1.00"}}}}, balanceFields(12, 2));
    FeedSummary failed;
    RecordingFeedback feedback2;
    EXPECT_EQ(
        exportStatements(settings, "ID", {{"PBD", "plan"}, {"STK", "stan"}}, 3, feedback2, nullptr, &failed),
        std::vector<int>{0});
    EXPECT_TRUE(failed.statements.empty());
    EXPECT_FALSE(failed.leftOut.has_value());
}

// Thousands of accounts left out, records of one account far apart, numbers
// that share their first 22 bytes or begin with another, and amounts too
// long for whole numbers of cents: the groups and their order are what a
// plain count by number gives, whether the first few are asked for before
// the rest or not.
TEST_F(FeedSummaryEdges, ManyAccountsLeftOutAreCountedAndOrderedByNumber)
{
    std::vector<std::pair<QByteArray, QByteArray>> chart = {{"1300-1", "Konto"}};
    std::vector<Balance> balances = {{"1300-1", {{"WN01", "1.00"}}}};
    struct Expected {
        int records = 0;
        Amount debit, credit, openingCredit;
    };
    std::map<QByteArray, Expected> expected;  // byte order
    const auto add = [&](const QByteArray& account, const QByteArray& debit, const QByteArray& credit,
                         const QByteArray& openingCredit) {
        balances.push_back({account, {{"WN02", debit}, {"MA03", credit}, {"BO_MA", openingCredit}}});
        Expected& e = expected[account];
        ++e.records;
        e.debit += Amount::fromDecimalText(debit);
        e.credit += Amount::fromDecimalText(credit);
        if (!openingCredit.isEmpty())
            e.openingCredit += Amount::fromDecimalText(openingCredit);
    };
    // 6000 numbers (more than the table first holds, in more than one chunk
    // of groups), each one to three times, in an order unlike theirs.
    const QByteArray common = "201-01-0001-ABCDEFGHIJ";  // 22 bytes
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 6000; ++i) {
            const int n = (i * 2713) % 6000;
            if (round > 0 && n % (round + 1) != 0)
                continue;
            QByteArray account = "2" + QByteArray::number(n);
            if (n % 7 == 0)
                account = common + QByteArray::number(n, 36);  // beyond 22 bytes
            else if (n % 11 == 0)
                account = common;
            else if (n % 13 == 0)
                account = "201-" + QByteArray::number(n / 13);  // some begin with others
            add(account, QByteArray::number(n) + "." + QByteArray::number(round + 10),
                round == 2 && n % 9 == 0 ? "1234567890123456.78" : "0.01", n % 5 ? "" : "-2.50");
        }
    }
    for (const auto& [account, e] : expected) {
        if (account.size() % 3 == 0)
            chart.push_back({account, "Nazwa " + account.right(4)});
    }
    writeChart(fkDir() + "/kpk.dbf", chart);
    writeBalances(fkDir() + "/kso.dbf", balances, balanceFields(12, 12, 2, 20));

    std::vector<LeftOutRow> want;
    int records = 0;
    for (const auto& [account, e] : expected) {
        const bool named = account.size() % 3 == 0;
        want.push_back({QString::fromLatin1(account),
                        named ? "Nazwa " + QString::fromLatin1(account.right(4)) : "", e.records,
                        amountText(e.debit), amountText(e.credit), amountText(e.debit),
                        amountText(e.credit + e.openingCredit)});
        records += e.records;
    }
    const auto row = [](const LeftOutAccount& a) {
        return LeftOutRow{a.account,
                          a.name,
                          a.records,
                          amountText(a.amounts.turnoverDebit),
                          amountText(a.amounts.turnoverCredit),
                          amountText(a.amounts.balanceDebit),
                          amountText(a.amounts.balanceCredit)};
    };
    for (const bool firstFew : {true, false}) {
        RecordingFeedback feedback;
        FeedSummary summary;
        ASSERT_EQ(exportStatements(settings, "ID", {{"STK", "stan"}}, 3, feedback, nullptr, &summary),
                  std::vector<int>{1});
        ASSERT_TRUE(summary.leftOut.has_value()) << summary.leftOutProblem.toStdString();
        const LeftOutSummary& left = *summary.leftOut;
        ASSERT_EQ(left.accounts.size(), want.size());
        EXPECT_EQ(left.records, records);
        if (firstFew) {
            for (size_t i = 0; i < 10; ++i)
                EXPECT_EQ(row(left.accounts[i]), want[i]) << i;
        }
        std::vector<LeftOutRow> got;
        LeftOutAmounts totals;
        for (const LeftOutAccount& a : left.accounts) {
            got.push_back(row(a));
            totals += a.amounts;
        }
        EXPECT_EQ(got, want);
        EXPECT_EQ(left.totals.turnoverDebit, totals.turnoverDebit);
        EXPECT_EQ(left.totals.balanceCredit, totals.balanceCredit);
    }
}

// Records of one account next to each other (as most FK files keep them)
// are summed together; runs alternate with single records, a run is broken
// by another account and taken up again, holds a record with no amount and
// one whose amount is finer than a grosz, and sums of
// positive and negative amounts cross zero. The groups are what a plain
// count by number gives.
TEST_F(FeedSummaryEdges, RunsOfOneAccountAlternatingWithSingleRecords)
{
    // Account, WN02, MA03, BO_MA of each record, in the file's order.
    const std::vector<std::array<QByteArray, 4>> records = {
        {"201-01", "1.00", "0.01", ""},
        {"201-01", "2.00", "-0.02", "5.00"},
        {"201-01", "-3.50", "", ""},
        {"201-02", "7.25", "", ""},
        {"201-01", "10.00", "", "-5.00"},
        {"201-03", "", "", ""},  // no amount: not counted
        {"201-03", "0.10", "", ""},
        {"201-03", "", "", ""},
        {"201-03", "0.20", "", ""},
        {"201-04", "1.00", "", ""},
        {"201-05", "1.00", "", ""},
        {"201-05", "1.005", "", ""},  // more decimals than the field: read through Amount
        {"201-05", "-1.00", "", ""},
        {"201-06", "99999999999.99", "99999999999.99", "-99999999999.99"},
        {"201-06", "99999999999.99", "99999999999.99", "-99999999999.99"},
        {"201-06", "-0.01", "", ""},
        {"201-02", "0.75", "", ""},
        {"201-04", "", "", "2.00"},
        {"201-04", "", "", "3.00"},
    };
    std::vector<std::pair<QByteArray, QByteArray>> chart = {{"1300-1", "Konto"}, {"201-02", "Dwa"}};
    std::vector<Balance> balances = {{"1300-1", {{"WN01", "1.00"}}}};
    struct Expected {
        int records = 0;
        Amount debit, credit, openingCredit;
    };
    std::map<QByteArray, Expected> expected;
    for (const auto& [account, debit, credit, openingCredit] : records) {
        balances.push_back({account, {{"WN02", debit}, {"MA03", credit}, {"BO_MA", openingCredit}}});
        if (debit.isEmpty() && credit.isEmpty() && openingCredit.isEmpty())
            continue;
        Expected& e = expected[account];
        ++e.records;
        for (const auto& [value, sum] : {std::pair{&debit, &e.debit}, std::pair{&credit, &e.credit},
                                         std::pair{&openingCredit, &e.openingCredit}}) {
            if (!value->isEmpty())
                *sum += Amount::fromDecimalText(*value);
        }
    }
    std::vector<LeftOutRow> want;
    for (const auto& [account, e] : expected)
        want.push_back({QString::fromLatin1(account), account == "201-02" ? "Dwa" : "", e.records,
                        amountText(e.debit), amountText(e.credit), amountText(e.debit),
                        amountText(e.credit + e.openingCredit)});
    ASSERT_EQ(want.size(), 6u);
    writeChart(fkDir() + "/kpk.dbf", chart);
    for (const int width : {15, 20}) {
        SCOPED_TRACE(width);
        writeBalances(fkDir() + "/kso.dbf", balances, balanceFields(12, 12, 2, width));
        checkFeed(settings, nullptr, 1, "1.00", want);
    }
}

// A left-out record whose amounts are all zero, in whatever form a dBASE
// writer leaves a zero (blanks, asterisks, "0", "0.00", "-0.00", fewer or
// more digits), is not left-out money: it is neither listed nor counted,
// also between records of its account that are.
TEST_F(FeedSummaryEdges, ZeroAmountsInEveryFormAreNotLeftOut)
{
    const std::vector<QByteArray> zeros = {"",   "***************", "0",       "0.00", "-0.00", "0.0",
                                           "-0", "000.00",          "-000.00", ".00"};
    for (const int width : {15, 20}) {
        SCOPED_TRACE(width);
        std::vector<Balance> balances = {{"1300-1", {{"WN01", "1.00"}}}};
        for (const QByteArray& zero : zeros) {
            balances.push_back(
                {"201-01", {{"BO_WN", zero}, {"BO_MA", zero}, {"WN01", zero}, {"MA03", zero}}});
            balances.push_back({"201-02", {{"WN02", zero}}});
        }
        balances.push_back({"201-01", {{"WN01", "0.01"}}});
        balances.push_back({"201-01", {{"MA02", "-0.00"}, {"WN03", "0.00"}}});
        writeChart(fkDir() + "/kpk.dbf", {{"1300-1", "Konto"}});
        writeBalances(fkDir() + "/kso.dbf", balances, balanceFields(12, 12, 2, width));
        checkFeed(settings, nullptr, 1, "1.00", {{"201-01", "", 1, "0.01", "0.00", "0.01", "0.00"}});
    }
}

// A left-out amount in any form a dBASE writer leaves that holds a number
// is summed exactly, beside amounts of the usual form in the same record:
// among them forms that a reading by fixed places would take wrongly (no
// point, the point elsewhere, a blank or a NUL byte after the number). An
// account's sum that outgrows 32 bits stays exact.
TEST_F(FeedSummaryEdges, AmountsInEveryReadableFormAreSummedExactly)
{
    const std::vector<std::pair<QByteArray, QByteArray>> forms = {
        {"7", "7.00"},
        {"7.5", "7.50"},
        {"7.50", "7.50"},
        {"-7.50", "-7.50"},
        {"7.50 ", "7.50"},
        {QByteArray("7.50\0", 5), "7.50"},
        {"00012.30", "12.30"},
        {"-0.01", "-0.01"},
        {"99999999999.99", "99999999999.99"},
        {"-9999999999.99", "-9999999999.99"},
        {"12345678901234", "12345678901234.00"},
        {"1234567890123.4", "1234567890123.40"},
    };
    std::vector<Balance> balances = {{"1300-1", {{"WN01", "1.00"}}}};
    std::vector<LeftOutRow> want;
    for (size_t i = 0; i < forms.size(); ++i) {
        const auto& [text, value] = forms[i];
        const QByteArray account = "201-" + QByteArray::number(10 + int(i));
        balances.push_back({account, {{"WN01", text}, {"WN02", "1.00"}, {"MA02", text}, {"BO_MA", text}}});
        balances.push_back({"201-99", {{"WN03", "2.50"}}});
        balances.push_back({"201-98", {{"MA01", "15000000.00"}}});  // the account's sum outgrows 32 bits
        const Amount v = Amount::fromDecimalText(value);
        const Amount debit = v + Amount::fromDecimalText("1.00");
        want.push_back({QString::fromLatin1(account), "", 1, amountText(debit), amountText(v),
                        amountText(debit), amountText(v + v)});
    }
    Amount others;
    Amount large;
    for (size_t i = 0; i < forms.size(); ++i) {
        others += Amount::fromDecimalText("2.50");
        large += Amount::fromDecimalText("15000000.00");
    }
    want.push_back({"201-98", "", int(forms.size()), "0.00", amountText(large), "0.00", amountText(large)});
    want.push_back({"201-99", "", int(forms.size()), amountText(others), "0.00", amountText(others), "0.00"});
    writeChart(fkDir() + "/kpk.dbf", {{"1300-1", "Konto"}});
    for (const int width : {15, 20}) {
        SCOPED_TRACE(width);
        writeBalances(fkDir() + "/kso.dbf", balances, balanceFields(12, 12, 2, width));
        checkFeed(settings, nullptr, 1, "1.00", want);
    }
}

// The terminal's line names the first ten accounts left out, not thousands.
TEST(FeedSummaryLines, NameTheFirstTenAccountsLeftOut)
{
    FeedSummary summary;
    summary.leftOut = LeftOutSummary();
    for (int i = 0; i < 12; ++i) {
        summary.leftOut->accounts.push_back({QStringLiteral("201-%1").arg(i, 2, 10, QLatin1Char('0')),
                                             QString(),
                                             1,
                                             {Amount::fromDecimalText("1"), {}, {}, {}}});
        ++summary.leftOut->records;
        summary.leftOut->totals += summary.leftOut->accounts.back().amounts;
    }
    EXPECT_EQ(
        feedSummaryLines(summary),
        QStringList{QStringLiteral("Pominięte rekordy: 12 z 12 kont (201-00, 201-01, 201-02, 201-03, 201-04, "
                                   "201-05, 201-06, 201-07, 201-08, 201-09, … i 2 innych); obroty Wn 12.00, "
                                   "obroty Ma 0.00, saldo Wn 0.00, saldo Ma 0.00")});
}

// ---- the Windows edition ---------------------------------------------------

// An FK database whose procedure hands out the rows of period 3 (amounts
// NUMERIC(18,3) and, for NARAST_MA, DOUBLE PRECISION).
const char* const kProcedure = R"(
CREATE TABLE WYNIK_KVR (OKRES INTEGER, KONTO VARCHAR(40), NAZWA VARCHAR(120), WN NUMERIC(18,3),
    MA NUMERIC(18,3), NARAST_WN NUMERIC(18,3), NARAST_MA DOUBLE PRECISION);
SET TERM ^ ;
CREATE PROCEDURE FK_PREZENTACJA_KVR (OKRES INTEGER, A INTEGER, B INTEGER)
RETURNS (KONTO VARCHAR(40), NAZWA VARCHAR(120), WN NUMERIC(18,3), MA NUMERIC(18,3),
    NARAST_WN NUMERIC(18,3), NARAST_MA DOUBLE PRECISION)
AS BEGIN
    FOR SELECT KONTO, NAZWA, WN, MA, NARAST_WN, NARAST_MA FROM WYNIK_KVR WHERE OKRES = :OKRES
        INTO :KONTO, :NAZWA, :WN, :MA, :NARAST_WN, :NARAST_MA DO SUSPEND;
END^
SET TERM ; ^
)";

struct WindowsCase {
    const char* name;
    std::vector<const char*> values;  // rows of WYNIK_KVR after the period
    std::vector<LeftOutRow> leftOut;
    int rows;
    QString turnoverDebit;
};

const WindowsCase kWindowsCases[] = {
    {"AccountsOutsideEveryListAndNullAmountsAsZero",
     {"'1300-1', 'Konto', 10, 0, 10, 0", "'201-01', 'Rozrachunki', 5.25, NULL, 5.25, NULL",
      "'201-02', 'Zero', 0, 0, 0, 0", "'201-03', 'Puste', NULL, NULL, NULL, NULL",
      "'201-04', 'Narastająco', NULL, NULL, NULL, -2.5"},
     {{"201-01", "Rozrachunki", 1, "5.25", "0.00", "5.25", "0.00"},
      {"201-04", QStringLiteral("Narastająco"), 1, "0.00", "0.00", "0.00", "-2.50"}},
     1,
     "10.00"},
    {"AThreeCharacterAccountAndARowWithoutAnAccount",
     {"'998', 'Plan', 3, 0, 3, 0", "NULL, NULL, 1, 0, 1, 0", "'998-01', 'Plan wydatków', 1, 0, 1, 0"},
     {{"", "", 1, "1.00", "0.00", "1.00", "0.00"}, {"998", "Plan", 1, "3.00", "0.00", "3.00", "0.00"}},
     1,
     "1.00"},
    {"SumsAreExactAndTotalsAreAsWritten",
     {"'1300-1', 'Jeden', 0.005, 0, 0.005, 0", "'1300-2', 'Dwa', 0.005, 0, 0.005, 0",
      "'202', 'Dwa wiersze', 0.005, 0, 0, 0", "'202', 'Dwa wiersze', 0.005, 0, 0, 0"},
     {{"202", "Dwa wiersze", 2, "0.01", "0.00", "0.00", "0.00"}},
     2,
     "0.02"},
};

class WindowsFeedSummaryTest : public FeedSummaryBase, public ::testing::WithParamInterface<WindowsCase> {};

TEST_P(WindowsFeedSummaryTest, StatementsAndLeftOutRows)
{
    const WindowsCase& c = GetParam();
    QString script = QString::fromUtf8(kProcedure);
    for (const char* values : c.values)
        script += QStringLiteral("INSERT INTO WYNIK_KVR VALUES (3, ") + QString::fromUtf8(values) +
                  QStringLiteral(");\n");
    script += QStringLiteral("COMMIT;\n");
    const QString path = m_root.filePath("fk.fdb");
    const QString problem = createFirebirdDatabase(path, script);
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();

    settings.windowsEdition = true;
    settings.fkDirectory = path;
    settings.fkUser = "SYSDBA";
    settings.fkPassword = "masterkey";
    FkDatabase database;
    checkFeed(settings, &database, c.rows, c.turnoverDebit, c.leftOut);
}

INSTANTIATE_TEST_SUITE_P(WindowsEdition, WindowsFeedSummaryTest, ::testing::ValuesIn(kWindowsCases),
                         [](const ::testing::TestParamInfo<WindowsCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
