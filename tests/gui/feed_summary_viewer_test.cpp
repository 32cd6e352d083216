// The feed's summary in the window: the viewer's tables, and the
// "Podsumowanie" button of the success message that opens it.
#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>

#include "DbfWriter.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "platform/Clock.h"
#include "shell/AmountText.h"
#include "shell/ArchiwumPage.h"
#include "shell/MessageBox.h"
#include "shell/TfrmFeedSummary.h"
#include "shell/TfrmKVR.h"

// Defined outside the anonymous namespace, in QString's global namespace, so the test framework's
// printer finds it by argument lookup and failure messages show QString values as quoted text.
void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

const auto* const kConfigHome = ::testing::AddGlobalTestEnvironment(new IsolatedConfigHome);

Amount amount(const char* text)
{
    return Amount::fromDecimalText(text);
}

// One statement and two accounts left out. records and totals are set by hand to match the
// accounts: 3 + 1 records, and totals summed column by column, for example 5.004 + 0.01 = 5.014,
// shown as 5,01, while the first account's 5.004 alone is shown as 5,00.
FeedSummary sample()
{
    FeedSummary s;
    s.packageId = QStringLiteral("1234567F10EF20100816090507000000");
    s.statements.push_back({"PBD", "EFPBD2010-01-01.csv", 26, amount("1234.5"), amount("0"), amount("-3.333"),
                            amount("7"), amount("-10.333")});
    LeftOutSummary left;
    left.accounts.push_back({QStringLiteral("201-01"),
                             QStringLiteral("Rozrachunki z dostawcami"),
                             3,
                             {amount("5"), amount("-1.5"), amount("5.004"), amount("-1.4")}});
    left.accounts.push_back(
        {QStringLiteral("777-3"), QString(), 1, {amount("0"), amount("0"), amount("0.01"), amount("0")}});
    left.records = 4;
    left.totals = left.accounts[0].amounts;
    left.totals += left.accounts[1].amounts;
    s.leftOut = left;
    return s;
}

TEST(FeedSummaryViewer, ShowsTheStatementsAndTheAccountsLeftOut)
{
    TfrmFeedSummary viewer(sample());
    viewer.show();
    EXPECT_EQ(viewer.windowTitle(),
              QStringLiteral("Podsumowanie zasilenia 1234567F10EF20100816090507000000"));
    // Amounts are rounded to two places for reading: 1234.5 becomes 1 234,50 with a no-break
    // space, -3.333 becomes -3,33, and -10.333 becomes -10,33.
    EXPECT_EQ(tableCells(viewer.tblZestawienia),
              QStringList{"PBD|EFPBD2010-01-01.csv|26|1\u00a0234,50|0,00|-3,33|7,00|-10,33"});
    EXPECT_TRUE(viewer.tblPominiete->isVisible());
    EXPECT_EQ(viewer.lblPominiete->text(),
              QStringLiteral("Rekordy sald, których nie zawiera żadne zestawienie: 4 z 2 kont."));
    // The last row, Razem, carries the hand-set record count 4 and the summed totals, with an
    // empty name cell; an account with no name also keeps its cell empty.
    EXPECT_EQ(tableCells(viewer.tblPominiete),
              (QStringList{"201-01|Rozrachunki z dostawcami|3|5,00|-1,50|5,00|-1,40",
                           "777-3||1|0,00|0,00|0,01|0,00", "Razem||4|5,00|-1,50|5,01|-1,40"}));
    EXPECT_EQ(viewer.tblPominiete->model()->headerData(0, Qt::Horizontal).toString(),
              QStringLiteral("Konto"));
    // Amount cells are right-aligned and vertically centred, checked on the first amount column of
    // the first row.
    EXPECT_EQ(viewer.tblPominiete->model()->index(0, 3).data(Qt::TextAlignmentRole).toInt(),
              int(Qt::AlignRight | Qt::AlignVCenter));
}

TEST(FeedSummaryViewer, SaysWhenNothingWasLeftOutOrWhenItCannotTell)
{
    // leftOut is optional. An empty summary means nothing was left out, while reset() with
    // leftOutProblem set means it could not be told. Both cases hide the table and differ only in
    // the label.
    FeedSummary none = sample();
    none.leftOut = LeftOutSummary();
    TfrmFeedSummary viewer(none);
    viewer.show();
    EXPECT_FALSE(viewer.tblPominiete->isVisible());
    EXPECT_TRUE(viewer.lblPominiete->text().startsWith(QStringLiteral("Nic nie pominięto")));

    FeedSummary unknown = sample();
    unknown.leftOut.reset();
    unknown.leftOutProblem = QStringLiteral("Niepoprawna liczba w polu WN01");
    TfrmFeedSummary second(unknown);
    second.show();
    EXPECT_FALSE(second.tblPominiete->isVisible());
    EXPECT_TRUE(second.lblPominiete->text().contains(unknown.leftOutProblem));
}

