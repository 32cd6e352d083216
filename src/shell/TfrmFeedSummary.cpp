/*
 * Builds a modal summary of a feed or of an archived package: a table of statement totals, a table
 * of balance records left out of every statement, and what changed in months delivered earlier.
 * Both constructors set the title and then call addStatements, addLeftOut and addChanges in that
 * order. addStatements creates m_layout, which the other two use. addChanges adds the close row
 * and sizes the window from tblZestawienia. m_stretch, cleared by addLeftOut when its table has
 * rows, decides whether addChanges adds a filler stretch.
 */
#include "shell/TfrmFeedSummary.h"

#include <QAbstractTableModel>
#include <QDialogButtonBox>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "shell/AmountText.h"
#include "shell/CloseButtonRow.h"
#include "shell/ShellIcon.h"
#include "shell/TfrmChanges.h"

namespace {

// Rows of texts under headings; the columns from `firstAmount` on hold
// amounts and counts and stand to the right. A last row of totals, when
// there is one, is shown in bold.
class TextTableModel : public QAbstractTableModel {
public:
    // firstNumber is the first column shown right-aligned. When totalsRow is true, the last row is
    // drawn in bold.
    TextTableModel(QStringList headings, std::vector<QStringList> rows, int firstNumber, bool totalsRow,
                   QObject* parent)
        : QAbstractTableModel(parent),
          m_headings(std::move(headings)),
          m_rows(std::move(rows)),
          m_firstNumber(firstNumber),
          m_totalsRow(totalsRow)
    {
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_headings.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
            return {};
        switch (role) {
            case Qt::DisplayRole:
            case Qt::ToolTipRole:
                // A row with fewer cells than headings shows the missing cells empty, since
                // QStringList::value gives an empty string past its end.
                return m_rows[size_t(index.row())].value(index.column());
            case Qt::TextAlignmentRole:
                return index.column() >= m_firstNumber ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                                       : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
            case Qt::FontRole:
                if (m_totalsRow && index.row() == rowCount() - 1) {
                    QFont font;
                    font.setBold(true);
                    return font;
                }
                return {};
            default:
                return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // QStringList::value gives an empty heading for a section outside the list.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return m_headings.value(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

private:
    QStringList m_headings;
    std::vector<QStringList> m_rows;
    int m_firstNumber;
    bool m_totalsRow;
};

// Unlike the changes table, the last column stretches here to fill the width.
QTableView* makeTable(const char* name, QAbstractTableModel* model, QWidget* parent)
{
    auto* table = new QTableView(parent);
    table->setObjectName(QString::fromLatin1(name));
    table->setModel(model);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->setVisible(false);
    // Rows as high as a line of text, so that more accounts are seen at once.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

// The order is turnover debit, turnover credit, balance debit, balance credit, which matches
// headings 3–6 of both tables.
QStringList amountsOf(const LeftOutAmounts& a)
{
    return {amountForReading(a.turnoverDebit), amountForReading(a.turnoverCredit),
            amountForReading(a.balanceDebit), amountForReading(a.balanceCredit)};
}

// Eight cells: kind, file, row count, the four amounts and column 13, which matches the statements
// table's headings.
QStringList statementRow(const StatementSummary& s)
{
    return QStringList{s.kind, s.file, QString::number(s.rows)} +
           amountsOf({s.turnoverDebit, s.turnoverCredit, s.balanceDebit, s.balanceCredit}) +
           QStringList{amountForReading(s.column13)};
}

}  // namespace

TfrmFeedSummary::TfrmFeedSummary(const FeedSummary& summary, QWidget* parent, const ChangesOutcome* changes)
    : QDialog(parent)
{
    setWindowTitle(summary.packageId.isEmpty()
                       ? QStringLiteral("Podsumowanie zasilenia")
                       : QStringLiteral("Podsumowanie zasilenia ") + summary.packageId);
    std::vector<QStringList> rows;
    for (const StatementSummary& s : summary.statements)
        rows.push_back(statementRow(s));
    addStatements(std::move(rows),
                  QStringLiteral("Zestawienia (sumy kolumn tak, jak zapisano je w plikach):"));
    addLeftOut(&summary, QString());
    // A null `changes` hides the changes line, and the table stays hidden.
    addChanges(changes);
}

TfrmFeedSummary::TfrmFeedSummary(const ArchivedSummary& archived, const FeedSummary* made, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Podsumowanie zestawu ") + archived.id);
    std::vector<QStringList> rows;
    QStringList problems;
    for (const ArchivedStatement& s : archived.statements) {
        // A statement that could not be summed gets only its first three cells, leaving the amount
        // cells blank. Its problem is listed under the heading instead.
        if (s.problem.isEmpty()) {
            rows.push_back(statementRow(s.totals));
            continue;
        }
        rows.push_back(QStringList{s.totals.kind, s.totals.file, QString::number(s.totals.rows)});
        problems
            << QStringLiteral("Kolumn zestawienia %1 nie można zsumować: %2.").arg(s.totals.file, s.problem);
    }
    QString heading =
        QStringLiteral("Zestawienia w archiwum %1 (sumy kolumn tak, jak zapisano je w plikach):")
            .arg(QDir::toNativeSeparators(archived.zipPath));
    for (const QString& problem : problems)
        heading += QLatin1Char('\n') + problem;
    addStatements(std::move(rows), heading);

    // The left-out records are shown only when the feed's own summary exists and covers the same
    // statements. Otherwise the text explains whether it is missing or does not match.
    if (made && sameStatements(archived, *made)) {
        addLeftOut(made, QString());
    } else {
        addLeftOut(
            nullptr,
            made ? QStringLiteral("Zestawienia w archiwum różnią się od tych, które zapisało zasilenie "
                                  "tego zestawu, więc jego część pominięta nie jest tu pokazana.")
                 : QStringLiteral("Część pominięta (rekordy sald, których nie zawiera żadne zestawienie) "
                                  "nie została zapisana przy tworzeniu tego zestawu."));
    }
    // Archived packages show no comparison, but addChanges still adds the close row and sets the
    // window size.
    addChanges(nullptr);
}

void TfrmFeedSummary::addStatements(std::vector<QStringList> rows, const QString& heading)
{
    // Window setup happens here because both constructors go through this first.
    setObjectName(QStringLiteral("TfrmFeedSummary"));
    setWindowIcon(tarvinIcon());
    setModal(true);
    m_layout = new QVBoxLayout(this);

    lblZestawienia = new QLabel(heading, this);
    lblZestawienia->setObjectName(QStringLiteral("lblZestawienia"));
    lblZestawienia->setWordWrap(true);
    lblZestawienia->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_layout->addWidget(lblZestawienia);

    // firstNumber 2 right-aligns the row count together with the amounts.
    auto* statements = new TextTableModel(
        {QStringLiteral("Zestawienie"), QStringLiteral("Plik"), QStringLiteral("Wierszy"),
         QStringLiteral("Obroty Wn"), QStringLiteral("Obroty Ma"), QStringLiteral("Saldo Wn"),
         QStringLiteral("Saldo Ma"), QStringLiteral("Kwota planu / saldo konta")},
        std::move(rows), 2, false, this);
    tblZestawienia = makeTable("tblZestawienia", statements, this);
    // High enough for its rows (two at most) and no more.
    tblZestawienia->setFixedHeight(tblZestawienia->horizontalHeader()->sizeHint().height() +
                                   std::max(statements->rowCount(), 1) *
                                       tblZestawienia->verticalHeader()->defaultSectionSize() +
                                   2 * tblZestawienia->frameWidth());
    m_layout->addWidget(tblZestawienia);
}

void TfrmFeedSummary::addLeftOut(const FeedSummary* made, const QString& unknown)
{
    lblPominiete = new QLabel(this);
    lblPominiete->setObjectName(QStringLiteral("lblPominiete"));
    lblPominiete->setWordWrap(true);
    m_layout->addWidget(lblPominiete);

    std::vector<QStringList> leftOutRows;
    // No summary shows the caller's text; no left-out data shows why it is missing; zero records
    // says nothing was left out. Otherwise there is one row per account, plus a "Razem" totals row
    // that the model draws in bold.
    if (!made) {
        lblPominiete->setText(unknown);
    } else if (!made->leftOut) {
        lblPominiete->setText(
            QStringLiteral("Nie można ustalić, które rekordy sald pominięto: %1.").arg(made->leftOutProblem));
    } else if (made->leftOut->records == 0) {
        lblPominiete->setText(
            QStringLiteral("Nic nie pominięto: każdy rekord sald z kwotą za ten okres trafił do zestawień."));
    } else {
        const LeftOutSummary& left = *made->leftOut;
        lblPominiete->setText(
            QStringLiteral("Rekordy sald, których nie zawiera żadne zestawienie: %1 z %2 kont.")
                .arg(left.records)
                .arg(left.accounts.size()));
        for (const LeftOutAccount& a : left.accounts)
            leftOutRows.push_back(QStringList{a.account, a.name, QString::number(a.records)} +
                                  amountsOf(a.amounts));
        leftOutRows.push_back(QStringList{QStringLiteral("Razem"), QString(), QString::number(left.records)} +
                              amountsOf(left.totals));
    }
    auto* leftOut = new TextTableModel(
        {QStringLiteral("Konto"), QStringLiteral("Nazwa konta"), QStringLiteral("Rekordów"),
         QStringLiteral("Obroty Wn"), QStringLiteral("Obroty Ma"), QStringLiteral("Saldo Wn"),
         QStringLiteral("Saldo Ma")},
        std::move(leftOutRows), 2, true, this);
    tblPominiete = makeTable("tblPominiete", leftOut, this);
    // The table appears only with rows. It then takes the spare height, so addChanges must not add
    // a filler stretch.
    tblPominiete->setVisible(leftOut->rowCount() > 0);
    m_layout->addWidget(tblPominiete, 1);
    if (leftOut->rowCount() > 0)
        m_stretch = false;
}

void TfrmFeedSummary::addChanges(const ChangesOutcome* changes)
{
    // The months delivered before: a comparison that failed is said, never
    // taken for "nothing changed".
    lblZmiany = new QLabel(this);
    lblZmiany->setObjectName(QStringLiteral("lblZmiany"));
    lblZmiany->setWordWrap(true);
    m_layout->addWidget(lblZmiany);
    // A failed or missing comparison uses this default result, so the changes table is still built
    // and added.
    const ChangesResult none;
    const ChangesResult& result = changes && changes->result ? *changes->result : none;
    if (!changes) {
        lblZmiany->setVisible(false);
    } else if (!changes->result) {
        lblZmiany->setText(
            QStringLiteral(
                "Nie można ustalić, czy dane miesięcy wysłanych wcześniej zmieniły się od wysyłki: %1")
                .arg(changes->error));
    } else if (result.nothingDelivered()) {
        lblZmiany->setText(QStringLiteral("Wcześniej nie wysłano danych za rok %1.").arg(result.year));
    } else if (result.changes.empty()) {
        lblZmiany->setText(QStringLiteral("Dane miesięcy wysłanych wcześniej nie zmieniły się od wysyłki."));
    } else {
        lblZmiany->setText(changesCountLine(result));
    }
    tblZmiany = TfrmChanges::makeTable(result, this);
    tblZmiany->setVisible(!result.changes.empty());
    m_layout->addWidget(tblZmiany, 1);
    // The filler stretch is added only when neither table is shown to take the spare height.
    if (m_stretch && result.changes.empty())
        m_layout->addStretch(1);

    m_layout->addWidget(closeButtonRow(this, &btnZamknij));

    // As wide as the statements' columns need (twelve-digit amounts do not
    // fit 900 pixels), within the screen; where they still do not fit, the
    // table keeps room for its scroll bar below its rows.
    const QMargins margins = m_layout->contentsMargins();
    // The wanted width is the sum of the statements table's column widths, plus its frames and the
    // layout margins.
    int wanted = 2 * tblZestawienia->frameWidth() + margins.left() + margins.right();
    for (int c = 0; c < tblZestawienia->model()->columnCount(); ++c)
        wanted += tblZestawienia->columnWidth(c);
    // The parent's screen is preferred; a dialog without a parent uses the primary screen.
    const QScreen* screen = parent() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    const int room = screen ? screen->availableGeometry().width() - 40 : wanted;
    // The width is clamped between 900 and the screen's width minus 40. For example, wanted 1300
    // with room 1240 gives 1240, and wanted 800 gives 900.
    const int width = std::max(900, std::min(wanted, room));
    // A table that still does not fit will show a horizontal scroll bar. Its fixed height, which
    // minimumHeight returns, then grows by the bar's height so that no row is covered.
    if (wanted > width)
        tblZestawienia->setFixedHeight(tblZestawienia->minimumHeight() +
                                       tblZestawienia->horizontalScrollBar()->sizeHint().height());
    resize(width, 560);
}

// Runs the dialog modally on the stack and returns when it is closed.
void TfrmFeedSummary::showSummary(const FeedSummary& summary, QWidget* parent, const ChangesOutcome* changes)
{
    TfrmFeedSummary viewer(summary, parent, changes);
    viewer.exec();
}

// Runs the package summary modally; `made` may be null, and the left-out part then explains its
// absence.
void TfrmFeedSummary::showPackageSummary(const ArchivedSummary& archived, const FeedSummary* made,
                                         QWidget* parent)
{
    TfrmFeedSummary viewer(archived, made, parent);
    viewer.exec();
}
