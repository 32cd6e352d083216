#include "fk/dos/DosFkSource.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <future>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "fk/dos/DbaseNumber.h"
#include "fk/dos/DosFkParts.h"
#include "fk/dos/LeftOutGroups.h"
#include "platform/DbfTable.h"
#include "platform/Error.h"
#include "platform/Win1250.h"
#include "statement/AccountGroups.h"
#include "statement/TextConversion.h"

using namespace dosfk;

namespace {

QByteArray monthFieldName(QByteArrayView side, int month)
{
    QByteArray name = side.toByteArray();
    if (month < 10)
        name += '0';
    name += QByteArray::number(month);
    return name;
}

int maxDecimals(const DbfTable& table, const std::vector<int>& fields)
{
    int decimals = 0;
    for (const int field : fields)
        decimals = std::max(decimals, table.field(field).decimals);
    return decimals;
}

std::vector<int> monthFields(const DbfTable& table, QByteArrayView side, int period, int firstMonth = 1)
{
    std::vector<int> fields;
    for (int month = firstMonth; month <= period; ++month)
        fields.push_back(table.requireField(monthFieldName(side, month)));
    return fields;
}

// The fields of kso.dbf that one period needs, and the four sums of the
// current record. Several periods read at once take the months in pieces:
// firstMonth to period, with the openings in the first piece alone.
class RecordSums {
public:
    RecordSums(const DbfTable& table, int period, int firstMonth = 1, bool withOpenings = true,
               int debitDecimals = -1, int creditDecimals = -1)
    {
        // In the order the sums are taken: debit months, credit months, openings.
        std::vector<int> fields[kSums];
        try {
            fields[kTurnoverDebit] = monthFields(table, "WN", period, firstMonth);
            fields[kTurnoverCredit] = monthFields(table, "MA", period, firstMonth);
            if (withOpenings) {
                fields[kOpeningDebit] = {table.requireField("BO_WN")};
                fields[kOpeningCredit] = {table.requireField("BO_MA")};
            }
        } catch (const TarvinError& e) {
            m_missingField = e.text();
            return;
        }
        m_amounts.setPath(table.path());
        for (int s = 0; s < kSums; ++s) {
            // The scale of each sum: the most decimals of its fields.
            std::vector<RecordAmounts::Field> taken;
            for (const int field : fields[s]) {
                const DbfTable::Field& f = table.field(field);
                taken.push_back({f.offset, f.length, f.name});
            }
            int decimals = maxDecimals(table, fields[s]);
            if (s == kTurnoverDebit && debitDecimals >= 0)
                decimals = debitDecimals;
            if (s == kTurnoverCredit && creditDecimals >= 0)
                decimals = creditDecimals;
            m_amounts.setSum(s, std::move(taken), decimals);
        }
    }

    // Why no record can be summed (a field the period needs is missing);
    // empty when they can.
    const QString& missingField() const { return m_missingField; }
    int decimals(int sum) const { return m_amounts.decimals(sum); }
    const RecordAmounts& amounts() const { return m_amounts; }

    // A record's sums in units of 10^-decimals(sum), when all its amounts
    // are plain numbers and the sums fit; false otherwise.
    bool takePlain(const char* record, qint64 (&sums)[kSums]) const
    {
        return m_amounts.takePlain(record, sums);
    }

    // A record's sums, whatever form its amounts take; raises TarvinError
    // naming a field that cannot be read (of physical record `recordNumber`).
    void take(const char* record, int recordNumber, Amount (&sums)[kSums]) const
    {
        QString problem;
        if (!m_amounts.takeExact(record, recordNumber, sums, problem))
            throw TarvinError(problem);
    }

private:
    RecordAmounts m_amounts;
    QString m_missingField;
};

}  // namespace

// The chart in account order, and per exported account number the sums of
// the balances records that begin with it.
//
// kso.dbf is read once, front to back, and nothing of it is kept but sums.
// Each record is added to the longest exported account number that its
// SYM_KONTA begins with (looked up in a hash table, longest length first).
// Afterwards each account's sums are added to the account whose number is
// the longest proper prefix of its own, longest numbers first, so that every
// account ends with the records of all the numbers that begin with it.
//
// The records come in no order, so the account of each is somewhere else in
// memory: its place in the table is asked for from memory before the
// record's amounts are read, and is there when they are added.
struct DosFkData::Data {
    using ChartEntry = Chart::Entry;
    static constexpr int kHead = 20;
    // One place of the account table: an exported account number (chart
    // entries with the same number share it) and its sums, in one cache line.
    struct alignas(64) Account {
        qint64 plain[kSums] = {};  // in units of 10^-decimals
        quint32 tag = 0;           // high half of the number's hash
        int numberSize = 0;        // 0: a free place
        int records = 0;           // balances records that begin with the number
        char head[kHead] = {};     // the number's first bytes; all of it in `numbers`
    };
    struct BadRecord {
        QByteArray key;
        int record;
        QString error;
    };

