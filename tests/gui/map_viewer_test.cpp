#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

#include "DbfWriter.h"
#include "TestSupport.h"
#include "accountmap/AccountMap.h"
#include "shell/TfrmMapViewer.h"
#include "statement/TextConversion.h"

namespace {

// A map made by the generator itself from a small chart.
QString writeMap(const QTemporaryDir& start, const QTemporaryDir& fk)
{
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
    EXPECT_EQ(viewer.tblMapKont->model()->columnCount(), 23);
    EXPECT_TRUE(viewer.lblMapKont->text().startsWith(QStringLiteral("Nie można odczytać pliku ") + path))
        << viewer.lblMapKont->text().toStdString();
}

TEST(MapViewer, LineWithASemicolonInTheNameGetsAnExtraColumn)
{
    QTemporaryDir start;
    const QString path = start.filePath(QStringLiteral("MapKont.csv"));
    writeFileBytes(path, "1;A;B;" + QByteArray(" ;").repeated(21) + "\r\n" + "2;" +
                             QByteArray(" ;").repeated(22) + "\r\n");
    TfrmMapViewer viewer(path);
    const QAbstractItemModel* model = viewer.tblMapKont->model();
    EXPECT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->columnCount(), 24);
    EXPECT_EQ(model->headerData(23, Qt::Horizontal).toString(), QStringLiteral("Pole 24"));
    EXPECT_EQ(model->index(0, 2).data().toString(), QStringLiteral("B"));
}

}  // namespace
