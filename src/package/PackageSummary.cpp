/*
 * Adds up statement files (bar-separated lines, headings in Windows-1250) so that what a package's
 * archive holds can be compared with what a feed wrote. StatementAdder takes bytes in chunks
 * through add. It splits them at '\n' and carries a partial line over in m_line; finish must be
 * called once after the last chunk to take the final line and get the result. summarizeStatement
 * feeds one buffer, readPackageSummary streams each archive entry in 32 KiB chunks, and
 * sameStatements compares the results with a FeedSummary field by field.
 */
#include "package/PackageSummary.h"

#include <QStringList>
#include <array>
#include <cstring>

#include "platform/Error.h"
#include "platform/Win1250.h"

namespace {

// Must match the size of the array from statementAmountHeadings and the five totals pointers in
// readRow.
constexpr int kAmountColumns = 5;

// Adds up a statement as its bytes come, a line at a time. The first line
// names the columns. A row's fields are counted from its end, so that a bar
// inside the account number (written as the FK gives it) moves nothing that
// is added up.
class StatementAdder {
public:
    // The kind decides which headings statementAmountHeadings asks for.
    StatementAdder(const QString& kind, const QString& fileName)
    {
        m_result.totals.kind = kind;
        m_result.totals.file = fileName;
    }

    void add(const char* data, qint64 size)
    {
        // The running total is checked before the chunk is processed. Going over the limit raises
        // an error that ends the whole summary, rather than recording a problem.
        m_bytes += size;
        if (m_bytes > kStatementSizeLimit)
            throw TarvinError(QStringLiteral("Zestawienie %1 ma więcej niż %2 MiB danych.")
                                  .arg(m_result.totals.file)
                                  .arg(kStatementSizeLimit / (1024 * 1024)));
        const char* end = data + size;
        while (data < end) {
            // A chunk that ends mid-line leaves its tail in m_line, to be joined with the next
            // chunk.
            const char* lineEnd = static_cast<const char*>(std::memchr(data, '\n', size_t(end - data)));
            if (!lineEnd) {
                m_line.append(data, end - data);
                return;
            }
            m_line.append(data, lineEnd - data);
            takeLine();
            data = lineEnd + 1;
        }
    }

    ArchivedStatement finish()
    {
        // A last line without '\n' is taken here. A file ending in '\n' leaves m_line empty, so no
        // extra row is counted.
        if (!m_line.isEmpty())
            takeLine();
        // The count stays 0 only when no byte came at all; a lone "\n" counts as a heading line.
        if (m_lineNumber == 0)
            fail(QStringLiteral("plik jest pusty"));
        // On a problem the partial sums are zeroed so they cannot pass as totals; kind, file and
        // the row count are kept.
        if (!m_result.problem.isEmpty()) {
            const QString kind = m_result.totals.kind;
            const QString file = m_result.totals.file;
            const int rows = m_result.totals.rows;
            m_result.totals = StatementSummary{};
            m_result.totals.kind = kind;
            m_result.totals.file = file;
            m_result.totals.rows = rows;
        }
        return m_result;
    }

private:
    void fail(const QString& problem)
    {
        // Only the first problem is kept, so the message names the first line that failed.
        if (m_result.problem.isEmpty())
            m_result.problem = problem;
    }

    void takeLine()
    {
        ++m_lineNumber;
        // Handles CRLF line ends; only one '\r' is removed.
        if (m_line.endsWith('\r'))
            m_line.chop(1);
        if (m_lineNumber == 1)
            readHeading();
        else
            readRow();
        m_line.clear();
    }

    void readHeading()
    {
        // The heading's field count becomes the count every row is measured against.
        m_headings = win1250::decode(m_line).split(QLatin1Char('|'));
        const std::array<QString, kAmountColumns> wanted = statementAmountHeadings(m_result.totals.kind);
        for (int c = 0; c < kAmountColumns; ++c) {
            // indexOf takes the first heading of that name. A missing one leaves -1 in m_columns,
            // but readRow returns before using it because the problem is already set.
            m_columns[size_t(c)] = int(m_headings.indexOf(wanted[size_t(c)]));
            if (m_columns[size_t(c)] < 0)
                fail(QStringLiteral("w wierszu nagłówka nie ma kolumny %1").arg(wanted[size_t(c)]));
        }
    }

