/*
 * Presents a vector of PackageRow as a flat table. setRows replaces every row inside a model
 * reset, and each view callback goes through rowAt, which turns an out-of-range row into null.
 * data turns a row into display text through the package list's text functions. It gives tooltips
 * for a statements problem or a digest mismatch, and otherwise the package directory, and it
 * colours incomplete packages and differing digests. headerData and data both switch on the Column
 * enum, so the column order comes from that enum alone.
 */
#include "shell/PackageTableModel.h"

#include <QBrush>
#include <QDir>
#include <QPalette>

PackageTableModel::PackageTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void PackageTableModel::setRows(std::vector<PackageRow> rows)
{
    // A full reset, not row inserts: views drop their selection and reread every row.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

const PackageRow* PackageTableModel::rowAt(int row) const
{
    // Rows outside the vector give null; e.g. with 3 rows, both rowAt(3) and rowAt(-1) are null.
    return row >= 0 && size_t(row) < m_rows.size() ? &m_rows[size_t(row)] : nullptr;
}

int PackageTableModel::rowCount(const QModelIndex& parent) const
{
    // Only the invisible root has children, which keeps the model flat.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int PackageTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PackageTableModel::data(const QModelIndex& index, int role) const
{
    const PackageRow* row = index.isValid() ? rowAt(index.row()) : nullptr;
    if (!row)
        return {};
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
            case Identifier:
                return row->id;
            case Made:
                return packageMadeText(*row);
            case State:
                return packageStateText(*row);
            case Period:
                return packagePeriodText(*row);
            case Statements:
                return packageStatementsText(*row);
            case Digest:
                return packageDigestText(row->digest);
            default:
                return {};
        }
    }
    if (role == Qt::ToolTipRole) {
        // A statements problem wins; otherwise the Statements column falls through to its general
        // explanation below.
        if (index.column() == Statements && !row->problem.isEmpty())
            return row->problem;
        // A differing digest shows its own problem text, or a generic one naming the package's
        // .md5 file when that text is empty.
        if (index.column() == Digest && row->digest == DigestCheck::Differs)
            return row->digestProblem.isEmpty()
                       ? QStringLiteral(
                             "Archiwum zmieniło się po podpisaniu albo plik %1.md5 jest uszkodzony.")
                             .arg(row->id)
                       : row->digestProblem;
        if (index.column() == Statements)
            return QStringLiteral("Zestawienia w archiwum i liczba ich wierszy (bez nagłówka)");
        // Every other cell, Digest included when it does not differ, shows the package directory
        // with the platform's separators.
        return QDir::toNativeSeparators(row->directory);
    }
    if (role == Qt::ForegroundRole) {
        // Greying an incomplete package takes precedence over the dark red of a differing digest.
        if (row->state == PackageState::Incomplete)
            return QBrush(QPalette().color(QPalette::Disabled, QPalette::Text));
        if (index.column() == Digest && row->digest == DigestCheck::Differs)
            return QBrush(Qt::darkRed);
    }
    return {};
}

QVariant PackageTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and other roles keep the base class's defaults.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
        case Identifier:
            return QStringLiteral("Identyfikator");
        case Made:
            return QStringLiteral("Data i godzina");
        case State:
            return QStringLiteral("Stan");
        case Period:
            return QStringLiteral("Okres");
        case Statements:
            return QStringLiteral("Zestawienia (wiersze)");
        case Digest:
            return QStringLiteral("Skrót MD5");
        default:
            return {};
    }
}

Qt::ItemFlags PackageTableModel::flags(const QModelIndex& index) const
{
    // Any valid row is enabled and selectable; invalid or out-of-range indexes get no flags.
    const PackageRow* row = index.isValid() ? rowAt(index.row()) : nullptr;
    if (!row)
        return Qt::NoItemFlags;
    // An incomplete package is chosen too: to look at what it holds, or to
    // remove it; it is shown greyed.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
