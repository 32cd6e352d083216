#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <array>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "statement/Amount.h"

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

// The headings of a statement of that kind ("PBD" or "STK") that name the
// amount columns above, in their order.
inline std::array<QString, 5> statementAmountHeadings(const QString& kind)
{
    return {QStringLiteral("OBROTY WN"), QStringLiteral("OBROTY MA"), QStringLiteral("SALDO WN"),
            QStringLiteral("SALDO MA"),
            kind == QLatin1String("PBD") ? QStringLiteral("KWOTA PLANU BUDŻETU") : QStringLiteral("SALDO KONTA")};
}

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

// The accounts of the left-out records, in ascending order of number.
// Either a list built one account at a time, or one whose accounts are
// made from a source only when they are asked for: a large chart can leave
// out tens of thousands of accounts, and most runs print ten of them.
class LeftOutAccounts {
public:
    class Source {
    public:
        virtual ~Source() = default;
        virtual size_t size() const = 0;
        virtual LeftOutAccount at(size_t i) const = 0;
    };

    LeftOutAccounts() = default;
    explicit LeftOutAccounts(std::shared_ptr<const Source> source) : m_source(std::move(source)) {}

    size_t size() const { return m_source ? m_source->size() : m_list.size(); }
    bool empty() const { return size() == 0; }
    LeftOutAccount operator[](size_t i) const { return m_source ? m_source->at(i) : m_list[i]; }
    LeftOutAccount back() const { return (*this)[size() - 1]; }
    // Adds an account at the end of a built list; a list made from a source
    // becomes a built list holding its accounts first.
    void push_back(LeftOutAccount account);

    // Read-only iteration; each account is made when it is reached.
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = LeftOutAccount;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = LeftOutAccount;

        const_iterator(const LeftOutAccounts* list, size_t at) : m_list(list), m_at(at) {}
        LeftOutAccount operator*() const { return (*m_list)[m_at]; }
        const_iterator& operator++()
        {
            ++m_at;
            return *this;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_at == b.m_at; }
        friend bool operator!=(const const_iterator& a, const const_iterator& b) { return a.m_at != b.m_at; }

    private:
        const LeftOutAccounts* m_list;
        size_t m_at;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    std::shared_ptr<const Source> m_source;
    std::vector<LeftOutAccount> m_list;
};

// What the FK data holds that no statement delivers: the records with a
// non-zero amount that contribute to no written row, grouped by account
// number in ascending order.
struct LeftOutSummary {
    int records = 0;
    LeftOutAmounts totals;
    LeftOutAccounts accounts;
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
