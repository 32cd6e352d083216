/*
 * Formats statement rows as '|'-separated Windows-1250 lines ending in CR LF: texts quoted,
 * classification parts from decomposeAccount quoted or NULL, amounts from formatAmount, then the
 * year and, for every kind but PBD, the period. All output goes through write, which raises
 * TarvinError, naming the file when there is one, on a short write, so rowsWritten counts only
 * rows written whole.
 */
#include "export/StatementWriter.h"

#include <QFileDevice>

#include "export/AccountDecomposition.h"
#include "export/Amount.h"
#include "export/TextConversion.h"
#include "platform/Error.h"
#include "platform/Win1250.h"

namespace {

const QByteArray kNull = QByteArrayLiteral("NULL");

// The text goes in as it is, so quotes and bars must be removed beforehand, as cleanQuotesAndBars
// does for the name.
void appendQuoted(QByteArray& line, const QByteArray& text)
{
    line += '"';
    line += text;
    line += "\"|";
}

// A classification part: quoted, or the bare word NULL while it was not found.
void appendPart(QByteArray& line, const QByteArray& part)
{
    // A part that is the text NULL is written bare.
    if (part == kNull)
        line += "NULL|";
    else
        appendQuoted(line, part);
}

QString deviceName(const QIODevice& out)
{
    if (const auto* file = qobject_cast<const QFileDevice*>(&out))
        return file->fileName();
    return QString();
}

}  // namespace

StatementWriter::StatementWriter(QIODevice& out, const QString& kind, const QString& year,
                                 const QString& partNumber, int period)
    : m_out(out),
      m_kind(kind),
      m_year(win1250::encode(year)),
      m_partNumber(win1250::encode(partNumber)),
      m_period(period)
{
}

void StatementWriter::writeHeader()
{
    QString header = QStringLiteral(
        "NUMER KONTA|NAZWA KONTA|CZĘŚĆ BUDŻETU|DZIAŁ BUDŻETU|ROZDZIAŁ BUDŻETU|NUMER PARAGRAFU|"
        "ANALITYKA PARAGRAFU|ŹRÓDŁO FINANSOWANIA|OBROTY WN|OBROTY MA|SALDO WN|SALDO MA|");
    // The PBD header has 14 columns; STK adds OKRES ROZLICZENIOWY for 15.
    if (m_kind == QLatin1String("PBD"))
        header += QStringLiteral("KWOTA PLANU BUDŻETU|ROK BUDŻETOWY");
    else
        header += QStringLiteral("SALDO KONTA|ROK BUDŻETOWY|OKRES ROZLICZENIOWY");
    write(win1250::encode(header) + "\r\n");
}

void StatementWriter::writeStatementRow(const StatementRow& row)
{
    QByteArray line;
    line.reserve(256);
    appendQuoted(line, row.accountAsWritten);
    appendQuoted(line, cleanQuotesAndBars(row.name.isEmpty() ? kNull : row.name));

    BudgetClassification parts;
    decomposeAccount(row.account, parts);
    // Only a five-character chapter gives the part number and its first three characters: chapter
    // "75023" gives "750"; otherwise both columns are NULL.
    if (parts.chapter.size() == 5) {
        appendQuoted(line, m_partNumber);
        appendQuoted(line, parts.chapter.left(3));
    } else {
        line += "NULL|NULL|";
    }
    appendPart(line, parts.chapter);
    appendPart(line, parts.paragraph);
    appendPart(line, parts.paragraphDetail);
    appendPart(line, parts.fundingSource);

    for (const Amount* amount :
         {&row.turnoverDebit, &row.turnoverCredit, &row.balanceDebit, &row.balanceCredit}) {
        line += formatAmount(*amount);
        line += '|';
    }
    // Column 13 is debit minus credit balance: 150.00 and 200.25 give -50.25.
    line += formatAmount(row.balanceDebit - row.balanceCredit);
    line += '|';
    line += m_year;
    if (m_kind != QLatin1String("PBD")) {
        line += '|';
        line += QByteArray::number(m_period);
    }
    line += "\r\n";
    write(line);
    ++m_rows;
}

void StatementWriter::write(const QByteArray& bytes)
{
    if (m_out.write(bytes) != bytes.size()) {
        const QString name = deviceName(m_out);
        throw TarvinError(name.isEmpty()
                              ? QStringLiteral("Błąd zapisu zestawienia: %1").arg(m_out.errorString())
                              : QStringLiteral("Błąd zapisu pliku %1: %2").arg(name, m_out.errorString()));
    }
}