    int charStandard = 0;
    // Shared with the left-out accounts, which take their names from it.
    std::shared_ptr<Chart> chartData = std::make_shared<Chart>();
    // The accounts by their numbers' hashes (open addressing), 2^tableBits
    // places, at most half of them taken; and per place:
    std::vector<Account> accounts;
    int tableBits = 0;
    std::vector<qsizetype> numberAt;  // the number (converted), in `numbers`
    std::vector<int> parent;          // the account whose number is the longest proper prefix of this one
    std::vector<int> badRecord;       // index into `badRecords` of the first record that cannot be summed
    QByteArray numbers;
    std::vector<int> lengths;  // distinct lengths of the exported numbers, ascending
    // One bit per 2^filterBits hash values: clear when no exported number
    // has such a hash.
    std::vector<quint64> filter;
    int filterBits = 0;
    // What does not fit `plain`: amounts in other forms and sums that grew
    // too large; empty until needed.
    std::vector<std::array<Amount, kSums>> rest;
    int decimals[kSums] = {};
    std::vector<BadRecord> badRecords;
    QString missingField;

    // The records that begin with no exported number (so no row carries
    // them) and have a non-zero amount; made when kso.dbf is read.
    bool countLeftOut = true;
    std::shared_ptr<LeftOutGroups> leftOutGroups;  // none when they are not counted
    int leftOutRecords = 0;
    LeftOutAmounts leftOutTotals;
    QString leftOutProblem;  // why the left-out records cannot be told; empty when they can

    QByteArrayView number(const ChartEntry& e) const { return chartData->number(e); }
    QByteArrayView name(const ChartEntry& e) const { return chartData->name(e); }
    QByteArrayView number(int account) const
    {
        return {numbers.constData() + numberAt[size_t(account)], accounts[size_t(account)].numberSize};
    }

    // Where the look-up of a number with this hash starts.
    size_t home(quint64 hash) const { return size_t(mixed(hash) >> (64 - tableBits)); }
    bool mayHave(quint64 hash) const
    {
        const quint64 bit = mixed(hash) >> (64 - filterBits);
        return (filter[bit >> 6] >> (bit & 63)) & 1;
    }
    // The place of the account whose number is `key` (`hash` its hash), or
    // the free place where it would go.
    size_t place(quint64 hash, const char* key, int size) const
    {
        const auto tag = quint32(hash >> 32);
        const size_t mask = accounts.size() - 1;
        for (size_t i = home(hash);; i = (i + 1) & mask) {
            const Account& a = accounts[i];
            if (a.numberSize == 0)
                return i;
            if (a.tag == tag && a.numberSize == size &&
                std::memcmp(a.head, key, size_t(std::min(size, kHead))) == 0 &&
                (size <= kHead || std::memcmp(numbers.constData() + numberAt[i] + kHead, key + kHead,
                                              size_t(size - kHead)) == 0))
                return i;
        }
    }
    // The account whose number is `key`; -1 when none.
    int find(quint64 hash, const char* key, int size) const
    {
        if (!mayHave(hash))
            return -1;
        const size_t i = place(hash, key, size);
        return accounts[i].numberSize == 0 ? -1 : int(i);
    }

    // Adds `sums` (in units of 10^-decimals) to the account's.
    void addPlain(int account, const qint64 (&sums)[kSums])
    {
        qint64* plain = accounts[size_t(account)].plain;
        for (int s = 0; s < kSums; ++s) {
            const qint64 before = plain[s];
            if (__builtin_add_overflow(before, sums[s], &plain[s])) {
                restOf(account)[size_t(s)] += toAmount(before, decimals[s]);
                plain[s] = sums[s];
            }
        }
    }
    std::array<Amount, kSums>& restOf(int account)
    {
        if (rest.empty())
            rest.resize(accounts.size());
        return rest[size_t(account)];
    }
    // The first of two bad records in account number order (then physical order).
    int firstBad(int a, int b) const
    {
        if (a < 0 || b < 0)
            return a < 0 ? b : a;
        const BadRecord& x = badRecords[size_t(a)];
        const BadRecord& y = badRecords[size_t(b)];
        const int c = compareBytes(x.key, y.key);
        return (c < 0 || (c == 0 && x.record < y.record)) ? a : b;
    }
    Amount total(int account, int sum) const
    {
        Amount t = toAmount(accounts[size_t(account)].plain[sum], decimals[sum]);
        if (!rest.empty())
            t += rest[size_t(account)][size_t(sum)];
        return t;
    }

