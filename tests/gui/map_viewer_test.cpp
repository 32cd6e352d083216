/*
 * Checks TfrmMapViewer, a modal viewer that shows a semicolon-separated file both as a read-only
 * table on its first tab and as plain text on its second. One test builds a real map by writing a
 * small kpk.dbf and running iFKGenKont over it, then compares every column of the first row.
 * Others open a path with no file, a hand-written file whose first line has an extra field, and a
 * statement made in memory by StatementWriter and passed as bytes. In the statement, the five
 * amount columns are regrouped for reading and right-aligned while the text tab keeps the written
 * form.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QBuffer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

#include "DbfWriter.h"
#include "TestSupport.h"
#include "accountmap/AccountMap.h"
#include "shell/TfrmMapViewer.h"
#include "statement/StatementWriter.h"
#include "statement/TextConversion.h"

namespace {

// A map made by the generator itself from a small chart.
QString writeMap(const QTemporaryDir& start, const QTemporaryDir& fk)
{
    // Of the three accounts, 201 is in neither the expense list "1300," nor the income list
    // "1301,", so only two of them reach the map.
    writeDbf(fk.filePath(QStringLiteral("kpk.dbf")), {{"SYM_KONTA", 'C', 30, 0}, {"NAZW_KONTA", 'C', 40, 0}},
             {
                 {{"1300-75411-4210-01", "Zakup materia\x92\xA2w"}},  // Mazovia ł, ó
                 {{"201", "Rozrachunki"}},
                 {{"1301-75411-0690", "Wp\x92ywy"}},
             });
    AccountMapRequest request;
    request.startDir = start.path();
    request.fkDirectory = fk.path();
    request.charStandard = kCharStandardMazovia;
    request.listWyd = QStringLiteral("1300,");
    request.listDoch = QStringLiteral("1301,");
    request.operatorName = QStringLiteral("Łucja");
    request.partNumber = QStringLiteral("85");
    RecordingFeedback feedback;
    // The generator must return 3 for these three records, even though the map gets two rows.
    EXPECT_EQ(iFKGenKont(request, feedback), 3);
    return mapKontPath(start.path());
}

TEST(MapViewer, ShowsTheListedAccountsAsATableAndTheFileAsText)
{
    QTemporaryDir start;
    QTemporaryDir fk;
    const QString path = writeMap(start, fk);

    TfrmMapViewer viewer(path);
    EXPECT_TRUE(viewer.isModal());
    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("MapKont.csv - ") + path);

    const QAbstractItemModel* model = viewer.tblMapKont->model();
    ASSERT_EQ(model->rowCount(), 2);  // 201 is in no list
    ASSERT_EQ(model->columnCount(), 23);
    EXPECT_EQ(viewer.tblMapKont->editTriggers(), QAbstractItemView::NoEditTriggers);
    QStringList headings;
    for (int c = 0; c < model->columnCount(); ++c)
        headings << model->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headings, TfrmMapViewer::columnTitles());
    EXPECT_EQ(headings.first(), QStringLiteral("Konto"));
    EXPECT_EQ(headings.last(), QStringLiteral("Operator"));

    const auto cell = [model](int row, int column) { return model->index(row, column).data().toString(); };
    // Account 1300-75411-4210-01 is split into its parts, 75411 also giving 754 from its first
    // three digits; the W in column 8 marks the expense account (the income row below has D), and
    // the dates run from 2010-09-01 to 2100-12-31.
    const QStringList first = {
        QStringLiteral("1300-75411-4210-01"),
        QStringLiteral("ZAKUP MATERIAłóW"),
        QStringLiteral("85"),
        QStringLiteral("754"),
        QStringLiteral("75411"),
        QStringLiteral("4210"),
        QStringLiteral("01"),
        QStringLiteral("W"),
        QStringLiteral(" "),
        QStringLiteral(" "),
        QStringLiteral(" "),
        QStringLiteral("0"),
        QStringLiteral("1"),
        QStringLiteral("0"),
        QStringLiteral("0"),
        QStringLiteral("0"),
        QStringLiteral("0"),
        QStringLiteral("1"),
        QStringLiteral("0"),
        QStringLiteral("0"),
        QStringLiteral("2010-09-01"),
        QStringLiteral("2100-12-31"),
        QStringLiteral("Łucja"),
    };
    for (int c = 0; c < 23; ++c)
        EXPECT_EQ(cell(0, c), first[c]) << "column " << c + 1;
    EXPECT_EQ(cell(1, 0), QStringLiteral("1301-75411-0690"));
    EXPECT_EQ(cell(1, 1), QStringLiteral("WPłYWY"));
    EXPECT_EQ(cell(1, 7), QStringLiteral("D"));

    ASSERT_EQ(viewer.tabMapKont->count(), 2);
    EXPECT_EQ(viewer.tabMapKont->widget(0), viewer.tblMapKont);
    EXPECT_EQ(viewer.tabMapKont->widget(1), viewer.memMapKont);
    EXPECT_TRUE(viewer.memMapKont->isReadOnly());
    const QString text = viewer.memMapKont->toPlainText();
    // Two rows give exactly two line feeds in the text tab.
    EXPECT_EQ(text.count(QLatin1Char('\n')), 2);
    EXPECT_TRUE(text.startsWith(QStringLiteral("1300-75411-4210-01;ZAKUP MATERIAłóW;85;754;")));
    EXPECT_TRUE(text.contains(QStringLiteral("2100-12-31;Łucja;\n1301-75411-0690;WPłYWY;")));
}

TEST(MapViewer, FileThatCannotBeReadGivesAnEmptyTableAndSaysSo)
{
    QTemporaryDir start;
    const QString path = start.filePath(QStringLiteral("MapKont.csv"));
    TfrmMapViewer viewer(path);
    EXPECT_EQ(viewer.tblMapKont->model()->rowCount(), 0);
    // The table keeps all 23 headings even with no rows, and the label reports the path that could
    // not be read.
    EXPECT_EQ(viewer.tblMapKont->model()->columnCount(), 23);
    EXPECT_TRUE(viewer.lblMapKont->text().startsWith(QStringLiteral("Nie można odczytać pliku ") + path))
        << viewer.lblMapKont->text().toStdString();
}

TEST(MapViewer, LineWithASemicolonInTheNameGetsAnExtraColumn)
{
    QTemporaryDir start;
    const QString path = start.filePath(QStringLiteral("MapKont.csv"));
    // The first line holds 24 fields (1, A, B and 21 blanks) and the second holds 23 (2 and 22
    // blanks); the model widens to 24 columns and names the extra one "Pole 24".
    writeFileBytes(path, "1;A;B;" + QByteArray(" ;").repeated(21) + "\r\n" + "2;" +
                             QByteArray(" ;").repeated(22) + "\r\n");
    TfrmMapViewer viewer(path);
    const QAbstractItemModel* model = viewer.tblMapKont->model();
    EXPECT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->columnCount(), 24);
    EXPECT_EQ(model->headerData(23, Qt::Horizontal).toString(), QStringLiteral("Pole 24"));
    EXPECT_EQ(model->index(0, 2).data().toString(), QStringLiteral("B"));
}

// A statement as the feed writes it: the amount columns read "8 786 820,93"
// and stand to the right; every other column, and the file's text on the
// second page, stay as written.
TEST(MapViewer, StatementAmountsAreShownForReading)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    StatementWriter writer(out, QStringLiteral("STK"), QStringLiteral("2010"), QStringLiteral("85"), 7);
    writer.writeHeader();
    writer.writeStatementRow({
        "1300-75411-4210",
        "1300-75411-4210",
        "Zakup materia\xb3\xf3w",
        Amount::fromDecimalText("8786820.93"),
        Amount::fromDecimalText("1234.5"),
        Amount::fromDecimalText("8786820.93"),
        Amount::fromDecimalText("9000000"),
    });
    // The bytes are handed over directly, and the file name given with them is used for the title.
    TfrmMapViewer viewer(QStringLiteral("EFSTK2010-07-01.csv"), out.data(), nullptr);
    const QAbstractItemModel* model = viewer.tblMapKont->model();
    ASSERT_EQ(model->rowCount(), 1);
    QStringList headings, row;
    for (int c = 0; c < model->columnCount(); ++c) {
        headings << model->headerData(c, Qt::Horizontal).toString();
        row << model->index(0, c).data().toString();
    }
    EXPECT_EQ(headings.mid(8, 5),
              (QStringList{"OBROTY WN", "OBROTY MA", "SALDO WN", "SALDO MA", "SALDO KONTA"}));
    EXPECT_EQ(row.mid(0, 2), (QStringList{"1300-75411-4210", "Zakup materiałów"}));
    // The balance -213 179,07 is 8 786 820,93 minus 9 000 000,00; 1234.5 gains a second decimal,
    // and the last two columns, 2010 and 7, come from the writer's arguments.
    EXPECT_EQ(row.mid(8),
              (QStringList{QStringLiteral("8\u00a0786\u00a0820,93"), QStringLiteral("1\u00a0234,50"),
                           QStringLiteral("8\u00a0786\u00a0820,93"), QStringLiteral("9\u00a0000\u00a0000,00"),
                           QStringLiteral("-213\u00a0179,07"), "2010", "7"}));
    for (int c = 0; c < model->columnCount(); ++c) {
        const bool amount = c >= 8 && c <= 12;
        // Only columns 8 to 12, the amounts, are right-aligned; every other column stays
        // left-aligned.
        EXPECT_EQ(model->index(0, c).data(Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask,
                  amount ? int(Qt::AlignRight) : int(Qt::AlignLeft))
            << headings[c].toStdString();
    }
    // The text tab keeps the written form: dot decimals, no grouping and a bar between fields.
    EXPECT_TRUE(viewer.memMapKont->toPlainText().contains(
        QStringLiteral("|8786820.93|1234.50|8786820.93|9000000.00|-213179.07|2010|7")))
        << viewer.memMapKont->toPlainText().toStdString();
}

}  // namespace
