// Both statements of a feed from one reading of the DOS-edition FK files,
// and how that reading adds up accounts whose numbers begin one another.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>

#include "DbfWriter.h"
#include "DosFkFixture.h"
#include "TestSupport.h"
#include "fk/dos/DosFkSource.h"
#include "package/ExportStatement.h"
#include "platform/Win1250.h"

namespace {

// Fixture for the statement export tests; the DOS-edition FK files are written under fkDir() and
// the statements are read back from startDir()/ID, with "ID" being the second argument each test
// passes to the export.
class ExportStatements : public DosFkFixture {
protected:
    // Reads the raw bytes of a written statement; a file that was never created reads as empty
    // bytes, which the tests use as "nothing written".
    QByteArray file(const QString& name) const { return readFileBytes(startDir() + "/ID/" + name + ".csv"); }

    // The data rows of the statement, each cut to its account, name and
    // the five amounts.
    QStringList rows(const QString& name) const
    {
        QStringList out;
        const QList<QByteArray> lines = file(name).split('\n');
        // Starts at 1 to skip the header line, which begins "NUMER KONTA|".
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // Splitting on '\n' leaves an empty last element after the final newline; skipping
            // empty elements keeps it from becoming a row.
            if (lines[i].isEmpty())
                continue;
            // trimmed() drops the line ending, so columns[12], the last amount, carries no
            // trailing whitespace.
            const QList<QByteArray> columns = lines[i].trimmed().split('|');
            // Only the account and name are decoded from Windows-1250, and their surrounding
            // double quotes stay in the text compared.
            QStringList kept = {win1250::decode(columns[0]), win1250::decode(columns[1])};
            // Columns 9 to 13 (indices 8 to 12) are the five amounts, plain ASCII digits.
            for (qsizetype c = 8; c < 13; ++c)
                kept << QString::fromLatin1(columns[c]);
            out << kept.join('|');
        }
        return out;
    }
};

TEST_F(ExportStatements, OneReadingWritesWhatTwoExportsWould)
{
    writeChart(fkDir() + "/kpk.dbf", {{"1300-75411-4210-01", "Zakup materia\x88\xa2w"},
                                      {"201-01", "Rozrachunki"},
                                      {"1301-75411-0830", "Wp\x88ywy \"Stra\xbe\""},
                                      {"998-75411-4270-01", "Zaanga\xbeowanie | us\x88ugi"}});
    // Period 9 takes months 1 to 9, so MA12 of 998-75411-4270-01 is left out. 1300-75411-4210-01
    // also takes the records of 1300-75411-4210-01-2, giving turnover 10.25+4.00=14.25 and -5.50,
    // balance 100+14.25=114.25 and -5.50, and a last column of 114.25-(-5.50)=119.75.
    writeBalances(fkDir() + "/kso.dbf", {{"998-75411-4270-01", {{"WN03", "300.00"}, {"MA12", "50.00"}}},
                                         {"1300-75411-4210-01", {{"BO_WN", "100.00"}, {"WN01", "10.25"}}},
                                         {"1300-75411-4210-01-2", {{"WN04", "4.00"}, {"MA02", "-5.50"}}},
                                         {"201-01", {{"WN01", "1.00"}}},
                                         {"1301-75411-0830", {{"BO_MA", "1000.00"}, {"MA07", "250.50"}}}});

    RecordingFeedback separate;
    for (const char* kind : {"PBD", "STK"})
        ASSERT_EQ(exportStatement(settings, "ID", QString("one") + kind, 9, kind, separate, nullptr), 1);

    RecordingFeedback shared;
    // One call, one reading of the FK files, one result per requested statement in request order.
    const std::vector<int> results =
        exportStatements(settings, "ID", {{"PBD", "twoPBD"}, {"STK", "twoSTK"}}, 9, shared, nullptr);

    EXPECT_EQ(results, (std::vector<int>{1, 1}));
    for (const char* kind : {"PBD", "STK"}) {
        EXPECT_FALSE(file(QString("one") + kind).isEmpty());
        // The shared reading must give byte-identical files, not merely equal rows.
        EXPECT_EQ(file(QString("two") + kind), file(QString("one") + kind)) << kind;
    }
    EXPECT_EQ(shared.events, separate.events);
    // 201-01 gets no STK row. The names show the written form: double quotes become apostrophes
    // and a '|' inside a name is dropped, leaving two blanks.
    EXPECT_EQ(rows("twoSTK"),
              (QStringList{
                  R"("1300-75411-4210-01"|"Zakup materiałów"|14.25|-5.50|114.25|-5.50|119.75)",
                  R"("1301-75411-0830"|"Wpływy 'Straż'"|0.00|250.50|0.00|1250.50|-1250.50)",
                  R"("998-75411-4270-01"|"Zaangażowanie  usługi"|300.00|0.00|300.00|0.00|300.00)",
              }));
}