    void readChart(const QString& path, const AccountLists& lists);
    // SYM_KONTA's length without trailing blanks, as DbfTable::textView gives it.
    static int keySize(const char* key, int length)
    {
        while (length > 0 && (key[length - 1] == ' ' || key[length - 1] == '\0'))
            --length;
        return length;
    }
    // The exported numbers that the key may begin with, shortest first: their
    // hashes and lengths, their places asked for from memory meanwhile.
    // Gives how many there are.
    size_t candidates(const char* key, int size, quint64* hashes, int* candidateLengths) const
    {
        quint64 hash = kHashStart;
        int hashed = 0;
        size_t count = 0;
        for (size_t l = 0; l < lengths.size() && lengths[l] <= size; ++l) {
            for (; hashed < lengths[l]; ++hashed)
                hash = hashByte(hash, key[hashed]);
            if (mayHave(hash)) {
                __builtin_prefetch(&accounts[home(hash)]);
                hashes[count] = hash;
                candidateLengths[count++] = lengths[l];
            }
        }
        return count;
    }
    // The longest of the candidates that is an account; -1 when none is.
    int longestAccount(const char* key, const quint64* hashes, const int* candidateLengths,
                       size_t count) const
    {
        while (count-- > 0) {
            const size_t i = place(hashes[count], key, candidateLengths[count]);
            if (accounts[i].numberSize != 0)
                return int(i);
        }
        return -1;
    }

    void readBalances(DbfTable& table, int period);
    void addUpPrefixes();
    // The accounts that have a parent, in the order addUpPrefixes takes
    // them; made once when many periods are added up from one reading.
    std::shared_ptr<const std::vector<int>> makePrefixOrder() const;
    std::shared_ptr<const std::vector<int>> prefixOrder;

    // The texts of a chart entry's row, as written.
    struct RowTexts {
        QByteArray account;  // as matched
        QByteArray accountAsWritten;
        QByteArray name;
    };
    RowTexts rowTextsOf(const ChartEntry& entry) const
    {
        RowTexts texts;
        texts.account = number(entry.account).toByteArray();
        texts.accountAsWritten = cleanQuotesAndBars(texts.account);
        texts.name = convertFromCharStandard(name(entry).toByteArray(), charStandard);
        return texts;
    }
    // Per chart entry, made once when many walks follow one reading (the
    // copies of this object share them); null: made as each walk goes.
    std::shared_ptr<const std::vector<RowTexts>> rowTexts;
    std::shared_ptr<const std::vector<RowTexts>> makeRowTexts() const
    {
        auto texts = std::make_shared<std::vector<RowTexts>>(chartData->entries.size());
        for (size_t i = 0; i < chartData->entries.size(); ++i) {
            if (const ChartEntry& entry = chartData->entries[i]; entry.account >= 0)
                (*texts)[i] = rowTextsOf(entry);
        }
        return texts;
    }
};

