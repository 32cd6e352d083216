#pragma once

#include "export/StatementRow.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

// Writes one statement (STK or PBD): the header line and one row per
// account, Windows-1250, CR LF. A write that does not go through whole
// raises TarvinError.
class StatementWriter {
public:
    StatementWriter(QIODevice& out, const QString& kind, const QString& year, const QString& partNumber,
                    int period);
    void writeHeader();
    void writeStatementRow(const StatementRow& row);
    int rowsWritten() const { return m_rows; }

private:
    void write(const QByteArray& bytes);

    QIODevice& m_out;
    QString m_kind;
    QByteArray m_year;
    QByteArray m_partNumber;
    int m_period;
    int m_rows = 0;
};