    void readRow()
    {
        // Rows are counted before the problem check, so the count stays complete after a failure.
        ++m_result.totals.rows;
        if (!m_result.problem.isEmpty())
            return;
        if (m_line.isEmpty()) {
            fail(QStringLiteral("wiersz %1 jest pusty").arg(m_lineNumber));
            return;
        }
        m_bars.clear();
        for (qsizetype i = 0; i < m_line.size(); ++i) {
            if (m_line[i] == '|')
                m_bars.push_back(i);
        }
        // Three bars make four fields.
        const qsizetype fields = qsizetype(m_bars.size()) + 1;
        if (fields < m_headings.size()) {
            fail(QStringLiteral("wiersz %1 ma %2 pól, a nagłówek nazywa %3 kolumn")
                     .arg(m_lineNumber)
                     .arg(fields)
                     .arg(m_headings.size()));
            return;
        }
        // Extra fields are taken to lie before the amount columns: with 10 headings and an
        // 11-field row, column 6 is read from field 7.
        const qsizetype shift = fields - m_headings.size();
        Amount* totals[kAmountColumns] = {&m_result.totals.turnoverDebit, &m_result.totals.turnoverCredit,
                                          &m_result.totals.balanceDebit, &m_result.totals.balanceCredit,
                                          &m_result.totals.column13};
        for (int c = 0; c < kAmountColumns; ++c) {
            const qsizetype field = m_columns[size_t(c)] + shift;
            // Field f runs from just after bar f-1, or from the line start when f is 0, up to bar
            // f, or to the line end for the last field.
            const qsizetype start = field == 0 ? 0 : m_bars[size_t(field - 1)] + 1;
            const qsizetype stop = size_t(field) < m_bars.size() ? m_bars[size_t(field)] : m_line.size();
            const QByteArrayView text(m_line.constData() + start, stop - start);
            // Amount::fromDecimalText raises TarvinError on text that is no amount. It is caught
            // and recorded as the row's problem, so later rows and other statements are still
            // read.
            try {
                *totals[c] += Amount::fromDecimalText(text);
            } catch (const TarvinError&) {
                fail(QStringLiteral("w wierszu %1 kolumna %2 nie zawiera kwoty (%3)")
                         .arg(m_lineNumber)
                         .arg(m_headings[m_columns[size_t(c)]])
                         .arg(escapeControlCharacters(win1250::decode(text.toByteArray()).left(40))));
                return;
            }
        }
    }

    ArchivedStatement m_result;
    QByteArray m_line;
    QStringList m_headings;
    std::array<int, kAmountColumns> m_columns{};
    // Byte offsets of the bars in the current line, cleared for each row.
    std::vector<qsizetype> m_bars;
    qint64 m_bytes = 0;
    int m_lineNumber = 0;
};

}  // namespace

ArchivedStatement summarizeStatement(const QString& kind, const QString& fileName, const QByteArray& bytes)
{
    StatementAdder adder(kind, fileName);
    // The whole buffer goes in as one chunk; the size limit applies the same way.
    adder.add(bytes.constData(), bytes.size());
    return adder.finish();
}

ArchivedSummary readPackageSummary(const PackageRow& row)
{
    ArchivedSummary summary;
    summary.id = row.id;
    summary.zipPath = row.zipPath();
    // A row the package list could not read raises an error instead of yielding a summary.
    if (!row.problem.isEmpty())
        throw TarvinError(
            QStringLiteral("Archiwum zestawu %1 jest nieczytelne: %2").arg(row.id, row.problem));
    // The statements the list found, in its order (PBD first).
    for (const PackageStatement& statement : row.statements) {
        // A fresh stream and adder per statement, so a problem in one statement does not carry
        // over to the next.
        PackageEntryStream stream(summary.zipPath, statement.entry);
        StatementAdder adder(statement.kind, statement.fileName);
        char buffer[32 * 1024];
        // Reading ends when read gives 0.
        while (const qint64 read = stream.read(buffer, sizeof buffer))
            adder.add(buffer, read);
        summary.statements.push_back(adder.finish());
    }
    return summary;
}

bool sameStatements(const ArchivedSummary& archived, const FeedSummary& made)
{
    // Statements are compared by position, so the same statements in another order do not match.
    if (archived.id != made.packageId || archived.statements.size() != made.statements.size())
        return false;
    for (size_t i = 0; i < made.statements.size(); ++i) {
        const ArchivedStatement& a = archived.statements[i];
        const StatementSummary& m = made.statements[i];
        // A statement with a problem never matches, even if its zeroed totals happen to agree.
        // Amounts are compared only through ==.
        if (!a.problem.isEmpty() || a.totals.kind != m.kind || a.totals.file != m.file ||
            a.totals.rows != m.rows || !(a.totals.turnoverDebit == m.turnoverDebit) ||
            !(a.totals.turnoverCredit == m.turnoverCredit) || !(a.totals.balanceDebit == m.balanceDebit) ||
            !(a.totals.balanceCredit == m.balanceCredit) || !(a.totals.column13 == m.column13))
            return false;
    }
    return true;
}