void DosFkData::Data::readChart(const QString& path, const AccountLists& lists)
{
    DbfTable table(path);
    const int numberField = table.requireTextField("SYM_KONTA");
    const int nameField = table.requireTextField("NAZW_KONTA");
    QByteArray& text = chartData->text;
    std::vector<ChartEntry>& chart = chartData->entries;
    chart.reserve(size_t(table.recordCount()));
    while (table.next()) {
        const QByteArrayView n = table.textView(numberField);
        const QByteArrayView m = table.textView(nameField);
        chart.push_back({text.size(), text.size() + n.size(), quint16(n.size()), quint16(m.size()), -1});
        text.append(n);
        text.append(m);
    }
    std::stable_sort(chart.begin(), chart.end(), [this](const ChartEntry& a, const ChartEntry& b) {
        return compareBytes(number(a), number(b)) < 0;
    });

    // The exported numbers, converted, each once; equal stored numbers
    // stand together now.
    std::vector<qsizetype> exported;  // in `numbers`, as long as the stored number
    QByteArray converted;
    for (size_t i = 0; i < chart.size(); ++i) {
        ChartEntry& e = chart[i];
        if (i > 0 && number(chart[i - 1]) == number(e)) {
            e.account = chart[i - 1].account;
            continue;
        }
        converted = convertFromCharStandard(number(e).toByteArray(), charStandard);
        if (!isExportedAccount(converted, lists))
            continue;
        e.account = int(exported.size());
        exported.push_back(numbers.size());
        numbers.append(converted);
        lengths.push_back(int(converted.size()));
    }
    std::sort(lengths.begin(), lengths.end());
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());

    tableBits = 4;
    while ((size_t(1) << tableBits) < exported.size() * 2)
        ++tableBits;
    accounts.resize(size_t(1) << tableBits);
    numberAt.assign(accounts.size(), 0);
    parent.assign(accounts.size(), -1);
    badRecord.assign(accounts.size(), -1);
    // Sparse enough that few records of other accounts get past it, when
    // that costs little room: most of kso.dbf is left out with short lists.
    filterBits = std::max(tableBits + 2, std::min(tableBits + 6, 20));
    filter.assign((size_t(1) << filterBits) / 64, 0);

    // Different stored numbers can give the same converted one (an
    // apostrophe and a blank, say): they share one account.
    std::vector<int> placeOf(exported.size());
    for (size_t i = 0; i < exported.size(); ++i) {
        const qsizetype size = (i + 1 < exported.size() ? exported[i + 1] : numbers.size()) - exported[i];
        const char* key = numbers.constData() + exported[i];
        quint64 hash = kHashStart;
        for (qsizetype c = 0; c < size; ++c)
            hash = hashByte(hash, key[c]);
        const size_t at = place(hash, key, int(size));
        placeOf[i] = int(at);
        Account& a = accounts[at];
        if (a.numberSize != 0)
            continue;
        a.numberSize = int(size);
        a.tag = quint32(hash >> 32);
        std::memcpy(a.head, key, size_t(std::min(a.numberSize, kHead)));
        numberAt[at] = exported[i];
        const quint64 bit = mixed(hash) >> (64 - filterBits);
        filter[bit >> 6] |= quint64(1) << (bit & 63);
    }
    for (ChartEntry& e : chartData->entries) {
        if (e.account >= 0)
            e.account = placeOf[size_t(e.account)];
    }

    // Each account's parent: the longest proper prefix that is an account too.
    std::vector<quint64> hashes(lengths.size());
    for (size_t i = 0; i < accounts.size(); ++i) {
        if (accounts[i].numberSize == 0)
            continue;
        const QByteArrayView key = number(int(i));
        quint64 hash = kHashStart;
        qsizetype hashed = 0;
        size_t count = 0;
        for (; count < lengths.size() && lengths[count] < key.size(); ++count) {
            for (; hashed < lengths[count]; ++hashed)
                hash = hashByte(hash, key[hashed]);
            hashes[count] = hash;
        }
        while (count-- > 0 && parent[i] < 0)
            parent[i] = find(hashes[count], key.data(), lengths[count]);
    }
}

void DosFkData::Data::readBalances(DbfTable& table, int period)
{
    const DbfTable::Field& keyField = table.field(table.requireTextField("SYM_KONTA"));
    const RecordSums recordSums(table, period);
    missingField = recordSums.missingField();
    for (int s = 0; s < kSums; ++s)
        decimals[s] = recordSums.decimals(s);
    std::optional<LeftOutHandOver> handOver;
    if (countLeftOut) {
        leftOutGroups = std::make_shared<LeftOutGroups>(decimals, charStandard);
        handOver.emplace(*leftOutGroups, recordSums.amounts(), keyField.offset, table.recordLength());
    }

    // The records are read in blocks into rooms of our own (the
    // hand-over's, when the left-out records are counted: a block with some
    // goes to its thread whole, and the reading only marks them).
    const int recordLength = table.recordLength();
    const int recordCount = table.recordCount();
    const int blockRecords = LeftOutHandOver::blockRecords(recordLength);
    // The left-out records cannot be told when a field the period needs
    // is missing (the export stops there anyway).
    const bool counting = handOver && missingField.isEmpty();
    std::unique_ptr<char[]> ownRoom;
    if (!handOver)
        ownRoom = std::make_unique_for_overwrite<char[]>(size_t(blockRecords) * size_t(recordLength));
    std::vector<quint64> hashes(lengths.size());
    std::vector<int> candidateLengths(lengths.size());
    qint64 plain[kSums];
    Amount amounts[kSums];
    for (int first = 0; first < recordCount;) {
        char* const room = handOver ? handOver->room() : ownRoom.get();
        const int count = table.readRecords(first, std::min(blockRecords, recordCount - first), room);
        for (int index = 0; index < count; ++index) {
            const char* const record = room + size_t(index) * size_t(recordLength);
            if (record[0] == '*')
                continue;  // deleted
            const char* key = record + keyField.offset;
            const int keySize = Data::keySize(key, keyField.length);

            // The exported numbers that the key may begin with: their places
            // are fetched while the amounts are read.
            const size_t found = candidates(key, keySize, hashes.data(), candidateLengths.data());
            if (found == 0) {
                if (counting)
                    handOver->add(index, keySize);
                else if (handOver)
                    leftOutProblem = missingField;
                continue;
            }
            const bool plainSums = missingField.isEmpty() && recordSums.takePlain(record, plain);

            const int account = longestAccount(key, hashes.data(), candidateLengths.data(), found);
            if (account < 0) {
                if (counting)
                    handOver->add(index, keySize);
                else if (handOver)
                    leftOutProblem = missingField;
                continue;
            }

            ++accounts[size_t(account)].records;
            if (!missingField.isEmpty())
                continue;
            if (plainSums) {
                addPlain(account, plain);
                continue;
            }
            try {
                recordSums.take(record, first + index, amounts);
            } catch (const TarvinError& e) {
                // Raised when the walk reaches an account of this record.
                badRecords.push_back({QByteArray(key, keySize), first + index, e.text()});
                badRecord[size_t(account)] = firstBad(badRecord[size_t(account)], int(badRecords.size()) - 1);
                continue;
            }
            std::array<Amount, kSums>& r = restOf(account);
            for (int s = 0; s < kSums; ++s)
                r[size_t(s)] += amounts[s];
        }
        if (handOver)
            handOver->blockRead(first);
        first += count;
    }
    addUpPrefixes();

    if (!handOver)
        return;
    if (const QString problem = handOver->finish(); leftOutProblem.isEmpty())
        leftOutProblem = problem;
    if (leftOutProblem.isEmpty()) {
        std::tie(leftOutRecords, leftOutTotals) = leftOutGroups->finish(chartData);
    } else {
        leftOutGroups.reset();
    }
}

