/*
 * Shows a ChangesResult as a read-only seven-column table under a summary line. The model flattens
 * the result once, when it is built. makeTable is shared with the feed summary window, and
 * showChanges runs the dialog modally, returning when it closes.
 */
#include "shell/TfrmChanges.h"

#include <QAbstractTableModel>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "shell/AmountText.h"
#include "shell/CloseButtonRow.h"
#include "shell/ShellIcon.h"

namespace {

// A row a column of a changed account; a new or a deleted account shows its
// name and its balance.
class ChangesTableModel : public QAbstractTableModel {
public:
    ChangesTableModel(const ChangesResult& result, QObject* parent) : QAbstractTableModel(parent)
    {
        // One row per shown column of each account change, with the period, statement, account and
        // kind repeated on every row.
        for (const AccountChange& change : result.changes) {
            const std::vector<ColumnChange> columns = shownColumns(change);
            const QString absent = QStringLiteral("—");
            for (const ColumnChange& column : columns) {
                // Amounts for reading; the JSON and the batch mode keep the files' form.
                const bool amount = isAmountHeading(column.heading);
                const auto shown = [amount](const QString& value) {
                    return amount ? amountTextForReading(value) : value;
                };
                // A new account has no delivered value and a deleted one has no current value;
                // each such missing side shows a dash.
                m_rows.push_back({monthName(change.period), change.statement, change.account, change.change,
                                  column.heading,
                                  change.change == QLatin1String("nowe") ? absent : shown(column.delivered),
                                  change.change == QStringLiteral("usunięte") ? absent : shown(column.now)});
            }
            // An account change with no shown columns still gets one row, with columns 4–6 blank.
            if (columns.empty())
                m_rows.push_back({monthName(change.period), change.statement, change.account, change.change,
                                  QString(), QString(), QString()});
        }
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    // Always seven columns, matching the headings below.
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 7; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Guards against indexes outside the rows or the seven columns.
        if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
            return {};
        // The tooltip repeats the cell, so text cut off by the column width can still be read.
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return m_rows[size_t(index.row())].value(index.column());
        // Columns 5 and 6 hold the values and are right-aligned.
        if (role == Qt::TextAlignmentRole)
            return index.column() >= 5 ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                       : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const char* const headings[] = {"Okres",   "Zestawienie", "Konto", "Zmiana",
                                               "Kolumna", "Wysłano",     "Teraz"};
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 7)
            return QString::fromUtf8(headings[section]);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

private:
    std::vector<QStringList> m_rows;
};

// The "not changed" sentence is used only when something was delivered and nothing changed. In
// every other case the count line is given, followed by the notes.
QString summaryText(const ChangesResult& result)
{
    if (!result.nothingDelivered() && result.changes.empty())
        return QStringLiteral("Dane wysłanych miesięcy roku %1 nie zmieniły się od wysyłki.")
            .arg(result.year);
    QString text = changesCountLine(result);
    for (const QString& note : result.notes)
        text += QLatin1Char('\n') + note;
    return text;
}

}  // namespace

QTableView* TfrmChanges::makeTable(const ChangesResult& result, QWidget* parent)
{
    auto* table = new QTableView(parent);
    table->setObjectName(QStringLiteral("tblZmiany"));
    table->setModel(new ChangesTableModel(result, table));
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->resizeColumnsToContents();
    // The two values side by side, equally wide, next to their column's name.
    const int valueWidth = std::max({table->columnWidth(5), table->columnWidth(6), 120});
    table->setColumnWidth(5, valueWidth);
    table->setColumnWidth(6, valueWidth);
    // No section stretches, so the widths just set stay as they are.
    table->horizontalHeader()->setStretchLastSection(false);
    return table;
}

TfrmChanges::TfrmChanges(const ChangesResult& result, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TfrmChanges"));
    setWindowTitle(QStringLiteral("Zmiany po wysyłce – rok %1").arg(result.year));
    setWindowIcon(tarvinIcon());
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    lblZmiany = new QLabel(summaryText(result), this);
    lblZmiany->setObjectName(QStringLiteral("lblZmiany"));
    lblZmiany->setWordWrap(true);
    layout->addWidget(lblZmiany);

    tblZmiany = makeTable(result, this);
    // When nothing changed the table is hidden, and the stretch added below keeps the summary line
    // at the top.
    tblZmiany->setVisible(!result.changes.empty());
    layout->addWidget(tblZmiany, 1);
    if (result.changes.empty())
        layout->addStretch(1);

    layout->addWidget(closeButtonRow(this, &btnZamknij));

    resize(900, 480);
}

void TfrmChanges::showChanges(const ChangesResult& result, QWidget* parent)
{
    // The dialog lives on the stack; exec() blocks until it closes.
    TfrmChanges viewer(result, parent);
    viewer.exec();
}
