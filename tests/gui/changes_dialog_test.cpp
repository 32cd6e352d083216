// The changes since delivery in the window: the table of TfrmChanges and
// the part of the feed's summary that tells them.
#include <QAbstractItemModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "shell/TfrmChanges.h"
#include "shell/TfrmFeedSummary.h"

namespace {

// Registered with the test framework while statics initialize, before any test runs; the pointer
// is kept only so the call is made, and every test in this file runs under that environment.
const auto* const kConfigHome = ::testing::AddGlobalTestEnvironment(new IsolatedConfigHome);

// Renders a table as one text for a single comparison: the header captions joined by '|' as the
// first line, then tableCells' rows, all joined by newlines, so a wrong caption or a wrong row
// fails the same check.
std::string cells(const QTableView* table)
{
    QStringList rows;
    const QAbstractItemModel* m = table->model();
    QStringList heads;
    for (int c = 0; c < m->columnCount(); ++c)
        heads << m->headerData(c, Qt::Horizontal).toString();
    rows << heads.join('|') << tableCells(table);
    return rows.join('\n').toStdString();
}

// Two months delivered, periods 6 and 9, and three changed accounts: one in period 6 and two in
// period 9, which are the counts the dialog reports per month. A column with no value on one side
// leaves that side empty, and the table shows it as a dash.
ChangesResult sample()
{
    ChangesResult r;
    r.year = 2010;
    r.delivered = {{QStringLiteral("1234567F10EF20101001100000000000"), 6, {"PBD", "STK"}},
                   {QStringLiteral("1234567F10EF20101101100000000000"), 9, {"STK"}}};
    r.changes = {
        {6,
         "STK",
         "1300-75411-4210",
         "zmienione",
         {{"OBROTY WN", "8786820.93", "650.00"}, {"SALDO KONTA", "604.00", "654.00"}}},
        {9,
         "STK",
         "1300-75411-4300",
         "nowe",
         {{"NAZWA KONTA", {}, "Zakup usług"}, {"OBROTY WN", {}, "5.00"}, {"SALDO KONTA", {}, "5.00"}}},
        {9,
         "STK",
         "1301-75411-0830",
         "usunięte",
         {{"NAZWA KONTA", "Wpływy", {}}, {"SALDO KONTA", "-9.00", {}}}},
    };
    return r;
}

// Amounts as a reader expects them (a no-break space between thousands, a
// decimal comma); names as they are.
const char* const kSampleTable =
    "Okres|Zestawienie|Konto|Zmiana|Kolumna|Wysłano|Teraz\n"
    "czerwiec|STK|1300-75411-4210|zmienione|OBROTY WN|8\u00a0786\u00a0820,93|650,00\n"
    "czerwiec|STK|1300-75411-4210|zmienione|SALDO KONTA|604,00|654,00\n"
    "wrzesień|STK|1300-75411-4300|nowe|NAZWA KONTA|—|Zakup usług\n"
    "wrzesień|STK|1300-75411-4300|nowe|SALDO KONTA|—|5,00\n"
    "wrzesień|STK|1301-75411-0830|usunięte|NAZWA KONTA|Wpływy|—\n"
    "wrzesień|STK|1301-75411-0830|usunięte|SALDO KONTA|-9,00|—";

TEST(ChangesDialogTest, TableHasARowPerChangedColumn)
{
    TfrmChanges dialog(sample());
    dialog.show();
    // Accounts are counted per month from the changes: period 6 has one and period 9 has two,
    // which gives the wording "1 konto" and "2 konta".
    EXPECT_EQ(dialog.lblZmiany->text(),
              QStringLiteral("Po wysyłce zmieniły się dane za: czerwiec (1 konto), wrzesień (2 konta)."));
    // isVisible is true only for a shown widget, which is why show() is called first.
    EXPECT_TRUE(dialog.tblZmiany->isVisible());
    EXPECT_EQ(cells(dialog.tblZmiany), kSampleTable);
    // A picture is saved only when TARVIN_SCREENSHOTS names a directory; when it is unset, only
    // the text is checked.
    const QString shot = qEnvironmentVariable("TARVIN_SCREENSHOTS");
    if (!shot.isEmpty())
        dialog.grab().save(shot + QStringLiteral("/changes-dialog.png"));
}

TEST(ChangesDialogTest, WordsWhenNothingChangedOrNothingWasDelivered)
{
    struct Case {
        ChangesResult result;
        QString label;
    };
    // Months that were delivered but did not change, against a year with no delivery at all; each
    // has its own sentence, and neither shows the table.
    ChangesResult unchanged = sample();
    unchanged.changes.clear();
    ChangesResult nothing;
    nothing.year = 2010;
    for (const Case& c :
         {Case{unchanged, "Dane wysłanych miesięcy roku 2010 nie zmieniły się od wysyłki."},
          Case{nothing, "Za rok 2010 nie wysłano jeszcze żadnych danych: nie ma czego porównać."}}) {
        TfrmChanges dialog(c.result);
        dialog.show();
        EXPECT_EQ(dialog.lblZmiany->text(), c.label);
        EXPECT_FALSE(dialog.tblZmiany->isVisible());
    }
}

TEST(ChangesDialogTest, FeedSummaryTellsTheChangesOrWhyNot)
{
    FeedSummary summary;
    summary.packageId = QStringLiteral("1234567F10EF20101201100000000000");
    {
        // Without an outcome, the viewer hides both the changes label and the table.
        TfrmFeedSummary viewer(summary);
        viewer.show();
        EXPECT_FALSE(viewer.lblZmiany->isVisible());
        EXPECT_FALSE(viewer.tblZmiany->isVisible());
    }
    {
        ChangesOutcome outcome;
        outcome.result = sample();
        // The outcome is passed by pointer and declared before the viewer, so it outlives the
        // viewer within this block.
        TfrmFeedSummary viewer(summary, nullptr, &outcome);
        viewer.show();
        EXPECT_EQ(viewer.lblZmiany->text(),
                  QStringLiteral("Po wysyłce zmieniły się dane za: czerwiec (1 konto), wrzesień (2 konta)."));
        EXPECT_EQ(cells(viewer.tblZmiany), kSampleTable);
        const QString shot = qEnvironmentVariable("TARVIN_SCREENSHOTS");
        if (!shot.isEmpty())
            viewer.grab().save(shot + QStringLiteral("/feed-summary-changes.png"));
    }
    {
        ChangesOutcome outcome;
        outcome.error = QStringLiteral("Nie można otworzyć pliku kso.dbf.");
        // An error takes the place of the comparison: its text follows a fixed sentence in the
        // label, and the table stays hidden.
        TfrmFeedSummary viewer(summary, nullptr, &outcome);
        viewer.show();
        EXPECT_EQ(viewer.lblZmiany->text(),
                  QStringLiteral("Nie można ustalić, czy dane miesięcy wysłanych wcześniej zmieniły się od "
                                 "wysyłki: Nie można otworzyć pliku kso.dbf."));
        EXPECT_FALSE(viewer.tblZmiany->isVisible());
    }
}

}  // namespace
