#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include "statement/FeedSummary.h"
#include "statement/StatementRow.h"

// Writes one statement (STK or PBD): the header line and one row per
// account, Windows-1250, CR LF. A write that does not go through whole
// raises TarvinError.
class StatementWriter {
public:
    StatementWriter(QIODevice& out, const QString& kind, const QString& year, const QString& partNumber,
                    int period);
    void writeHeader();
    void writeStatementRow(const StatementRow& row);
    int rowsWritten() const { return m_totals.rows; }
    // The rows written so far and the totals of their amount columns as
    // written; kind and file are left to the caller.
    const StatementSummary& totals() const { return m_totals; }

private:
    void write(const char* bytes, qsizetype size);

    QIODevice& m_out;
    QString m_kind;
    QByteArray m_partNumber;
    // What ends every row: the year, for STK the period, and CR LF.
    QByteArray m_rowEnd;
    // The row being built, kept from row to row so that its room is reused.
    QByteArray m_line;
    StatementSummary m_totals;
};
