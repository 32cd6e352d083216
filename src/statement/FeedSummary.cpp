/*
 * Turns a FeedSummary into report output: lines for the terminal through feedSummaryLines, and one
 * JSON object through feedSummaryJson. Both write every amount with amountText, so their figures
 * match what the statement files contain. The helpers in the anonymous namespace give statement
 * totals and left-out totals the same wording and the same JSON keys. LeftOutAccounts::push_back
 * also lives here; it turns a list read from a source into a built list the first time an account
 * is added.
 */
#include "statement/FeedSummary.h"

#include <QJsonArray>
#include <QJsonValue>

namespace {

// Column 13's header, by statement kind.
QString column13Name(const QString& kind)
{
    // PBD gets the budget-plan wording; every other kind, STK included, gets the account-balance
    // wording, the same choice statementAmountHeadings makes.
    return kind == QLatin1String("PBD") ? QStringLiteral("kwota planu budżetu")
                                        : QStringLiteral("saldo konta");
}

// The four amounts always come in the same order (Wn turnover, Ma turnover, Wn balance, Ma
// balance), so statement lines and the left-out line read alike.
QString amountsText(const LeftOutAmounts& a)
{
    return QStringLiteral("obroty Wn %1, obroty Ma %2, saldo Wn %3, saldo Ma %4")
        .arg(amountText(a.turnoverDebit), amountText(a.turnoverCredit), amountText(a.balanceDebit),
             amountText(a.balanceCredit));
}

// Inserts into an object the caller already has, so the caller can put column13 or account fields
// beside the amounts. Amounts go in as decimal strings, not JSON numbers, so the cents stay exact.
void putAmounts(QJsonObject& object, const LeftOutAmounts& a)
{
    object.insert(QStringLiteral("turnoverDebit"), amountText(a.turnoverDebit));
    object.insert(QStringLiteral("turnoverCredit"), amountText(a.turnoverCredit));
    object.insert(QStringLiteral("balanceDebit"), amountText(a.balanceDebit));
    object.insert(QStringLiteral("balanceCredit"), amountText(a.balanceCredit));
}

}  // namespace

// size() and operator[] read m_source whenever it is set, so the source's accounts must be copied
// into m_list and the source dropped; otherwise the pushed account would never be seen. The first
// push on a source of N accounts builds all N, and later pushes go straight to m_list.
void LeftOutAccounts::push_back(LeftOutAccount account)
{
    if (m_source) {
        m_list.reserve(m_source->size() + 1);
        for (size_t i = 0; i < m_source->size(); ++i)
            m_list.push_back(m_source->at(i));
        m_source.reset();
    }
    m_list.push_back(std::move(account));
}

QString amountText(const Amount& amount)
{
    return QString::fromLatin1(formatAmount(amount));
}

QStringList feedSummaryLines(const FeedSummary& summary)
{
    QStringList lines;
    for (const StatementSummary& s : summary.statements) {
        lines << QStringLiteral("Zestawienie %1 %2: wierszy %3; %4, %5 %6")
                     .arg(s.kind, s.file)
                     .arg(s.rows)
                     .arg(amountsText({s.turnoverDebit, s.turnoverCredit, s.balanceDebit, s.balanceCredit}),
                          column13Name(s.kind), amountText(s.column13));
    }
    // With no left-out summary, a line is added only when a reason was recorded; an empty problem
    // leaves just the statement lines.
    if (!summary.leftOut) {
        if (!summary.leftOutProblem.isEmpty())
            lines << QStringLiteral("Pominięte rekordy: nie można ich policzyć (%1).")
                         .arg(summary.leftOutProblem);
        return lines;
    }
    const LeftOutSummary& left = *summary.leftOut;
    // Zero records gives one "brak" line and no account list.
    if (left.records == 0) {
        lines << QStringLiteral("Pominięte rekordy: brak.");
        return lines;
    }
    // The first accounts by number; the viewer and --json list them all.
    constexpr size_t kListed = 10;
    QStringList accounts;
    // For a source-backed list only these accounts are built. With 25 accounts, the line names the
    // first ten and ends with "… i 15 innych".
    for (size_t i = 0; i < left.accounts.size() && i < kListed; ++i)
        accounts << left.accounts[i].account;
    if (left.accounts.size() > kListed)
        accounts << QStringLiteral("… i %1 innych").arg(left.accounts.size() - kListed);
    lines << QStringLiteral("Pominięte rekordy: %1 z %2 kont (%3); %4")
                 .arg(left.records)
                 .arg(left.accounts.size())
                 .arg(accounts.join(QStringLiteral(", ")), amountsText(left.totals));
    return lines;
}

// period, ok and message come from the caller. leftOutProblem is not put in the object; a summary
// that could not be counted shows only as a null leftOut.
QJsonObject feedSummaryJson(const FeedSummary& summary, int period, bool ok, const QString& message)
{
    QJsonArray statements;
    for (const StatementSummary& s : summary.statements) {
        QJsonObject totals;
        putAmounts(totals, {s.turnoverDebit, s.turnoverCredit, s.balanceDebit, s.balanceCredit});
        totals.insert(QStringLiteral("column13"), amountText(s.column13));
        statements.append(QJsonObject{{QStringLiteral("kind"), s.kind},
                                      {QStringLiteral("file"), s.file},
                                      {QStringLiteral("rows"), s.rows},
                                      {QStringLiteral("totals"), totals}});
    }

    // The key is kept with a null value rather than left out, so a reader always finds "leftOut".
    QJsonValue leftOut = QJsonValue::Null;
    if (summary.leftOut) {
        QJsonArray accounts;
        // Unlike the terminal lines, this builds every account of a source-backed list, one at a
        // time.
        for (const LeftOutAccount& a : summary.leftOut->accounts) {
            QJsonObject account{{QStringLiteral("account"), a.account},
                                {QStringLiteral("name"), a.name},
                                {QStringLiteral("records"), a.records}};
            putAmounts(account, a.amounts);
            accounts.append(account);
        }
        QJsonObject totals;
        putAmounts(totals, summary.leftOut->totals);
        leftOut = QJsonObject{{QStringLiteral("records"), summary.leftOut->records},
                              {QStringLiteral("totals"), totals},
                              {QStringLiteral("accounts"), accounts}};
    }

    return QJsonObject{{QStringLiteral("id"), summary.packageId},
                       {QStringLiteral("period"), period},
                       {QStringLiteral("outcome"), ok ? QStringLiteral("ok") : QStringLiteral("error")},
                       {QStringLiteral("message"), message},
                       {QStringLiteral("statements"), statements},
                       {QStringLiteral("leftOut"), leftOut},
                       {QStringLiteral("sent"), summary.sent},
                       {QStringLiteral("archived"), summary.archived}};
}