TEST_F(ExportStatements, StopsAtTheFirstStatementThatFails)
{
    // kso.dbf is never written, so the first statement fails on the missing file.
    writeChart(fkDir() + "/kpk.dbf", {{"1300-1", "Pierwsze"}});

    RecordingFeedback feedback;
    const std::vector<int> results =
        exportStatements(settings, "ID", {{"PBD", "PBD"}, {"STK", "STK"}}, 3, feedback, nullptr);

    // A single 0 means the second statement was never attempted after the first failed.
    EXPECT_EQ(results, (std::vector<int>{0}));
    ASSERT_EQ(feedback.messages.size(), 1u);
    EXPECT_EQ(feedback.messages[0].text,
              QStringLiteral("PRZEGRYWANIE BŁADNie znaleziono pliku %1/kso.dbf.").arg(fkDir()));
    EXPECT_TRUE(file("PBD").startsWith("NUMER KONTA|"));
    // The failed PBD file keeps only its header line, and the STK file is never created.
    EXPECT_EQ(file("PBD").count('\n'), 1);
    EXPECT_FALSE(QFile::exists(startDir() + "/ID/STK.csv"));
}

// Every chart account gets the records of every number that begins with its
// own, wherever those stand in the chart and in the file.
TEST_F(ExportStatements, AccountsThatBeginOneAnotherEachGetAllTheirRecords)
{
    // The chart order is scrambled; the expected rows still come out sorted by account.
    writeChart(fkDir() + "/kpk.dbf", {{"1300-1-5", "C"},
                                      {"1300", "A"},
                                      {"1300-10", "D"},
                                      {"13", "Za krótkie"},
                                      {"1300-2", "Bez sald"},
                                      {"1300-1", "B"},
                                      {"1301-9", "E"}});
    // The matching is by bytes, so 1300-10 begins with 1300-1. That gives 1300-1 1+2+4+8=15,
    // 1300-1-5 8+4=12, and 1300 63 plus a BO_MA of 0.01 from 1300-3, which has no chart entry.
    // Neither 13 (128.00) nor 999-1 (64.00) reaches any row.
    writeBalances(fkDir() + "/kso.dbf", {{"1300-1-5-7", {{"WN01", "4.00"}}},
                                         {"1300-10", {{"WN01", "2.00"}}},
                                         {"999-1", {{"WN01", "64.00"}}},
                                         {"1300", {{"WN01", "32.00"}}},
                                         {"1300-1", {{"WN01", "1.00"}}},
                                         {"1300-3", {{"WN01", "16.00"}, {"BO_MA", "0.01"}}},
                                         {"1300-1-5", {{"WN01", "8.00"}}},
                                         {"13", {{"WN01", "128.00"}}},
                                         {"1301-9", {{"MA01", "256.00"}}}});

    RecordingFeedback feedback;
    EXPECT_EQ(exportStatements(settings, "ID", {{"PBD", "PBD"}}, 1, feedback, nullptr), std::vector<int>{1});
    // No rows are expected for 13 or for 1300-2, which has no records.
    EXPECT_EQ(rows("PBD"), (QStringList{
                               R"("1300"|"A"|63.00|0.00|63.00|0.01|62.99)",
                               R"("1300-1"|"B"|15.00|0.00|15.00|0.00|15.00)",
                               R"("1300-1-5"|"C"|12.00|0.00|12.00|0.00|12.00)",
                               R"("1300-10"|"D"|2.00|0.00|2.00|0.00|2.00)",
                               R"("1301-9"|"E"|0.00|256.00|0.00|256.00|-256.00)",
                           }));
    EXPECT_TRUE(feedback.messages.empty());
}

