/*
 * Builds a kpk.dbf chart of accounts with writeDbf in a temporary FK directory, runs iFKGenKont on
 * it and checks MapKontAll.csv and MapKont.csv byte for byte. kChart serves as both input and
 * expected output: writeChartCases turns it into records in file order, and expectedLine and
 * expectedLines rebuild the lines the run must write, sorted as the files are. RecordingFeedback
 * collects the progress steps and message boxes, which are checked alongside the return value: the
 * number of live records on success, -1 on error. The error tests make a map file unwritable or
 * the chart unreadable and expect exactly one message that starts with a fixed prefix.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "DbfWriter.h"
#include "TestSupport.h"
#include "accountmap/AccountMap.h"
#include "statement/TextConversion.h"

namespace {

// writeChartCases fills TYP_KONTA with "W" for every record, so the D/W field of a line never
// comes from this column in these tests.
const std::vector<DbfFieldSpec> kChartFields = {
    {"SYM_KONTA", 'C', 30, 0},
    {"NAZW_KONTA", 'C', 40, 0},
    {"TYP_KONTA", 'C', 1, 0},
};

// Operator name and part number as typed; "Ł" is 0xA3 in Windows-1250,
// which under Mazovia would be read as "Ó".
const QString kOperator = QStringLiteral("Łucja O'Brien");
// The expected bytes of kOperator in each line: the Windows-1250 letter, and the apostrophe
// written as a space.
const QByteArray kOperatorWritten = "\xA3ucja O Brien";
// Written as field 3 of every line; expectedLine converts it with toLatin1, which holds only
// because it is ASCII digits.
const QString kPart = QStringLiteral("85");

// The lists are comma-terminated entries. The cases' inMapKont flags and fields 16 to 18 are built
// against them: for example, "9984210-01" with "998," in listPlan gets a 1 in field 16, and "77'1"
// is matched by "77'," before its apostrophe becomes a space.
AccountMapRequest requestFor(const QString& startDir, const QString& fkDir)
{
    AccountMapRequest r;
    r.startDir = startDir;
    r.fkDirectory = fkDir;
    r.charStandard = kCharStandardMazovia;
    r.listWyd = QStringLiteral("1300,1307,130-,1301-,");
    r.listDoch = QStringLiteral("1301,");
    r.listPlan = QStringLiteral("998,");
    r.listZan = QStringLiteral("999,77',");
    r.operatorName = kOperator;
    r.partNumber = kPart;
    return r;
}

// One kpk.dbf record, in the file's physical order, and the line it gives.
struct ChartCase {
    // Bytes written to kpk.dbf; the sort in expectedLines also uses them, not writtenAccount.
    QByteArray account;  // as stored
    QByteArray name;     // as stored, Mazovia
    bool deleted;
    // Bytes expected in field 1 after the apostrophe becomes a space.
    QByteArray writtenAccount;
    // Expected field 2: a-z upper-cased, apostrophes as spaces, Mazovia letters as Windows-1250
    // bytes.
    QByteArray writtenName;
    // The 17 fields joined by ';', without a leading or trailing separator.
    QByteArray fields4to20;  // empty for a deleted record
    // Whether the line must also appear in MapKont.csv; every live case appears in MapKontAll.csv.
    bool inMapKont;
    // Printed with a failed expectation so the broken case can be identified.
    const char* why;
};

// Fields 4 to 20 are: division; chapter; paragraph; detail; D/W; three
// blanks; paragraph leaf; detail leaf; 0; 0; plan or commitment; income;
// expense; 0; 0.
const std::vector<ChartCase> kChart = {
    {"13075411-4010", "Wynagrodzenia", false, "13075411-4010", "WYNAGRODZENIA",
     "754;75411;4010; ;W; ; ; ;0;0;0;0;0;0;1;0;0", true,
     "13 characters, the next record in the file begins with it: has sub-accounts"},
    {"13075411-4010-01",
     "P\x92"
     "ace",
     false, "13075411-4010-01",
     "P\xB3"
     "ACE",
     "754;75411;4010;01;W; ; ; ;0;1;0;0;0;0;1;0;0", true,
     "16 characters; lower-case Polish letter kept, a-z to capitals"},
    {"13011234-4010-01", "Dochody \x86", false, "13011234-4010-01", "DOCHODY \xB9",
     "112;11234;4010;01;D; ; ; ;0;1;0;0;0;1;0;0;0", true, "16 characters in the income list"},
    {"1300175411-4010-01", "Osiemnastka", false, "1300175411-4010-01", "OSIEMNASTKA",
     "754;75411;4010;01;W; ; ; ;0;1;0;0;0;0;1;0;0", true, "18 characters"},
    {"130-75411-4010-01", "Minus na 15", false, "130-75411-4010-01", "MINUS NA 15",
     "541;5411-;010;01;W; ; ; ;0;1;0;0;0;0;1;0;0", true, "17 characters, '-' in position 15"},
    {"1300-75411-4010-1", "Minus na 16", false, "1300-75411-4010-1", "MINUS NA 16",
     "754;75411;4010;1;W; ; ; ;0;1;0;0;0;0;1;0;0", true, "17 characters, '-' in position 16"},
    {"130-75411-4010--1", "Minus na 15 i 16", false, "130-75411-4010--1", "MINUS NA 15 I 16",
     "541;5411-;010-;1;W; ; ; ;0;1;0;0;0;0;1;0;0", true, "17 characters, both: position 16 wins"},
    {"1300-75411-401001", "Bez minusa", false, "1300-75411-401001", "BEZ MINUSA",
     " ; ; ; ;W; ; ; ;0;0;0;0;0;0;1;0;0", true, "17 characters, no '-' in 15 or 16: no parts"},
    {"130-75411-4010", "Czternastka", false, "130-75411-4010", "CZTERNASTKA",
     " ; ; ; ;W; ; ; ;0;0;0;0;0;0;1;0;0", true, "14 characters: no parts, fields 12 and 13 are 0"},
    {"13075411-4020", "Bez podkont obok", false, "13075411-4020", "BEZ PODKONT OBOK",
     "754;75411;4020; ;W; ; ; ;1;0;0;0;0;0;1;0;0", true,
     "13 characters, its sub-account is elsewhere in the file: no sub-accounts"},
    {"1301-75411-0690", "W obu listach", false, "1301-75411-0690", "W OBU LISTACH",
     "754;75411;0690; ;D; ; ; ;1;0;0;0;0;1;1;0;0", true, "15 characters, income and expense lists"},
    {"9984210-01", "Plan", false, "9984210-01", "PLAN", " ; ;4210;01;W; ; ; ;0;1;0;0;1;0;0;0;0", true,
     "10 characters in the plan list"},
    {"9980-4210-01", "Plan 12", false, "9980-4210-01", "PLAN 12", " ; ;4210;01;W; ; ; ;0;1;0;0;1;0;0;0;0",
     true, "12 characters"},
    {"13075411-4020-01", "Podkonto daleko", false, "13075411-4020-01", "PODKONTO DALEKO",
     "754;75411;4020;01;W; ; ; ;0;1;0;0;0;0;1;0;0", true, "sub-account away from its account"},
    {"999-75411-4210-01", "Zaangazowanie", false, "999-75411-4210-01", "ZAANGAZOWANIE",
     "541;5411-;210;01;W; ; ; ;0;1;0;0;1;0;0;0;0", true, "commitment list"},
    {"201'01", "Rozrachunki 'A'", false, "201 01", "ROZRACHUNKI  A ", " ; ; ; ;W; ; ; ;0;0;0;0;0;0;0;0;0",
     false, "in no list; apostrophes of FK texts become spaces"},
    {"77'1", "Apostrof", false, "77 1", "APOSTROF", " ; ; ; ;W; ; ; ;0;0;0;0;1;0;0;0;0", true,
     "the list test sees the account number as read"},
    {"13075411-405a", "Male a", false, "13075411-405a", "MALE A",
     "754;75411;405a; ;W; ; ; ;1;0;0;0;0;0;1;0;0", true,
     "the next record differs in letter case: not a sub-account"},
    {"13075411-405A", "Duze A", false, "13075411-405A", "DUZE A",
     "754;75411;405A; ;W; ; ; ;1;0;0;0;0;0;1;0;0", true,
     "the first record equal ignoring case is 405a, which it does not begin"},
    {"13075411-405A-01", "Podkonto A", false, "13075411-405A-01", "PODKONTO A",
     "754;75411;405A;01;W; ; ; ;0;1;0;0;0;0;1;0;0", true, "16 characters with a letter"},
    {"13075411-4060", "Przed usunietym", false, "13075411-4060", "PRZED USUNIETYM",
     "754;75411;4060; ;W; ; ; ;1;0;0;0;0;0;1;0;0", true, "the next record is deleted: no sub-accounts"},
    {"13075411-4060-01", "Usuniete", true, "", "", "", false, "deleted record"},
    {"011",
     "\x98rodki trwa\x92"
     "e",
     false, "011",
     "\x8CRODKI TRWA\xB3"
     "E",
     " ; ; ; ;W; ; ; ;0;0;0;0;0;0;0;0;0", false, "in no list"},
    {"13075411-4030", "Ostatni", false, "13075411-4030", "OSTATNI",
     "754;75411;4030; ;W; ; ; ;1;0;0;0;0;0;1;0;0", true, "the physically last record"},
};

// Records keep the vector's order. The sub-account cases depend on this, because they look at the
// physically next record.
void writeChartCases(const QString& path, const std::vector<ChartCase>& chart)
{
    std::vector<DbfRecordSpec> records;
    for (const ChartCase& c : chart)
        records.push_back({{c.account, c.name, "W"}, c.deleted});
    writeDbf(path, kChartFields, records);
}

// For the single record of SecondRunReplacesTheFiles this gives
// "13075411-4070;JEDYNE;85;754;...;0;2010-09-01;2100-12-31;Jan;\r\n"; the dates are fixed and the
// operator name is passed in already converted.
QByteArray expectedLine(const ChartCase& c, const QByteArray& operatorName)
{
    return c.writtenAccount + ';' + c.writtenName + ';' + kPart.toLatin1() + ';' + c.fields4to20 +
           ";2010-09-01;2100-12-31;" + operatorName + ";\r\n";
}

using Lines = std::vector<std::string>;

// The lines of the live records in ascending byte order of the account.
Lines expectedLines(bool mapKontOnly, const QByteArray& operatorName)
{
    // Deleted records are never written; with mapKontOnly the live records are further limited to
    // those flagged inMapKont.
    std::vector<ChartCase> live;
    for (const ChartCase& c : kChart) {
        if (!c.deleted && (c.inMapKont || !mapKontOnly))
            live.push_back(c);
    }
    // QByteArray comparison is bytewise, so "011" comes first and "13075411-405A" sorts before
    // "13075411-405a"; stable_sort keeps file order for equal accounts.
    std::stable_sort(live.begin(), live.end(),
                     [](const ChartCase& a, const ChartCase& b) { return a.account < b.account; });
    Lines lines;
    for (const ChartCase& c : live)
        lines.push_back(expectedLine(c, operatorName).toStdString());
    return lines;
}

// Each line keeps its "\r\n", so a missing terminator or an extra blank line makes the comparison
// fail. A trailing fragment without a terminator becomes a line of its own, and empty input gives
// no lines.
Lines linesOf(const QByteArray& bytes)
{
    Lines lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf("\r\n", start);
        end = end < 0 ? bytes.size() : end + 2;
        lines.push_back(bytes.mid(start, end - start).toStdString());
        start = end;
    }
    return lines;
}

// m_start receives the two map files; m_fk holds kpk.dbf. Each test gets fresh directories.
class AccountMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_start.isValid());
        ASSERT_TRUE(m_fk.isValid());
    }
    QString start() const { return m_start.path(); }
    QString fk() const { return m_fk.path(); }
    QString kpk() const { return m_fk.filePath(QStringLiteral("kpk.dbf")); }

    QTemporaryDir m_start;
    QTemporaryDir m_fk;
};

TEST_F(AccountMapTest, WritesEveryAccountOfTheChartAndTheListedOnesToMapKont)
{
    writeChartCases(kpk(), kChart);
    // Left over from an earlier run.
    writeFileBytes(mapKontPath(start()), "old line;\r\n");
    // If the run appended instead of replacing, "old line;" would remain and the whole-file
    // comparisons below would fail.
    writeFileBytes(mapKontAllPath(start()), "old line;\r\n");

    RecordingFeedback feedback;
    // Exactly one kChart case is deleted: 24 cases give 23 live records.
    const int liveRecords = int(kChart.size()) - 1;
    EXPECT_EQ(iFKGenKont(requestFor(start(), fk()), feedback), liveRecords);
    EXPECT_TRUE(feedback.messages.empty());

    const Lines all = linesOf(readFileBytes(mapKontAllPath(start())));
    const Lines listed = linesOf(readFileBytes(mapKontPath(start())));
    // Each case looked up by itself first, so that a wrong line names its case.
    const auto contains = [](const Lines& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    for (const ChartCase& c : kChart) {
        if (c.deleted)
            continue;
        const std::string line = expectedLine(c, kOperatorWritten).toStdString();
        EXPECT_TRUE(contains(all, line)) << c.why << "\n  expected: " << ::testing::PrintToString(line);
        EXPECT_EQ(contains(listed, line), c.inMapKont) << c.why;
    }
    // Whole-file equality also checks order and that no line is extra, which the per-case lookups
    // above do not.
    EXPECT_EQ(all, expectedLines(false, kOperatorWritten));
    EXPECT_EQ(listed, expectedLines(true, kOperatorWritten));

    // The bar: empty, then the record count as maximum, one step a record.
    ASSERT_EQ(feedback.progress.size(), size_t(liveRecords) + 2);
    EXPECT_EQ(feedback.progress[0].position, 0);
    // The maximum counts live records, not the physical 24, so the deleted record takes no step.
    EXPECT_EQ(feedback.progress[1].maximum, liveRecords);
    EXPECT_EQ(feedback.progress[1].position, 0);
    EXPECT_EQ(feedback.progress.back().maximum, liveRecords);
    EXPECT_EQ(feedback.progress.back().position, liveRecords);
}

TEST_F(AccountMapTest, NameAndAccountGoThroughTheStandardTypedTextsKeepTheirLetters)
{
    const QByteArray latinName = "\x86\x8F\xE4'x";  // ć Ć ń in code page 852, an apostrophe
    // A single record whose name mixes code-page-852 letters, an apostrophe and a lower-case x.
    writeChartCases(kpk(), {{"1300-75411-4010-01", latinName, false, "", "", "", true, ""}});
    for (const int standard : {kCharStandardNone, kCharStandardMazovia, kCharStandardLatin}) {
        AccountMapRequest request = requestFor(start(), fk());
        request.charStandard = standard;
        // Its apostrophes are expected as spaces and its letters as the same bytes under every
        // standard, so only the name depends on the standard.
        request.partNumber = QStringLiteral("Część 'A'");
        RecordingFeedback feedback;
        ASSERT_EQ(iFKGenKont(request, feedback), 1);
        const QByteArray line = readFileBytes(mapKontPath(start()));
        // The expected name is the stored bytes with x upper-cased, converted from the chosen
        // standard; the apostrophe in it is expected unchanged.
        const QByteArray name = convertFromCharStandard("\x86\x8F\xE4'X", standard);
        EXPECT_EQ(line.toStdString(), ("1300-75411-4010-01;" + name +
                                       ";Cz\xEA\x9C\xE6  A ;754;75411;4010;01;W; ; ; ;0;1;0;0;0;0;1;0;0;"
                                       "2010-09-01;2100-12-31;" +
                                       kOperatorWritten + ";\r\n")
                                          .toStdString())
            << "standard " << standard;
    }
}

TEST_F(AccountMapTest, SecondRunReplacesTheFiles)
{
    writeChartCases(kpk(), kChart);
    RecordingFeedback first;
    ASSERT_GT(iFKGenKont(requestFor(start(), fk()), first), 0);

    // Same paths, a one-record chart and another operator: any leftover from the first 23-line run
    // would show.
    writeChartCases(kpk(), {{"13075411-4070", "Jedyne", false, "", "", "", true, ""}});
    AccountMapRequest request = requestFor(start(), fk());
    request.operatorName = QStringLiteral("Jan");
    RecordingFeedback second;
    EXPECT_EQ(iFKGenKont(request, second), 1);
    // The record is 13 characters and nothing follows it, so field 12 is 1 (no sub-accounts);
    // "1307" in listWyd sets field 18.
    const std::string line =
        "13075411-4070;JEDYNE;85;754;75411;4070; ;W; ; ; ;1;0;0;0;0;0;1;0;0;2010-09-01;2100-12-31;Jan;\r\n";
    EXPECT_EQ(readFileBytes(mapKontPath(start())).toStdString(), line);
    EXPECT_EQ(readFileBytes(mapKontAllPath(start())).toStdString(), line);
}

TEST_F(AccountMapTest, EmptyChartGivesTwoEmptyFiles)
{
    // A chart with a header and no records, not a missing file; the old MapKont.csv content must
    // be truncated away.
    writeChartCases(kpk(), {});
    writeFileBytes(mapKontPath(start()), "old");
    RecordingFeedback feedback;
    EXPECT_EQ(iFKGenKont(requestFor(start(), fk()), feedback), 0);
    EXPECT_TRUE(feedback.messages.empty());
    for (const QString& path : {mapKontPath(start()), mapKontAllPath(start())}) {
        EXPECT_TRUE(QFile::exists(path));
        EXPECT_EQ(QFileInfo(path).size(), 0);
    }
}

// A map that cannot be written whole is an error, never a success with a
// file missing or cut.
TEST_F(AccountMapTest, MapFileThatCannotBeCreatedOrWrittenEndsTheRunWithTheReason)
{
    writeChartCases(kpk(), kChart);
    struct Case {
        const char* what;
        std::function<void()> make;
        std::function<void()> undo;
        QString errorStart;
    };
    // Saved so that the file-size case can restore the limit for the rest of the process.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const std::vector<Case> cases = {
        {"a directory stands as MapKont.csv",
         [&] {
             QFile::remove(mapKontPath(start()));
             ASSERT_TRUE(QDir(start()).mkdir("MapKont.csv"));
         },
         [&] { QDir(start()).rmdir("MapKont.csv"); },
         "Nie można utworzyć pliku " + QDir::toNativeSeparators(mapKontPath(start())) + ": "},
        {"a directory stands as MapKontAll.csv",
         [&] {
             QFile::remove(mapKontAllPath(start()));
             ASSERT_TRUE(QDir(start()).mkdir("MapKontAll.csv"));
         },
         [&] { QDir(start()).rmdir("MapKontAll.csv"); },
         "Nie można utworzyć pliku " + QDir::toNativeSeparators(mapKontAllPath(start())) + ": "},
        {"the disk takes 100 bytes of a file",
         [&] {
             // With a 100-byte limit, writing the chart's lines runs past the limit; the expected
             // error names MapKont.csv.
             rlimit small = limit;
             small.rlim_cur = 100;
             ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
         },
         [&] { ::setrlimit(RLIMIT_FSIZE, &limit); },
         "Błąd zapisu pliku " + QDir::toNativeSeparators(mapKontPath(start())) + ": "},
    };
    // By default, exceeding RLIMIT_FSIZE raises SIGXFSZ, which would end the test process;
    // ignored, the write fails with an error that iFKGenKont must report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        RecordingFeedback feedback;
        const int result = iFKGenKont(requestFor(start(), fk()), feedback);
        // Undone before any ASSERT, because a failing ASSERT returns from the test and would leave
        // the directory or the limit in place for the next case.
        c.undo();
        EXPECT_EQ(result, -1);
        ASSERT_EQ(feedback.messages.size(), 1u);
        // The prefix has two spaces after "Error"; the system's reason must follow the case's
        // text, which the next check requires to be non-empty.
        EXPECT_TRUE(feedback.messages[0].text.startsWith("Error  in iFKGenKont(...)\n\n" + c.errorStart))
            << feedback.messages[0].text.toStdString();
        EXPECT_GT(feedback.messages[0].text.size(), ("Error  in iFKGenKont(...)\n\n" + c.errorStart).size())
            << "the reason follows";
        EXPECT_EQ(feedback.messages[0].title, "Błąd");
    }
    std::signal(SIGXFSZ, oldHandler);
}

struct BrokenChart {
    const char* what;
    std::function<void(const QString& path)> make;
    // Expanded with QString::arg using the native form of the path, as the program reports it.
    QString errorStart;  // %1: the path of kpk.dbf
};

TEST_F(AccountMapTest, ErrorReadingTheChartEndsTheRunWithItsMessage)
{
    const std::vector<BrokenChart> cases = {
        {"missing", [](const QString&) {}, QStringLiteral("Nie znaleziono pliku %1.")},
        {"damaged",
         [](const QString& path) {
             writeChartCases(path, kChart);
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             ASSERT_TRUE(f.resize(f.size() / 2));
         },
         QStringLiteral("Plik %1 jest uszkodzony: nagłówek podaje ")},
        {"without NAZW_KONTA",
         [](const QString& path) {
             writeDbf(path, {{"SYM_KONTA", 'C', 30, 0}}, {{{"1300"}}});
         },
         QStringLiteral("Brak pola NAZW_KONTA w pliku %1.")},
        {"without SYM_KONTA",
         [](const QString& path) {
             writeDbf(path, {{"KONTO", 'C', 30, 0}}, {});
         },
         QStringLiteral("Brak pola SYM_KONTA w pliku %1.")},
    };
    for (const BrokenChart& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no chart, so the "missing" case really has none and the other
        // cases do not see the previous case's file.
        QFile::remove(kpk());
        c.make(kpk());
        // The error path must still empty both map files, so stale lines are planted first.
        writeFileBytes(mapKontPath(start()), "old line;\r\n");
        writeFileBytes(mapKontAllPath(start()), "old line;\r\n");

        RecordingFeedback feedback;
        EXPECT_EQ(iFKGenKont(requestFor(start(), fk()), feedback), -1);
        ASSERT_EQ(feedback.messages.size(), 1u);
        const RecordingFeedback::Message& m = feedback.messages[0];
        const QString expected = QStringLiteral("Error  in iFKGenKont(...)\n\n") +
                                 c.errorStart.arg(QDir::toNativeSeparators(kpk()));
        EXPECT_TRUE(m.text.startsWith(expected)) << m.text.toStdString();
        EXPECT_EQ(m.title, QStringLiteral("Błąd"));
        EXPECT_EQ(m.icon, MessageIcon::Error);
        // Recreated, closed, and nothing was written before the error.
        for (const QString& path : {mapKontPath(start()), mapKontAllPath(start())}) {
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::ReadWrite)) << path.toStdString();
            // Size 0 shows the planted line was discarded and nothing was written before the error
            // was found.
            EXPECT_EQ(f.size(), 0);
        }
    }
}

}  // namespace
