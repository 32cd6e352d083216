#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "export/Amount.h"

// What one statement file carries: its rows and the sums of its amount
// columns as written (each amount rounded to cents, as a receiver adding up
// the file's columns gets them).
struct StatementSummary {
    QString kind;  // "STK" or "PBD"
    QString file;  // the file's name, with ".csv"
    int rows = 0;
    Amount turnoverDebit;   // OBROTY WN
    Amount turnoverCredit;  // OBROTY MA
    Amount balanceDebit;    // SALDO WN
    Amount balanceCredit;   // SALDO MA
    Amount column13;        // KWOTA PLANU BUDŻETU or SALDO KONTA
};

// The four amounts a statement row would carry for one period, exact.
struct LeftOutAmounts {
    Amount turnoverDebit;
    Amount turnoverCredit;
    Amount balanceDebit;
    Amount balanceCredit;

    bool isZero() const
    {
        return turnoverDebit.isZero() && turnoverCredit.isZero() && balanceDebit.isZero() &&
               balanceCredit.isZero();
    }
    LeftOutAmounts& operator+=(const LeftOutAmounts& other)
    {
        turnoverDebit += other.turnoverDebit;
        turnoverCredit += other.turnoverCredit;
        balanceDebit += other.balanceDebit;
        balanceCredit += other.balanceCredit;
        return *this;
    }
};

// The balances records of one account number that no written row carries.
struct LeftOutAccount {
    QString account;
    QString name;  // the chart's name when the chart holds exactly this number; else empty
    int records = 0;
    LeftOutAmounts amounts;
};

// What the FK data holds that no statement delivers: the records with a
// non-zero amount that contribute to no written row, grouped by account
// number in ascending order.
struct LeftOutSummary {
    int records = 0;
    LeftOutAmounts totals;
    std::vector<LeftOutAccount> accounts;
};

// The left-out records of one reading of the FK data, or why they cannot
// be told.
struct LeftOutResult {
    std::optional<LeftOutSummary> summary;
    QString problem;
};

// What one feed delivered and what it left out.
struct FeedSummary {
    std::vector<StatementSummary> statements;  // in the order written
    // Empty when the left-out records could not be counted; `leftOutProblem`
    // then says why.
    std::optional<LeftOutSummary> leftOut;
    QString leftOutProblem;
    // Filled by the package pipeline.
    QString packageId;
    bool sent = false;      // uploaded and confirmed
    bool archived = false;  // moved to the archive directory after the upload
};

// An amount as the statements write it, as text.
QString amountText(const Amount& amount);

// The summary as lines for the terminal: one per statement, one for the
// left-out records.
QStringList feedSummaryLines(const FeedSummary& summary);

// The whole run as one JSON object (amounts as decimal strings).
QJsonObject feedSummaryJson(const FeedSummary& summary, int period, bool ok, const QString& message);