// An amount that cannot be read stops the export at the first account whose
// records include it, and names the first such record in account order.
TEST_F(ExportStatements, UnreadableAmountStopsAtTheFirstAccountThatHoldsIt)
{
    // In account order 1300 is handled first, and its records include both bad amounts.
    writeChart(fkDir() + "/kpk.dbf", {{"1300-0", "Przed"}, {"1300-2", "Drugie"}, {"1300", "Razem"}});
    writeBalances(fkDir() + "/kso.dbf", {{"1300-2", {{"WN01", "1;5"}}},
                                         {"1300-0", {{"WN01", "7.00"}}},
                                         {"1300-1", {{"MA01", "2,5"}}},
                                         {"1300-2", {{"WN01", "3.00"}}}});

    RecordingFeedback feedback;
    EXPECT_EQ(exportStatements(settings, "ID", {{"PBD", "PBD"}}, 1, feedback, nullptr), std::vector<int>{0});
    EXPECT_TRUE(rows("PBD").isEmpty());
    ASSERT_EQ(feedback.messages.size(), 1u);
    // The record named is record 3 (1300-1), not record 1, because 1300-1 sorts before 1300-2.
    // Record numbers count kso.dbf records from 1 in file order.
    EXPECT_EQ(
        feedback.messages[0].text,
        QStringLiteral("PRZEGRYWANIE BŁADNiepoprawna liczba „2,5” w polu MA01 rekordu 3 pliku %1/kso.dbf.")
            .arg(fkDir()));

    // Without the sum account, the walk gets as far as the account itself.
    writeChart(fkDir() + "/kpk.dbf", {{"1300-2", "Drugie"}, {"1300-0", "Przed"}});
    RecordingFeedback second;
    EXPECT_EQ(exportStatements(settings, "ID", {{"PBD", "PBD"}}, 1, second, nullptr), std::vector<int>{0});
    // 1300-0 is written before 1300-2 hits its bad record 1, so one row survives a failed export.
    EXPECT_EQ(rows("PBD"), QStringList{R"("1300-0"|"Przed"|7.00|0.00|7.00|0.00|7.00)"});
    ASSERT_EQ(second.messages.size(), 1u);
    EXPECT_EQ(
        second.messages[0].text,
        QStringLiteral("PRZEGRYWANIE BŁADNiepoprawna liczba „1;5” w polu WN01 rekordu 1 pliku %1/kso.dbf.")
            .arg(fkDir()));
}

// Amounts in forms other than the usual one, and sums beyond 64-bit
// integers of cents, still add up exactly.
TEST_F(ExportStatements, UnusualAmountsAndHugeSumsAreExact)
{
    const std::vector<DbfFieldSpec> fields = balanceFields(12, 12, 2, 20);
    std::map<QByteArray, QByteArray> huge;
    // Builds WN01 to WN12 with two-digit month numbers.
    for (int m = 1; m <= 12; ++m)
        huge["WN" + QByteArray(m < 10 ? "0" : "") + QByteArray::number(m)] = "900000000000000.00";
    // Nine records of twelve months at 900000000000000.00 give 9×12×9e14 = 97200000000000000.00.
    // In cents that is about 9.72e18, more than a signed 64-bit integer holds.
    std::vector<Balance> balances(9, Balance{"1300-9", huge});
    balances.push_back(
        {"1300-1", {{"WN01", "+1.5"}, {"WN02", "  2.25   "}, {"MA01", "********"}, {"BO_WN", "-.5"}}});
    balances.push_back({"1300-1", {{"WN01", "0.001"}, {"MA01", "3"}}});
    writeBalances(fkDir() + "/kso.dbf", balances, fields);
    writeChart(fkDir() + "/kpk.dbf", {{"1300-1", "Drobne"}, {"1300-9", "Wielkie"}, {"1300", "Razem"}});

    RecordingFeedback feedback;
    EXPECT_EQ(exportStatements(settings, "ID", {{"STK", "STK"}}, 12, feedback, nullptr), std::vector<int>{1});
    EXPECT_TRUE(feedback.messages.empty());
    EXPECT_EQ(
        rows("STK"),
        (QStringList{
            R"("1300"|"Razem"|97200000000000003.75|3.00|97200000000000003.25|3.00|97200000000000000.25)",
            R"("1300-1"|"Drobne"|3.75|3.00|3.25|3.00|0.25)",
            R"("1300-9"|"Wielkie"|97200000000000000.00|0.00|97200000000000000.00|0.00|97200000000000000.00)",
        }));
}

// Stored numbers that differ only in what the conversion turns into the same
// text (an apostrophe becomes a blank) both get the records of that text.
TEST_F(ExportStatements, NumbersThatConvertAlikeShareTheirRecords)
{
    writeChart(fkDir() + "/kpk.dbf", {{"1300'1", "Apostrof"}, {"1300 1", "Odstep"}});
    writeBalances(fkDir() + "/kso.dbf", {{"1300 1", {{"WN01", "1.00"}}}, {"1300'1", {{"WN01", "2.00"}}}});

    RecordingFeedback feedback;
    EXPECT_EQ(exportStatements(settings, "ID", {{"PBD", "PBD"}}, 1, feedback, nullptr), std::vector<int>{1});
    // Both rows print the number as "1300 1" and each sums only the 1.00 record. Odstep comes
    // before Apostrof although the chart lists them the other way.
    EXPECT_EQ(rows("PBD"), (QStringList{R"("1300 1"|"Odstep"|1.00|0.00|1.00|0.00|1.00)",
                                        R"("1300 1"|"Apostrof"|1.00|0.00|1.00|0.00|1.00)"}));
}

}  // namespace
