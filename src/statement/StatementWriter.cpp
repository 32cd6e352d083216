/*
 * Builds each statement row in a buffer that is kept from row to row, writing through a moving
 * pointer, and hands each whole line to write(), which raises TarvinError on a short write. The
 * constructor prepares the pieces that are the same on every row once: the encoded part number and
 * the row end. writeHeader writes the heading line, and writeStatementRow writes one row per
 * account. Totals are added from the amounts as formatted, and only after the row's write has gone
 * through, so totals() equals what summing the file's columns gives.
 */
#include "statement/StatementWriter.h"

#include <QFileDevice>
#include <cstring>

#include "platform/Error.h"
#include "platform/Win1250.h"
#include "statement/AccountDecomposition.h"
#include "statement/Amount.h"
#include "statement/TextConversion.h"

namespace {

// The row is built with a moving pointer into room that was made large
// enough beforehand.
char* put(char* p, QByteArrayView text)
{
    // memcpy is not given the data pointer of an empty view, which may be null.
    if (!text.isEmpty()) {
        std::memcpy(p, text.data(), std::size_t(text.size()));
    }
    return p + text.size();
}

// Writes the text between quotes, then a bar: three bytes beyond the text. The text itself is not
// cleaned here.
char* putQuoted(char* p, QByteArrayView text)
{
    *p++ = '"';
    p = put(p, text);
    *p++ = '"';
    *p++ = '|';
    return p;
}

// A classification part: quoted, or the bare word NULL while it was not found.
char* putPart(char* p, QByteArrayView part)
{
    // A null part means "not found" and gives the bare word NULL; a part that is empty but not
    // null gives "" instead.
    return part.isNull() ? put(p, "NULL|") : putQuoted(p, part);
}

// Only file devices have a name; any other device gives an empty name, and write() then uses the
// message without a file name.
QString deviceName(const QIODevice& out)
{
    if (const auto* file = qobject_cast<const QFileDevice*>(&out))
        return file->fileName();
    return QString();
}

}  // namespace

// Example: year "2010" and period 3 give the row end "2010|3\r\n" for STK and "2010\r\n" for PBD.
// So PBD rows have one column fewer, as its header does.
StatementWriter::StatementWriter(QIODevice& out, const QString& kind, const QString& year,
                                 const QString& partNumber, int period)
    : m_out(out), m_kind(kind), m_partNumber(win1250::encode(partNumber)), m_rowEnd(win1250::encode(year))
{
    if (m_kind != QLatin1String("PBD")) {
        m_rowEnd += '|';
        m_rowEnd += QByteArray::number(period);
    }
    m_rowEnd += "\r\n";
}

void StatementWriter::writeHeader()
{
    QString header = QStringLiteral(
        "NUMER KONTA|NAZWA KONTA|CZĘŚĆ BUDŻETU|DZIAŁ BUDŻETU|ROZDZIAŁ BUDŻETU|NUMER PARAGRAFU|"
        "ANALITYKA PARAGRAFU|ŹRÓDŁO FINANSOWANIA|OBROTY WN|OBROTY MA|SALDO WN|SALDO MA|");
    if (m_kind == QLatin1String("PBD"))
        header += QStringLiteral("KWOTA PLANU BUDŻETU|ROK BUDŻETOWY");
    else
        header += QStringLiteral("SALDO KONTA|ROK BUDŻETOWY|OKRES ROZLICZENIOWY");
    // The header goes through write() too, so a short write raises the same error as for a row.
    const QByteArray bytes = win1250::encode(header) + "\r\n";
    write(bytes.constData(), bytes.size());
}

void StatementWriter::writeStatementRow(const StatementRow& row)
{
    // An empty name is written as NULL inside the quotes, unlike a missing classification part,
    // which gets a bare NULL.
    const QByteArrayView name = row.name.isEmpty() ? QByteArrayView("NULL") : QByteArrayView(row.name);
    const AccountPartsView parts = decomposeAccountView(row.account);

    // Every part is a piece of the account number, so the parts together
    // take at most four times its length; add the quotes and bars of the
    // fifteen columns.
    const qsizetype room = row.accountAsWritten.size() + name.size() + m_partNumber.size() +
                           4 * row.account.size() + 5 * kMaxFormattedAmountSize + m_rowEnd.size() + 64;
    // The buffer only grows, so the room made for the longest row so far is reused by later rows.
    if (m_line.size() < room) {
        m_line.resize(room);
    }
    char* const line = m_line.data();
    char* p = line;

    p = putQuoted(p, row.accountAsWritten);
    *p++ = '"';
    // Quotes become apostrophes and bars are dropped, so the name cannot end its column early; the
    // cleaned name is never longer than the name.
    p = writeCleanedQuotesAndBars(p, name);
    p = put(p, "\"|");

    // A chapter of exactly five characters gives the part number and the chapter's first three
    // characters ("75023" gives "750"); any other length gives NULL for both columns.
    if (parts.chapter.size() == 5) {
        p = putQuoted(p, m_partNumber);
        p = putQuoted(p, parts.chapter.first(3));
    } else {
        p = put(p, "NULL|NULL|");
    }
    p = putPart(p, parts.chapter);
    p = putPart(p, parts.paragraph);
    p = putPart(p, parts.paragraphDetail);
    // The funding source is written as two pieces inside one pair of quotes.
    if (parts.hasFundingSource()) {
        *p++ = '"';
        p = put(p, parts.fundingSourceHead);
        p = put(p, parts.fundingSourceTail);
        p = put(p, "\"|");
    } else {
        p = put(p, "NULL|");
    }

    // The amounts as written, added to the totals once the row is in the file.
    Amount written[5];
    p = writeFormattedAmount(p, row.turnoverDebit, written[0]);
    *p++ = '|';
    p = writeFormattedAmount(p, row.turnoverCredit, written[1]);
    *p++ = '|';
    p = writeFormattedAmount(p, row.balanceDebit, written[2]);
    *p++ = '|';
    p = writeFormattedAmount(p, row.balanceCredit, written[3]);
    *p++ = '|';
    // Column 13 is computed exactly from the two balances and rounded once. Its value can
    // therefore differ by a cent from the written debit minus the written credit: balances 0.005
    // and 0.004 are written 0.01 and 0.00, but their difference 0.001 is written 0.00.
    p = writeFormattedAmount(p, row.balanceDebit - row.balanceCredit, written[4]);
    *p++ = '|';
    p = put(p, m_rowEnd);

    // The write comes before the totals change, so if it throws, the row count and the totals stay
    // as they were before this row.
    write(line, p - line);
    ++m_totals.rows;
    m_totals.turnoverDebit += written[0];
    m_totals.turnoverCredit += written[1];
    m_totals.balanceDebit += written[2];
    m_totals.balanceCredit += written[3];
    m_totals.column13 += written[4];
}

void StatementWriter::write(const char* bytes, qsizetype size)
{
    // Any count other than the full size, -1 included, is taken as a failed write.
    if (m_out.write(bytes, size) != size) {
        const QString name = deviceName(m_out);
        throw TarvinError(name.isEmpty()
                              ? QStringLiteral("Błąd zapisu zestawienia: %1").arg(m_out.errorString())
                              : QStringLiteral("Błąd zapisu pliku %1: %2").arg(name, m_out.errorString()));
    }
}