std::shared_ptr<const std::vector<int>> DosFkData::Data::makePrefixOrder() const
{
    // Longest numbers first: an account is complete before it goes to its parent.
    auto order = std::make_shared<std::vector<int>>();
    for (size_t i = 0; i < accounts.size(); ++i) {
        if (parent[i] >= 0)
            order->push_back(int(i));
    }
    std::stable_sort(order->begin(), order->end(), [this](int a, int b) {
        return accounts[size_t(a)].numberSize > accounts[size_t(b)].numberSize;
    });
    return order;
}

void DosFkData::Data::addUpPrefixes()
{
    const std::shared_ptr<const std::vector<int>> order = prefixOrder ? prefixOrder : makePrefixOrder();
    for (const int child : *order) {
        const int up = parent[size_t(child)];
        accounts[size_t(up)].records += accounts[size_t(child)].records;
        badRecord[size_t(up)] = firstBad(badRecord[size_t(up)], badRecord[size_t(child)]);
        addPlain(up, accounts[size_t(child)].plain);
        if (!rest.empty()) {
            const std::array<Amount, kSums> childRest = rest[size_t(child)];
            std::array<Amount, kSums>& parentRest = restOf(up);
            for (int s = 0; s < kSums; ++s)
                parentRest[size_t(s)] += childRest[size_t(s)];
        }
    }
}

namespace {

// What a piece of the months adds to the accounts beyond plain sums: the
// amounts in other forms, and the records that cannot be read.
struct PieceExtras {
    std::unordered_map<int, std::array<Amount, kSums>> rest;  // by account place
    std::vector<std::pair<int, QByteArray>> badKeys;          // account place, key
    std::vector<std::pair<int, QString>> badErrors;           // record number, error
    QString missingField;
};

// The most decimals of the month fields 1 to `period` that the table has:
// every piece sums at this scale, so that the pieces add up as integers.
int commonDecimals(const DbfTable& table, QByteArrayView side, int period)
{
    int decimals = 0;
    for (int month = 1; month <= period; ++month) {
        const int field = table.fieldIndex(monthFieldName(side, month));
        if (field >= 0)
            decimals = std::max(decimals, table.field(field).decimals);
    }
    return decimals;
}

}  // namespace

