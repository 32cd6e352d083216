#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "package/PackageList.h"

// The packages of the "Archiwum" page: one row a package, in the words of
// the batch mode's list. Incomplete packages are shown greyed.
class PackageTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // What was delivered, when and for which period first: the identifier,
    // long and read rarely, comes last.
    enum Column { Made, State, Period, Statements, Digest, Identifier, ColumnCount };

    explicit PackageTableModel(QObject* parent = nullptr);

    void setRows(std::vector<PackageRow> rows);
    const std::vector<PackageRow>& rows() const { return m_rows; }
    const PackageRow* rowAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<PackageRow> m_rows;
};