// A unit's real totals run to twelve digits: the viewer widens for them,
// and both statements stay in view, neither hidden under a scroll bar.
TEST(FeedSummaryViewer, TwelveDigitTotalsLeaveBothStatementsInView)
{
    FeedSummary big = sample();
    big.statements.clear();
    for (const char* kind : {"PBD", "STK"})
        big.statements.push_back({kind, QStringLiteral("EF%1 2026-11-01.csv").arg(QLatin1String(kind)), 20000,
                                  amount("189280697253.73"), amount("189306725291.81"),
                                  amount("206493209396.30"), amount("206506204702.25"),
                                  amount("-12995305.95")});
    TfrmFeedSummary viewer(big);
    viewer.show();
    // Lets pending layout and resize events run, so the cells are measured where the shown window
    // finally places them.
    QCoreApplication::processEvents();
    QTableView* table = viewer.tblZestawienia;
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < table->model()->columnCount(); ++c) {
            // Every cell of both rows must lie wholly inside the viewport; a cell clipped at an
            // edge fails with its row and column named.
            const QRect cell = table->visualRect(table->model()->index(r, c));
            EXPECT_TRUE(table->viewport()->rect().contains(cell)) << "row " << r << " column " << c;
        }
    }
    EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
}

// A window over the small DOS-edition FK data, on 2010-08-16, ready to
// feed August with both statements.
class FeedSummaryWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The start directory is created before any test builds a window on it; an ASSERT in SetUp
        // stops the test if this fails. The FK data is written into fk.
        ASSERT_TRUE(QDir().mkpath(start));
        writeSmallDosFk(fk);
    }
    // False when the window could not be shown.
    bool readyToFeed(TfrmKVR& w)
    {
        // Settings come first, pointing at dir, and the window must be shown before its controls
        // are set; the period, the date and the two statement checkboxes are chosen after that.
        fillCheckedSettings(w, dir);
        if (!showActive(w))
            return false;
        control<QComboBox>(w, "cmbOkresFK")->setCurrentIndex(7);
        control<QDateEdit>(w, "dtpFK")->setDate(QDate(2010, 8, 16));
        control<QCheckBox>(w, "chbPBD")->setChecked(true);
        control<QCheckBox>(w, "chbSTK")->setChecked(true);
        return true;
    }

    // Declared before start and fk, so it is constructed first and their paths can be built from
    // it; the directory is removed together with the fixture.
    QTemporaryDir dir;
    const QString start = dir.filePath(QStringLiteral("start"));
    const QString fk = dir.filePath(QStringLiteral("fk"));
    // A fixed clock passed to each window, so the feed's time does not depend on when the test
    // runs.
    FixedClock clock{QDateTime(QDate(2010, 8, 16), QTime(9, 5, 7))};
};

// The window's feed: the success message keeps its text and offers
// "Podsumowanie", which opens the viewer of this feed.
TEST_F(FeedSummaryWindow, TheSuccessMessageOpensTheSummary)
{
    TfrmKVR w(clock, start);
    ASSERT_TRUE(readyToFeed(w));
    ASSERT_FALSE(w.sendingEnabled());

    // For 201-01 the listed values add up to the expected cells: 300.25 + … + 306.25 = 2122.75,
    // 312.25 + … + 318.25 = 2206.75, and 2122.75 + 300.50 = 2423.25.
    QStringList statements, leftOut;
    QString title;
    // The callback copies what it needs into locals captured by reference, so the checks can run
    // after the call returns.
    const std::vector<MessageBox::Shown> shown = feedAndOpenSummary(w, [&](TfrmFeedSummary& viewer) {
        title = viewer.windowTitle();
        statements = tableCells(viewer.tblZestawienia);
        leftOut = tableCells(viewer.tblPominiete);
    });

    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, QStringLiteral("Sukces."));
    EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("Wygenerowano zestaw plików w ")));
    EXPECT_EQ(shown[0].action, QStringLiteral("Podsumowanie"));
    // The package id is the last space-separated word of the success text, and the viewer's title
    // must end with that same id.
    const QString id = shown[0].text.section(QLatin1Char(' '), -1);
    EXPECT_EQ(title, QStringLiteral("Podsumowanie zasilenia ") + id);
    ASSERT_EQ(statements.size(), 2);
    // Each statement row starts with its kind, its file name and 3 records; the amounts after
    // these are not compared here.
    EXPECT_TRUE(statements[0].startsWith(QStringLiteral("PBD|EFPBD2010-01-01.csv|3|")))
        << statements[0].toStdString();
    EXPECT_TRUE(statements[1].startsWith(QStringLiteral("STK|EFSTK2010-07-01.csv|3|")))
        << statements[1].toStdString();
    // 201-01 is in no list: BO_WN 300.50, WN01..07 = 300.25..306.25, MA01..07 = 312.25..318.25.
    EXPECT_EQ(leftOut,
              (QStringList{"201-01|Rozrachunki|1|2\u00a0122,75|2\u00a0206,75|2\u00a0423,25|2\u00a0206,75",
                           "Razem||1|2\u00a0122,75|2\u00a0206,75|2\u00a0423,25|2\u00a0206,75"}));
}