void DosFkData::readPeriods(const ExportSettings& settings, std::vector<int> periods,
                            const std::function<void(int period, const DosFkData& data)>& each, int threads)
{
    std::sort(periods.begin(), periods.end());
    periods.erase(std::unique(periods.begin(), periods.end()), periods.end());
    periods.erase(std::remove_if(periods.begin(), periods.end(), [](int p) { return p < 1 || p > 12; }),
                  periods.end());
    if (periods.empty())
        return;
    const size_t pieces = periods.size();

    Data first;
    first.countLeftOut = false;
    first.charStandard = settings.charStandard;
    const AccountLists lists{win1250::encode(settings.listWyd), win1250::encode(settings.listDoch),
                             win1250::encode(settings.listPlan), win1250::encode(settings.listZan)};
    DbfTable table(DbfTable::locate(settings.fkDirectory, QStringLiteral("kso.dbf")));
    const DbfTable::Field& keyField = table.field(table.requireTextField("SYM_KONTA"));
    first.readChart(DbfTable::locate(settings.fkDirectory, QStringLiteral("kpk.dbf")), lists);

    // The months in pieces: 1 to the first period (with the openings), then
    // from each period to the next; each piece's sums at one scale.
    const int lastPeriod = periods.back();
    const int debitDecimals = commonDecimals(table, "WN", lastPeriod);
    const int creditDecimals = commonDecimals(table, "MA", lastPeriod);
    std::vector<std::unique_ptr<RecordSums>> sums;
    std::vector<PieceExtras> extras(pieces);
    for (size_t j = 0; j < pieces; ++j) {
        const int firstMonth = j == 0 ? 1 : periods[j - 1] + 1;
        sums.push_back(std::make_unique<RecordSums>(table, periods[j], firstMonth, j == 0, debitDecimals,
                                                    creditDecimals));
        extras[j].missingField = sums[j]->missingField();
    }
    int decimals[kSums];
    for (int s = 0; s < kSums; ++s)
        decimals[s] = sums[0]->decimals(s);

    // The plain sums of every piece, the pieces of an account side by side:
    // the first piece's four, then the turnovers alone of each later piece,
    // which has no openings. The rows are read all over, so the smaller the
    // better.
    static_assert(kTurnoverDebit == 0 && kTurnoverCredit == 1, "the turnovers come first");
    constexpr size_t kTurnovers = 2;
    const auto pieceAt = [](size_t j) { return j == 0 ? 0 : kSums + (j - 1) * kTurnovers; };
    const auto sumsOf = [](size_t j) { return j == 0 ? size_t(kSums) : kTurnovers; };
    std::vector<int> dense(first.accounts.size(), -1);
    int accountCount = 0;
    for (size_t a = 0; a < first.accounts.size(); ++a) {
        if (first.accounts[a].numberSize != 0)
            dense[a] = accountCount++;
    }
    const size_t stride = pieceAt(pieces);
    std::vector<qint64> plainSums(size_t(accountCount) * stride, 0);

    // The texts of the rows, made once for all the periods, on a thread of
    // their own meanwhile (they need only the chart).
    auto rowTexts = std::async(std::launch::async, [&first] { return first.makeRowTexts(); });

    // The records in blocks, each block in three passes, so that what a
    // pass needs from memory is asked for by the pass before it: the table
    // places of the exported numbers a key may begin with, then the row of
    // sums of each record's account (its longest exported number, as in
    // readBalances), then the sums.
    constexpr int kBlockRecords = 256;
    const int recordLength = table.recordLength();
    const int recordCount = table.recordCount();
    const auto room = std::make_unique_for_overwrite<char[]>(size_t(kBlockRecords) * size_t(recordLength));
    const size_t lengthCount = first.lengths.size();
    std::vector<quint64> hashes(kBlockRecords * lengthCount);
    std::vector<int> candidateLengths(kBlockRecords * lengthCount);
    std::array<size_t, kBlockRecords> found{};
    std::array<int, kBlockRecords> keySizes{};
    std::array<int, kBlockRecords> blockAccounts{};
    qint64 plain[kSums];
    Amount amounts[kSums];
    for (int firstRecord = 0; firstRecord < recordCount;) {
        const int count =
            table.readRecords(firstRecord, std::min(kBlockRecords, recordCount - firstRecord), room.get());
        const auto recordAt = [&](int i) { return room.get() + size_t(i) * size_t(recordLength); };
        for (int i = 0; i < count; ++i) {
            const char* record = recordAt(i);
            found[size_t(i)] = 0;
            if (record[0] == '*')
                continue;  // deleted
            const char* key = record + keyField.offset;
            keySizes[size_t(i)] = Data::keySize(key, keyField.length);
            found[size_t(i)] = first.candidates(key, keySizes[size_t(i)], hashes.data() + size_t(i) * lengthCount,
                                                candidateLengths.data() + size_t(i) * lengthCount);
        }
        for (int i = 0; i < count; ++i) {
            const int account =
                found[size_t(i)] == 0
                    ? -1
                    : first.longestAccount(recordAt(i) + keyField.offset, hashes.data() + size_t(i) * lengthCount,
                                           candidateLengths.data() + size_t(i) * lengthCount, found[size_t(i)]);
            blockAccounts[size_t(i)] = account;
            if (account >= 0) {
                const auto* row = reinterpret_cast<const char*>(plainSums.data() +
                                                                size_t(dense[size_t(account)]) * stride);
                for (size_t byte = 0; byte < stride * sizeof(qint64); byte += 64)
                    __builtin_prefetch(row + byte, 1);
            }
        }
        for (int i = 0; i < count; ++i) {
            const int account = blockAccounts[size_t(i)];
            if (account < 0)
                continue;
            const char* record = recordAt(i);
            const int recordNumber = firstRecord + i;
            ++first.accounts[size_t(account)].records;
            qint64* accountSums = plainSums.data() + size_t(dense[size_t(account)]) * stride;
            for (size_t j = 0; j < pieces; ++j) {
                PieceExtras& extra = extras[j];
                if (!extra.missingField.isEmpty())
                    continue;
                qint64* pieceSums = accountSums + pieceAt(j);
                if (sums[j]->takePlain(record, plain)) {
                    bool fits = true;
                    qint64 added[kSums];
                    for (size_t s = 0; s < sumsOf(j); ++s)
                        fits &= !__builtin_add_overflow(pieceSums[s], plain[s], &added[s]);
                    if (fits) {
                        std::copy_n(added, sumsOf(j), pieceSums);
                        continue;
                    }
                    std::array<Amount, kSums>& r = extra.rest[account];
                    for (int s = 0; s < kSums; ++s)
                        r[size_t(s)] += toAmount(plain[s], decimals[s]);
                    continue;
                }
                try {
                    sums[j]->take(record, recordNumber, amounts);
                } catch (const TarvinError& e) {
                    extra.badKeys.emplace_back(account, QByteArray(record + keyField.offset, keySizes[size_t(i)]));
                    extra.badErrors.emplace_back(recordNumber, e.text());
                    continue;
                }
                std::array<Amount, kSums>& r = extra.rest[account];
                for (int s = 0; s < kSums; ++s)
                    r[size_t(s)] += amounts[s];
            }
        }
        firstRecord += count;
    }

    // The pieces added up in place: piece j's column then holds the sums of
    // the months up to periods[j]. A sum that would no longer fit is carried
    // on as an exact amount; the amounts of other forms and the records that
    // cannot be read count for their period and every later one.
    std::vector<std::unordered_map<int, std::array<Amount, kSums>>> restAt(pieces);
    for (size_t a = 0; a < first.accounts.size(); ++a) {
        if (dense[a] < 0)
            continue;
        qint64* column = plainSums.data() + size_t(dense[a]) * stride;
        std::array<Amount, kSums> carried{};
        bool carrying = false;
        for (size_t j = 1; j < pieces; ++j) {
            const qint64* before = column + pieceAt(j - 1);
            qint64* sum = column + pieceAt(j);
            for (size_t s = 0; s < kTurnovers; ++s) {
                const qint64 piece = sum[s];
                if (__builtin_add_overflow(before[s], piece, &sum[s])) {
                    sum[s] = piece;
                    carried[size_t(s)] += toAmount(before[s], decimals[s]);
                    carrying = true;
                }
            }
            if (carrying)
                restAt[j][int(a)] = carried;
        }
    }
    std::vector<QString> missingAt(pieces);
    std::vector<std::pair<int, Data::BadRecord>> bad;
    std::vector<size_t> badCountAt(pieces);
    std::unordered_map<int, std::array<Amount, kSums>> extraRest;
    for (size_t j = 0; j < pieces; ++j) {
        const PieceExtras& extra = extras[j];
        missingAt[j] = j > 0 && !missingAt[j - 1].isEmpty() ? missingAt[j - 1] : extra.missingField;
        for (const auto& [account, r] : extra.rest) {
            std::array<Amount, kSums>& into = extraRest[account];
            for (int s = 0; s < kSums; ++s)
                into[size_t(s)] += r[size_t(s)];
        }
        for (const auto& [account, r] : extraRest) {
            std::array<Amount, kSums>& into = restAt[j][account];
            for (int s = 0; s < kSums; ++s)
                into[size_t(s)] += r[size_t(s)];
        }
        for (size_t b = 0; b < extra.badKeys.size(); ++b)
            bad.push_back({extra.badKeys[b].first,
                           {extra.badKeys[b].second, extra.badErrors[b].first, extra.badErrors[b].second}});
        badCountAt[j] = bad.size();
    }

    // Each period: its sums put in place, then the accounts added up along
    // their prefixes, as one reading of that period does.
    first.rowTexts = rowTexts.get();
    first.prefixOrder = first.makePrefixOrder();
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex failureLock;
    std::exception_ptr failure;
    const auto work = [&] {
        // One object per thread, a copy of the first: for each period only
        // what adding up the prefixes and the bad records change is put back.
        DosFkData data;
        bool copied = false;
        for (size_t j = 0; !stop && (j = next++) < pieces;) {
            try {
                Data& d = *data.d;
                if (!copied) {
                    d = first;
                    copied = true;
                } else {
                    d.badRecord = first.badRecord;
                    d.badRecords.clear();
                    d.rest.clear();
                }
                d.missingField = missingAt[j];
                std::copy(decimals, decimals + kSums, d.decimals);
                for (size_t a = 0; a < d.accounts.size(); ++a) {
                    if (dense[a] < 0)
                        continue;
                    const qint64* row = plainSums.data() + size_t(dense[a]) * stride;
                    Data::Account& account = d.accounts[a];
                    std::copy_n(row + pieceAt(j), kTurnovers, account.plain);
                    account.plain[kOpeningDebit] = row[kOpeningDebit];
                    account.plain[kOpeningCredit] = row[kOpeningCredit];
                    account.records = first.accounts[a].records;
                }
                for (const auto& [account, r] : restAt[j])
                    d.restOf(account) = r;
                for (size_t b = 0; b < badCountAt[j]; ++b) {
                    const auto& [account, record] = bad[b];
                    d.badRecords.push_back(record);
                    d.badRecord[size_t(account)] =
                        d.firstBad(d.badRecord[size_t(account)], int(d.badRecords.size()) - 1);
                }
                d.addUpPrefixes();
                each(periods[j], data);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(failureLock);
                if (!failure)
                    failure = std::current_exception();
                stop = true;
            }
        }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < std::min(threads, int(pieces)); ++t)
        helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers)
        helper.join();
    if (failure)
        std::rethrow_exception(failure);
}

