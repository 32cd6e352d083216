/*
 * Builds the DOS edition's statement rows from two DBF files. kso.dbf is read once into Balances,
 * which keeps each record's account number and four exact period sums sorted by number. kpk.dbf
 * gives the chart of accounts, also sorted. readDosFk walks the chart, keeps the accounts the
 * settings' lists export, and adds up every balances record whose number begins with the chart
 * number. FieldSum adds numeric fields as 64-bit integers where their text allows and falls back
 * to Amount otherwise, so sums stay exact; errors met while loading kso.dbf are held back until an
 * account needing those records is reached.
 */
#include "export/DosFkSource.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "export/AccountGroups.h"
#include "export/TextConversion.h"
#include "platform/DbfTable.h"
#include "platform/Error.h"
#include "platform/Win1250.h"

namespace {

// Byte order, as the FK files' account numbers are sorted.
int compareBytes(QByteArrayView a, QByteArrayView b)
{
    // memcmp decides on the common length, and only when that much is equal does length decide, so
    // a number sorts right before its extensions: "13" < "130" < "14".
    const qsizetype common = std::min(a.size(), b.size());
    // The guard keeps memcmp away from the data pointer of an empty view.
    if (common > 0) {
        if (const int c = std::memcmp(a.data(), b.data(), size_t(common)))
            return c;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// True when prefix is empty or key starts with the same bytes; the size check comes first so
// memcmp never reads past key.
bool beginsWith(QByteArrayView key, QByteArrayView prefix)
{
    return key.size() >= prefix.size() &&
           (prefix.isEmpty() || std::memcmp(key.data(), prefix.data(), size_t(prefix.size())) == 0);
}

// Month columns carry two digits: side "WN" with month 3 gives "WN03", with month 12 gives "WN12".
QByteArray monthFieldName(QByteArrayView side, int month)
{
    QByteArray name = side.toByteArray();
    if (month < 10)
        name += '0';
    name += QByteArray::number(month);
    return name;
}

// The message gives the field's text decoded from Windows-1250, the field name, the record number
// counted from 1 and the file path with native separators.
[[noreturn]] void raiseBadNumber(const DbfTable& table, int field, QByteArrayView text)
{
    throw TarvinError(
        QStringLiteral("Niepoprawna liczba \u201e%1\u201d w polu %2 rekordu %3 pliku %4.")
            .arg(win1250::decode(text.toByteArray()), QString::fromLatin1(table.field(field).name))
            .arg(table.recordNumber() + 1)
            .arg(QDir::toNativeSeparators(table.path())));
}

// The field's amount in the current record; an empty field is 0.
Amount fieldAmount(const DbfTable& table, int field)
{
    const QByteArrayView text = table.numberText(field);
    if (text.isEmpty())
        return Amount();
    // A parse failure from Amount is replaced by one naming field, record and file; raiseBadNumber
    // never returns, so control cannot reach the end of the function.
    try {
        return Amount::fromDecimalText(text);
    } catch (const TarvinError&) {
        raiseBadNumber(table, field, text);
    }
}

// Adds the amounts of DBF numeric fields exactly. The plain texts that DBF
// numbers are ("-123.45") are added as 64-bit integers of 10^-decimals;
// anything else, and sums that would grow too large, go through Amount.
class FieldSum {
public:
    // Decimals are clamped to 0..15 so the power10 exponents in toAmount and parsePlain never go
    // negative.
    explicit FieldSum(int decimals) : m_decimals(std::clamp(decimals, 0, kMaxDecimals)) {}

    void add(const DbfTable& table, int field)
    {
        const QByteArrayView text = table.numberText(field);
        // An empty field adds nothing; parsePlain relies on this, as it reads the first byte
        // without a size check.
        if (text.isEmpty())
            return;
        qint64 value = 0;
        // Text with blanks, a '+' sign, too many digits or more decimals than the sum's scale goes
        // through Amount's full parser via fieldAmount, which also raises on text that is no
        // number.
        if (!parsePlain(text, value)) {
            m_rest += fieldAmount(table, field);
            return;
        }
        // On overflow the plain total is moved into the exact Amount part and the plain sum
        // restarts from this value.
        if (__builtin_add_overflow(m_plain, value, &m_plain)) {
            m_rest += toAmount(m_plain - value);
            m_plain = value;
        }
    }

    // The total is what spilled over into Amount plus the remaining plain sum scaled to Amount
    // units.
    Amount total() const { return m_rest + toAmount(m_plain); }

private:
    static constexpr int kMaxDecimals = 15;
    static constexpr int kMaxDigits = 17;  // so that a value stays far below 2^63

    static qint64 power10(int n)
    {
        qint64 p = 1;
        while (n-- > 0)
            p *= 10;
        return p;
    }

    Amount toAmount(qint64 plain) const
    {
        // Scales units of 10^-m_decimals to Amount's 10^-15: with 2 decimals, 12340 (123.40) is
        // multiplied by 10^13.
        return Amount::fromUnits(AmountUnits(plain) * AmountUnits(power10(Amount::kScale - m_decimals)));
    }

    // -?digits(.digits)? with no more decimals than m_decimals.
    bool parsePlain(QByteArrayView text, qint64& value) const
    {
        const char* p = text.data();
        const char* const end = p + text.size();
        const bool negative = *p == '-';
        if (negative)
            ++p;
        qint64 v = 0;
        int whole = 0;
        while (p != end && *p >= '0' && *p <= '9') {
            // Whole digits are limited to kMaxDigits minus the decimals, so v, with its decimals
            // padded, never has more than 17 digits; longer numbers go to Amount.
            if (++whole > kMaxDigits - m_decimals)
                return false;
            v = v * 10 + (*p++ - '0');
        }
        // A number needs a whole part: ".5" or a lone "-" is not taken as plain.
        if (whole == 0)
            return false;
        int decimals = 0;
        if (p != end && *p == '.') {
            ++p;
            while (p != end && *p >= '0' && *p <= '9') {
                if (++decimals > m_decimals)
                    return false;
                v = v * 10 + (*p++ - '0');
            }
            // A '.' with no digits after it is not plain either.
            if (decimals == 0)
                return false;
        }
        // Anything left over, such as trailing blanks or a second '.', makes the text not plain.
        if (p != end)
            return false;
        // Pads to the sum's scale: with m_decimals 2, "-123.4" reads as v 1234 with one decimal,
        // becomes 12340 and is returned as -12340.
        v *= power10(m_decimals - decimals);
        value = negative ? -v : v;
        return true;
    }

    int m_decimals;
    qint64 m_plain = 0;
    Amount m_rest;
};

// 0 for an empty list.
int maxDecimals(const DbfTable& table, const std::vector<int>& fields)
{
    int decimals = 0;
    for (const int field : fields)
        decimals = std::max(decimals, table.field(field).decimals);
    return decimals;
}

// All fields share one scale, the most decimals among them, so their plain values add as integers
// of the same unit.
Amount sumFields(const DbfTable& table, const std::vector<int>& fields)
{
    FieldSum sum(maxDecimals(table, fields));
    for (const int field : fields)
        sum.add(table, field);
    return sum.total();
}

// Field indexes for months 1 to period in order; requireField raises on the first month field that
// is missing.
std::vector<int> monthFields(const DbfTable& table, QByteArrayView side, int period)
{
    std::vector<int> fields;
    for (int month = 1; month <= period; ++month)
        fields.push_back(table.requireField(monthFieldName(side, month)));
    return fields;
}

// kso.dbf as one export needs it: per live record its account number and
// the four sums of the period, ordered by account number.
class Balances {
public:
    Balances(const QString& path, int period);

    // Adds the sums of every record whose account number begins with
    // `prefix` to the row; false when there is no such record.
    bool addTo(QByteArrayView prefix, StatementRow& row) const;

private:
    // Keys lie back to back in m_keys; an entry points into it by offset and length and keeps its
    // record index, so it still finds its sums after the entries are sorted.
    struct Entry {
        quint32 keyOffset;
        quint32 record;  // index into m_sums / 4
        quint16 keyLength;
    };
    // Positions of a record's four sums within m_sums; kSums is their count per record.
    enum { kTurnoverDebit, kTurnoverCredit, kBalanceDebit, kBalanceCredit, kSums };

    QByteArrayView key(const Entry& e) const
    {
        return QByteArrayView(m_keys.constData() + e.keyOffset, e.keyLength);
    }

    QByteArray m_keys;
    std::vector<Entry> m_entries;
    std::vector<Amount> m_sums;
    // Raised when an account reaches the records: a month field the period
    // needs is missing, or a record's amount cannot be read.
    QString m_missingField;
    // Error text per record index, for records whose amounts could not be read.
    std::unordered_map<quint32, QString> m_badRecords;
};

Balances::Balances(const QString& path, int period)
{
    DbfTable table(path);
    const int account = table.requireField("SYM_KONTA");

    std::vector<int> debitMonths;
    std::vector<int> creditMonths;
    int openingDebit = -1;
    int openingCredit = -1;
    // A missing field is remembered, not raised: the keys are still read so addTo can tell whether
    // an account has records at all.
    try {
        // In the order the sums are taken: debit months, credit months, openings.
        debitMonths = monthFields(table, "WN", period);
        creditMonths = monthFields(table, "MA", period);
        openingDebit = table.requireField("BO_WN");
        openingCredit = table.requireField("BO_MA");
    } catch (const TarvinError& e) {
        m_missingField = e.text();
    }
    // The scale of each fast sum: the most decimals of its fields.
    const int debitDecimals = maxDecimals(table, debitMonths);
    const int creditDecimals = maxDecimals(table, creditMonths);
    // An index of -1 means the opening field was not found; scale 0 is used then, and no sums are
    // read anyway.
    const int openingDebitDecimals = openingDebit < 0 ? 0 : table.field(openingDebit).decimals;
    const int openingCreditDecimals = openingCredit < 0 ? 0 : table.field(openingCredit).decimals;

    m_entries.reserve(size_t(table.recordCount()));
    m_keys.reserve(qsizetype(table.recordCount()) * 16);
    if (m_missingField.isEmpty())
        m_sums.reserve(size_t(table.recordCount()) * kSums);
    while (table.next()) {
        const QByteArrayView k = table.textView(account);
        // Offsets are 32-bit, so the key buffer may not pass 0xFFFFFFFF bytes.
        if (quint64(m_keys.size()) + quint64(k.size()) > 0xFFFFFFFFull)
            throw TarvinError(QStringLiteral("Plik %1 jest za duży.").arg(QDir::toNativeSeparators(path)));
        const auto record = quint32(m_entries.size());
        m_entries.push_back({quint32(m_keys.size()), record, quint16(k.size())});
        m_keys.append(k);
        // With a field missing only keys are kept; m_sums stays empty and addTo raises before
        // reading it.
        if (!m_missingField.isEmpty())
            continue;
        try {
            // Each group is its own FieldSum with the scale of its own fields.
            FieldSum debit(debitDecimals);
            for (const int field : debitMonths)
                debit.add(table, field);
            FieldSum credit(creditDecimals);
            for (const int field : creditMonths)
                credit.add(table, field);
            FieldSum openDebit(openingDebitDecimals);
            openDebit.add(table, openingDebit);
            FieldSum openCredit(openingCreditDecimals);
            openCredit.add(table, openingCredit);
            const Amount turnoverDebit = debit.total();
            const Amount turnoverCredit = credit.total();
            m_sums.push_back(turnoverDebit);
            m_sums.push_back(turnoverCredit);
            // Balances are opening plus turnover: an opening of 100.00 and months adding 20.50
            // give 120.50.
            m_sums.push_back(openDebit.total() + turnoverDebit);
            m_sums.push_back(openCredit.total() + turnoverCredit);
        } catch (const TarvinError& e) {
            m_badRecords.emplace(record, e.text());
            // Four zeros keep the sums of later records at record * kSums; addTo raises for this
            // record before reading them.
            m_sums.insert(m_sums.end(), kSums, Amount());
        }
    }
    // A stable byte sort keeps equal account numbers in file order and lets lower_bound in addTo
    // find a prefix range.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [this](const Entry& a, const Entry& b) { return compareBytes(key(a), key(b)) < 0; });
}

bool Balances::addTo(QByteArrayView prefix, StatementRow& row) const
{
    // Keys beginning with prefix follow each other in sorted order, starting at the first key not
    // below it: prefix "201" covers "201", "201-01" and "2015" and stops at "202".
    auto it =
        std::lower_bound(m_entries.begin(), m_entries.end(), prefix,
                         [this](const Entry& e, QByteArrayView p) { return compareBytes(key(e), p) < 0; });
    if (it == m_entries.end() || !beginsWith(key(*it), prefix))
        return false;
    // A missing field is raised only for an account that has records, so accounts absent from
    // kso.dbf still give false.
    if (!m_missingField.isEmpty())
        throw TarvinError(m_missingField);
    for (; it != m_entries.end() && beginsWith(key(*it), prefix); ++it) {
        // Any unreadable record in the range stops the whole account.
        if (!m_badRecords.empty()) {
            const auto bad = m_badRecords.find(it->record);
            if (bad != m_badRecords.end())
                throw TarvinError(bad->second);
        }
        const Amount* sums = &m_sums[size_t(it->record) * kSums];
        row.turnoverDebit += sums[kTurnoverDebit];
        row.turnoverCredit += sums[kTurnoverCredit];
        row.balanceDebit += sums[kBalanceDebit];
        row.balanceCredit += sums[kBalanceCredit];
    }
    return true;
}

struct ChartAccount {
    QByteArray number;  // SYM_KONTA as stored
    QByteArray name;    // NAZW_KONTA as stored
};

// Each record becomes an owned copy, sorted by number in the same byte order as the balances keys;
// stable, so duplicate numbers keep their order.
std::vector<ChartAccount> readChart(const QString& path)
{
    DbfTable table(path);
    const int number = table.requireField("SYM_KONTA");
    const int name = table.requireField("NAZW_KONTA");
    std::vector<ChartAccount> chart;
    chart.reserve(size_t(table.recordCount()));
    while (table.next())
        chart.push_back({table.text(number), table.text(name)});
    std::stable_sort(chart.begin(), chart.end(), [](const ChartAccount& a, const ChartAccount& b) {
        return compareBytes(a.number, b.number) < 0;
    });
    return chart;
}

// The local SQL engine's answer tables left in the start-up directory.
void removeTemporaryTables(const QString& startDir)
{
    // The Hidden and System flags widen the match to files QDir would otherwise skip.
    QDir dir(startDir);
    const QStringList names =
        dir.entryList({QStringLiteral("_QSQL*.dbf")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        QFile::remove(dir.filePath(name));
}

}  // namespace

// The BO_ field is looked up before any month field, so with withOpening a missing opening field
// raises first.
Amount sumDbfAmounts(const DbfTable& record, bool withOpening, QByteArrayView side, int period)
{
    Amount sum;
    if (withOpening)
        sum += fieldAmount(record, record.requireField("BO_" + side.toByteArray()));
    sum += sumFields(record, monthFields(record, side, period));
    return sum;
}

void readDosFk(const ExportSettings& settings, int period,
               const std::function<void(const StatementRow&)>& sink, Feedback& feedback)
{
    removeTemporaryTables(settings.startDir);

    // kso.dbf is read whole into memory before the chart is walked.
    const Balances balances(DbfTable::locate(settings.fkDirectory, QStringLiteral("kso.dbf")), period);
    const std::vector<ChartAccount> chart =
        readChart(DbfTable::locate(settings.fkDirectory, QStringLiteral("kpk.dbf")));
    // The lists are encoded to Windows-1250 once, to compare with the byte account numbers.
    const AccountLists lists{win1250::encode(settings.listWyd), win1250::encode(settings.listDoch),
                             win1250::encode(settings.listPlan), win1250::encode(settings.listZan)};

    const int count = int(chart.size());
    // Progress counts chart entries, exported or not, so it reaches count at the end.
    feedback.setProgress(count, 0);
    int position = 0;
    for (const ChartAccount& entry : chart) {
        // The converted number serves both as the written account and as the prefix searched among
        // the kso.dbf keys.
        const QByteArray account = convertFromCharStandard(entry.number, settings.charStandard);
        if (isExportedAccount(account, lists)) {
            StatementRow row;
            // A chart account with no balances record writes no row; an error raised here ends the
            // walk, with the rows sunk so far already delivered.
            if (balances.addTo(account, row)) {
                row.account = account;
                row.accountAsWritten = cleanQuotesAndBars(account);
                row.name = convertFromCharStandard(entry.name, settings.charStandard);
                sink(row);
            }
        }
        feedback.setProgress(count, ++position);
    }
}

void readDosFk(const ExportSettings& settings, int period, StatementWriter& writer, Feedback& feedback)
{
    // Each row goes straight to the writer as it is built.
    readDosFk(
        settings, period, [&writer](const StatementRow& row) { writer.writeStatementRow(row); }, feedback);
}