// Amounts for reading: grouped by threes with a no-break space, a decimal
// comma, rounded as the files round them; any other text stays as it is.
TEST(AmountForReading, GroupsThousandsAndUsesTheDecimalComma)
{
    // Each amount paired with its reading form: -0.001 rounds to 0,00 with no minus sign, 999.999
    // rounds up into a new group of thousands, and -12345678901234.005 rounds its half away from
    // zero to ,01.
    const struct {
        const char* amount;
        const char* shown;
    } amounts[] = {
        {"0", "0,00"},
        {"-0.001", "0,00"},
        {"12", "12,00"},
        {"999.999", "1\u00a0000,00"},
        {"-1234.5", "-1\u00a0234,50"},
        {"100000", "100\u00a0000,00"},
        {"8786820.93", "8\u00a0786\u00a0820,93"},
        {"-12345678901234.005", "-12\u00a0345\u00a0678\u00a0901\u00a0234,01"},
    };
    for (const auto& c : amounts)
        EXPECT_EQ(amountForReading(amount(c.amount)), QString::fromUtf8(c.shown)) << c.amount;
    // None of these texts is rewritten, whether it has one or three decimals, a leading dot, a
    // comma, spaces, a word or a doubled minus; the next line shows a two-decimal text being
    // grouped.
    for (const char* text : {"", "Zakup", "1.5", "12.345", "-.50", "1,00", "1 234.50", "NULL", "--1.00"})
        EXPECT_EQ(amountTextForReading(QString::fromUtf8(text)), QString::fromUtf8(text)) << text;
    EXPECT_EQ(amountTextForReading(QStringLiteral("-213179.07")), QStringLiteral("-213\u00a0179,07"));
}

// The Archiwum page's "Podsumowanie" of a package: the statements read from
// its archive, as the feed's own summary gave them; what the feed left out
// while this window that made the package is open, and afterwards the words
// that it was not recorded.
TEST_F(FeedSummaryWindow, ArchiwumShowsThePackageSummaryWithTheLeftOutPartWhileItIsKnown)
{
    // Opens the summary from the page and reads it.
    const auto summaryOnArchiwum = [](TfrmKVR& w, const QString& id) {
        // The Archiwum node is made current so that its page is the one shown before a package is
        // picked.
        control<QTreeWidget>(w, "treeKVR")->setCurrentItem(node(w, QStringLiteral("Archiwum")));
        auto* page = control<ArchiwumPage>(w, "tbsArchiwum");
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a lambda that returns a value;
        // a failed pick is still reported.
        EXPECT_TRUE(page->selectPackage(id));
        return openPackageSummary(*page);
    };

    QString id;
    QStringList fedStatements, fedLeftOut;
    {
        // This window is destroyed at the end of its block, so the window below is a separate one
        // built over the same start directory.
        TfrmKVR w(clock, start);
        ASSERT_TRUE(readyToFeed(w));
        const std::vector<MessageBox::Shown> shown = feedAndOpenSummary(w, [&](TfrmFeedSummary& viewer) {
            fedStatements = tableCells(viewer.tblZestawienia);
            fedLeftOut = tableCells(viewer.tblPominiete);
        });
        ASSERT_EQ(shown.size(), 1u);
        ASSERT_EQ(shown[0].title, QStringLiteral("Sukces."));
        id = shown[0].text.section(QLatin1Char(' '), -1);
        ASSERT_EQ(fedStatements.size(), 2);
        ASSERT_EQ(fedLeftOut.size(), 2);

        const PackageSummarySeen seen = summaryOnArchiwum(w, id);
        EXPECT_EQ(seen.title, QStringLiteral("Podsumowanie zestawu ") + id);
        // The statements label names the archive by its native path, start/id.zip.
        EXPECT_TRUE(seen.statementsLabel.contains(QDir::toNativeSeparators(start + "/" + id + ".zip")))
            << seen.statementsLabel.toStdString();
        EXPECT_EQ(seen.statements, fedStatements);
        EXPECT_TRUE(seen.leftOutShown);
        EXPECT_EQ(seen.leftOut, fedLeftOut);
    }

    // Another run of the program: the archive alone is left to read.
    TfrmKVR again(clock, start);
    // No feed happens in this window: it is only shown, and the summary comes from the archive
    // made by the first window.
    ASSERT_TRUE(showActive(again));
    const PackageSummarySeen seen = summaryOnArchiwum(again, id);
    EXPECT_EQ(seen.statements, fedStatements);
    EXPECT_FALSE(seen.leftOutShown);
    EXPECT_EQ(seen.leftOutLabel,
              QStringLiteral("Część pominięta (rekordy sald, których nie zawiera żadne "
                             "zestawienie) nie została zapisana przy tworzeniu tego zestawu."));
}

}  // namespace