DosFkData::DosFkData() : d(std::make_unique<Data>()) {}

DosFkData::DosFkData(const ExportSettings& settings, int period, LeftOut leftOut)
    : d(std::make_unique<Data>())
{
    d->countLeftOut = leftOut == LeftOut::Count;
    d->charStandard = settings.charStandard;
    const AccountLists lists{win1250::encode(settings.listWyd), win1250::encode(settings.listDoch),
                             win1250::encode(settings.listPlan), win1250::encode(settings.listZan)};
    // kso.dbf is opened first, so that its errors come before the chart's.
    DbfTable balances(DbfTable::locate(settings.fkDirectory, QStringLiteral("kso.dbf")));
    balances.requireTextField("SYM_KONTA");
    d->readChart(DbfTable::locate(settings.fkDirectory, QStringLiteral("kpk.dbf")), lists);
    d->readBalances(balances, period);
}

DosFkData::~DosFkData() = default;

LeftOutResult DosFkData::leftOut() const
{
    LeftOutResult result;
    result.problem = d->leftOutProblem;
    if (!d->leftOutProblem.isEmpty() || !d->leftOutGroups)
        return result;
    LeftOutSummary& summary = result.summary.emplace();
    summary.records = d->leftOutRecords;
    summary.totals = d->leftOutTotals;
    summary.accounts = LeftOutAccounts(d->leftOutGroups);
    return result;
}

void DosFkData::walk(const std::function<void(const StatementRow&)>& sink, Feedback& feedback) const
{
    const int count = int(d->chartData->entries.size());
    feedback.setProgress(count, 0);
    int position = 0;
    for (const Data::ChartEntry& entry : d->chartData->entries) {
        const int account = entry.account;
        if (account >= 0 && d->accounts[size_t(account)].records > 0) {
            if (!d->missingField.isEmpty())
                throw TarvinError(d->missingField);
            if (const int bad = d->badRecord[size_t(account)]; bad >= 0)
                throw TarvinError(d->badRecords[size_t(bad)].error);
            StatementRow row;
            const Data::RowTexts texts = d->rowTexts ? (*d->rowTexts)[size_t(position)] : d->rowTextsOf(entry);
            row.account = texts.account;
            row.accountAsWritten = texts.accountAsWritten;
            row.name = texts.name;
            row.turnoverDebit = d->total(account, kTurnoverDebit);
            row.turnoverCredit = d->total(account, kTurnoverCredit);
            row.balanceDebit = d->total(account, kOpeningDebit) + row.turnoverDebit;
            row.balanceCredit = d->total(account, kOpeningCredit) + row.turnoverCredit;
            sink(row);
        }
        feedback.setProgress(count, ++position);
    }
}

Amount sumDbfAmounts(const DbfTable& record, bool withOpening, QByteArrayView side, int period)
{
    Amount sum;
    if (withOpening)
        sum += fieldAmount(record, record.requireField("BO_" + side.toByteArray()));
    const std::vector<int> fields = monthFields(record, side, period);
    FieldSum months(maxDecimals(record, fields));
    for (const int field : fields)
        months.add(record, field);
    return sum + months.total();
}

void readDosFk(const ExportSettings& settings, int period,
               const std::function<void(const StatementRow&)>& sink, Feedback& feedback)
{
    const DosFkData data(settings, period, DosFkData::LeftOut::Skip);
    data.walk(sink, feedback);
}

void readDosFk(const ExportSettings& settings, int period, StatementWriter& writer, Feedback& feedback)
{
    readDosFk(
        settings, period, [&writer](const StatementRow& row) { writer.writeStatementRow(row); }, feedback);
}
