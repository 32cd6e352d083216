#include "fk/dos/LeftOutGroups.h"

#include <sys/mman.h>

#include <QtEndian>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <system_error>

#include "platform/Win1250.h"
#include "statement/TextConversion.h"

namespace dosfk {

template <class T>
void* Room<T>::take(size_t bytes, bool huge, size_t& mapped)
{
    constexpr size_t kHuge = size_t(2) << 20;
    mapped = 0;
    // Huge pages only for a room that fills its pages (but for a few
    // bytes): a huge page is resident as a whole.
    const size_t size = (bytes + kHuge - 1) & ~(kHuge - 1);
    if (!huge || size - bytes > kHuge / 64) {
        void* data = std::calloc(std::max<size_t>(bytes, 1), 1);
        if (!data)
            throw std::bad_alloc();
        return data;
    }
    // A huge page must begin on a 2 MiB boundary: map more and give back
    // what lies outside the boundaries.
    void* map = ::mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED)
        throw std::bad_alloc();
    const auto at = reinterpret_cast<uintptr_t>(map);
    const uintptr_t start = (at + kHuge - 1) & ~uintptr_t(kHuge - 1);
    if (start > at)
        ::munmap(map, start - at);
    if (const uintptr_t end = at + size + kHuge; end > start + size)
        ::munmap(reinterpret_cast<void*>(start + size), end - (start + size));
#ifdef MADV_HUGEPAGE
    ::madvise(reinterpret_cast<void*>(start), size, MADV_HUGEPAGE);  // a request; refused is fine
#endif
    mapped = size;
    return reinterpret_cast<void*>(start);
}

template <class T>
void Room<T>::give(void* data, size_t mapped)
{
    if (mapped)
        ::munmap(data, mapped);
    else
        std::free(data);
}

template class Room<quint64>;
template class Room<LeftOutGroups::Group>;

namespace {

// How many accounts are put in order by a partial sort before all of them
// are sorted.
constexpr size_t kFew = 32;

// The four amounts of a row from the four sums.
LeftOutAmounts amountsOf(const Amount (&sums)[kSums])
{
    return {sums[kTurnoverDebit], sums[kTurnoverCredit], sums[kOpeningDebit] + sums[kTurnoverDebit],
            sums[kOpeningCredit] + sums[kTurnoverCredit]};
}

}  // namespace

LeftOutGroups::LeftOutGroups(const int (&decimals)[kSums], int charStandard) : m_charStandard(charStandard)
{
    std::copy(std::begin(decimals), std::end(decimals), std::begin(m_decimals));
}

void LeftOutGroups::addPlain(quint64 hash, const char* key, int keySize, const qint64* sums, int records)
{
    const quint32 n = groupOf(hash, key, keySize);
    Group& g = group(n);
    g.records += records;
    for (int s = 0; s < kSums; ++s) {
        qint64 total = 0;
        if (!__builtin_add_overflow(qint64(g.plain[s]), sums[s], &total) && total == qint32(total)) {
            g.plain[s] = qint32(total);
            continue;
        }
        Amount& rest = m_rests[n][size_t(s)];
        rest += toAmount(g.plain[s], m_decimals[s]);
        rest += toAmount(sums[s], m_decimals[s]);
        g.plain[s] = 0;
    }
}

void LeftOutGroups::addExact(quint64 hash, const char* key, int keySize, const Amount (&sums)[kSums])
{
    const quint32 n = groupOf(hash, key, keySize);
    ++group(n).records;
    std::array<Amount, kSums>& rest = m_rests[n];
    for (int s = 0; s < kSums; ++s)
        rest[size_t(s)] += sums[s];
}

std::pair<int, LeftOutAmounts> LeftOutGroups::finish(std::shared_ptr<const Chart> chart)
{
    m_chart = std::move(chart);
    m_slots = {};
    int records = 0;
    qint64 plain[kSums] = {};
    Amount rest[kSums];
    for (size_t n = 0; n < m_count; ++n) {
        const Group& g = group(n);
        records += g.records;
        for (int s = 0; s < kSums; ++s) {
            const qint64 before = plain[s];
            if (__builtin_add_overflow(before, qint64(g.plain[s]), &plain[s])) {
                rest[s] += toAmount(before, m_decimals[s]);
                plain[s] = g.plain[s];
            }
        }
    }
    for (const auto& [group, sums] : m_rests) {
        for (int s = 0; s < kSums; ++s)
            rest[s] += sums[size_t(s)];
    }
    for (int s = 0; s < kSums; ++s)
        rest[s] += toAmount(plain[s], m_decimals[s]);
    return {records, amountsOf(rest)};
}

LeftOutAccount LeftOutGroups::at(size_t i) const
{
    putInOrder(i + 1);
    const quint32 n = m_order[i];
    const Group& g = group(n);
    const QByteArray key = keyOf(g);
    LeftOutAccount account;
    account.account = win1250::decode(convertFromCharStandard(key, m_charStandard));
    // The chart's name when the chart holds exactly this number.
    if (const Chart::Entry* entry = m_chart->find(key))
        account.name =
            win1250::decode(convertFromCharStandard(m_chart->name(*entry).toByteArray(), m_charStandard));
    account.records = g.records;
    Amount sums[kSums];
    for (int s = 0; s < kSums; ++s)
        sums[s] = toAmount(g.plain[s], m_decimals[s]) + restOf(n, s);
    account.amounts = amountsOf(sums);
    return account;
}

QByteArray LeftOutGroups::keyOf(const Group& g) const
{
    QByteArray key(g.head, std::min<int>(g.keySize, kHead));
    key.append(tailOf(g));
    return key;
}

Amount LeftOutGroups::restOf(quint32 n, int sum) const
{
    if (m_rests.empty())
        return Amount();
    const auto at = m_rests.find(n);
    return at == m_rests.end() ? Amount() : at->second[size_t(sum)];
}

// `key` has 8 bytes readable beyond its end: the head is compared a word
// at a time (a group's head and keySize are 24 bytes).
bool LeftOutGroups::sameKey(const Group& g, const char* key, int keySize) const
{
    static_assert(offsetof(Group, keySize) == offsetof(Group, head) + kHead);
    if (g.keySize != keySize)
        return false;
    const int inHead = std::min(keySize, kHead);
    for (int c = 0; c < inHead; c += 8) {
        quint64 a;
        quint64 b;
        std::memcpy(&a, g.head + c, 8);
        std::memcpy(&b, key + c, 8);
        const int n = inHead - c;
        const quint64 mask = n >= 8 ? ~quint64(0) : (quint64(1) << (8 * n)) - 1;
        if (((a ^ b) & mask) != 0)
            return false;
    }
    return keySize <= kHead ||
           std::memcmp(m_tails.constData() + g.tailAt, key + kHead, size_t(keySize - kHead)) == 0;
}

// The group of this SYM_KONTA; a new one (no records, nothing summed) when
// there is none yet.
quint32 LeftOutGroups::groupOf(quint64 hash, const char* key, int keySize)
{
    if ((m_count + 1) * 4 > m_slots.size() * 3)
        grow();
    const size_t mask = m_slots.size() - 1;
    const quint32 bits = placeBits(hash);
    size_t i = bits >> (32 - m_slotBits);
    for (; m_slots[i] != 0; i = (i + 1) & mask) {
        const quint64 slot = m_slots[i];
        if (quint32(slot >> 32) == bits && sameKey(group(quint32(slot) - 1), key, keySize))
            return quint32(slot) - 1;
    }
    if (m_count % kChunk == 0)
        m_chunks.emplace_back(kChunk, m_chunks.size() >= kFirstHugeChunk);
    Group& g = group(m_count);
    g = Group{{}, 0, quint32(m_tails.size()), {}, quint16(keySize)};
    std::memcpy(g.head, key, size_t(std::min(keySize, kHead)));
    if (keySize > kHead)
        m_tails.append(key + kHead, keySize - kHead);
    m_slots[i] = (quint64(bits) << 32) | quint64(++m_count);
    return quint32(m_count - 1);
}

void LeftOutGroups::grow()
{
    Room<quint64> old = std::move(m_slots);
    m_slotBits = old.empty() ? 10 : m_slotBits + 1;
    m_slots = Room<quint64>(size_t(1) << m_slotBits);
    const size_t mask = m_slots.size() - 1;
    for (size_t o = 0; o < old.size(); ++o) {
        const quint64 slot = old[o];
        if (slot == 0)
            continue;
        size_t i = quint32(slot >> 32) >> (32 - m_slotBits);
        while (m_slots[i] != 0)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}

// Byte order of the numbers.
bool LeftOutGroups::before(quint32 a, quint32 b) const
{
    const Group& x = group(a);
    const Group& y = group(b);
    if (const int c = std::memcmp(x.head, y.head, kHead))
        return c < 0;
    // The heads are zero-padded, and no number ends in a zero byte: with
    // equal heads a number that fits its head is a prefix of the other.
    if (x.keySize <= kHead || y.keySize <= kHead)
        return x.keySize < y.keySize;
    return compareBytes(tailOf(x), tailOf(y)) < 0;
}

// Makes the first `count` places of m_order the first accounts by number:
// a partial sort for the first few, all of them otherwise.
void LeftOutGroups::putInOrder(size_t count) const
{
    if (count <= m_ordered)
        return;
    if (m_order.empty()) {
        m_order.resize(m_count);
        for (size_t n = 0; n < m_count; ++n)
            m_order[n] = quint32(n);
    }
    if (count <= kFew && m_count > kFew) {
        std::partial_sort(m_order.begin(), m_order.begin() + kFew, m_order.end(),
                          [this](quint32 a, quint32 b) { return before(a, b); });
        m_ordered = kFew;
        return;
    }
    // By the first bytes (big-endian) held beside each index, so that most
    // comparisons need no look at the groups.
    constexpr int kWords = kHead / 8;
    struct Item {
        quint64 head[kWords];
        quint32 group;
    };
    std::vector<Item> items(m_count);
    for (size_t n = 0; n < m_count; ++n) {
        items[n].group = quint32(n);
        for (int w = 0; w < kWords; ++w)
            items[n].head[w] = qFromBigEndian<quint64>(group(n).head + 8 * w);
    }
    std::sort(items.begin(), items.end(), [this](const Item& a, const Item& b) {
        for (int w = 0; w < kWords; ++w) {
            if (a.head[w] != b.head[w])
                return a.head[w] < b.head[w];
        }
        return before(a.group, b.group);
    });
    for (size_t n = 0; n < m_count; ++n)
        m_order[n] = items[n].group;
    m_ordered = m_count;
}

int LeftOutHandOver::blockRecords(int recordLength)
{
    // About 128 KiB: the four of them stay in the reading core's cache
    // beside the exported numbers' filter.
    return std::max(1, (128 << 10) / std::max(1, recordLength));
}

LeftOutHandOver::LeftOutHandOver(LeftOutGroups& groups, const RecordAmounts& amounts, int keyOffset,
                                 int recordLength)
    : m_groups(groups), m_amounts(amounts), m_keyOffset(keyOffset), m_recordLength(recordLength)
{
    const size_t records = size_t(blockRecords(recordLength));
    for (Block& block : m_blocks) {
        block.items.reserve(records);
        block.bytes = std::make_unique_for_overwrite<char[]>(records * size_t(recordLength) + kSlack);
        std::memset(block.bytes.get() + records * size_t(recordLength), 0, kSlack);
        m_free.push_back(&block);
    }
    m_filling = m_free.back();
    m_free.pop_back();
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread to be had: the reading groups its blocks itself.
    }
}

LeftOutHandOver::~LeftOutHandOver()
{
    {
        const std::lock_guard lock(m_mutex);
        m_dropping = true;
    }
    stop();
}

QString LeftOutHandOver::finish()
{
    stop();
    if (m_error)
        std::rethrow_exception(m_error);
    return m_problem;
}

// Gives the filled block to the thread and takes an empty one.
void LeftOutHandOver::handOver()
{
    if (!m_thread.joinable()) {
        if (!m_error && m_problem.isEmpty()) {
            try {
                group(*m_filling);
            } catch (...) {
                m_error = std::current_exception();
            }
        }
        m_filling->items.clear();
        return;
    }
    std::unique_lock lock(m_mutex);
    m_full.push_back(m_filling);
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return !m_free.empty(); });
    m_filling = m_free.back();
    m_free.pop_back();
}

void LeftOutHandOver::stop()
{
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

// The thread: groups the blocks in the order they were read until the
// reading is done and none is left.
void LeftOutHandOver::run()
{
    for (;;) {
        Block* block = nullptr;
        bool dropping = false;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_full.empty() || m_done; });
            if (m_full.empty())
                return;
            block = m_full.front();
            m_full.pop_front();
            dropping = m_dropping;
        }
        if (!m_error && m_problem.isEmpty() && !dropping) {
            try {
                group(*block);
            } catch (...) {
                m_error = std::current_exception();
            }
        }
        block->items.clear();
        {
            const std::lock_guard lock(m_mutex);
            m_free.push_back(block);
        }
        m_changed.notify_all();
    }
}

void LeftOutHandOver::group(Block& block)
{
    const char* const bytes = block.bytes.get();

    // The amounts of each record, records of one account that follow each
    // other summed into one run (most files keep them together). Records
    // with no amount for the period count for nothing.
    m_runs.clear();
    m_exact.clear();
    qint64 plain[kSums];
    Amount exact[kSums];
    for (const Item& item : block.items) {
        const char* record = bytes + size_t(item.index) * size_t(m_recordLength);
        const char* key = record + m_keyOffset;
        if (m_amounts.takePlain(record, plain)) {
            if ((plain[0] | plain[1] | plain[2] | plain[3]) == 0)
                continue;
            if (!m_runs.empty()) {
                Run& last = m_runs.back();
                if (last.exact < 0 && last.keySize == item.keySize &&
                    std::memcmp(last.key, key, size_t(item.keySize)) == 0) {
                    qint64 sums[kSums];
                    bool fits = true;
                    for (int s = 0; s < kSums; ++s)
                        fits &= !__builtin_add_overflow(last.plain[s], plain[s], &sums[s]);
                    if (fits) {
                        std::copy(std::begin(sums), std::end(sums), last.plain);
                        ++last.records;
                        continue;
                    }
                }
            }
            Run& run = m_runs.emplace_back();
            run = {key, item.keySize, 1, -1, {plain[0], plain[1], plain[2], plain[3]}, 0};
            continue;
        }
        if (!m_amounts.takeExact(record, block.first + int(item.index), exact, m_problem))
            return;  // the left-out records cannot be told: nothing more is grouped
        if (std::all_of(std::begin(exact), std::end(exact), [](const Amount& a) { return a.isZero(); }))
            continue;
        m_runs.push_back({key, item.keySize, 1, int(m_exact.size()), {}, 0});
        m_exact.push_back({exact[0], exact[1], exact[2], exact[3]});
    }

    // Each run to its group, the places and groups of the runs a few ahead
    // asked for from memory meanwhile.
    constexpr size_t kAhead = 8;
    for (Run& run : m_runs)
        run.hash = LeftOutGroups::hashOf(run.key, run.keySize);
    for (size_t r = 0; r < m_runs.size(); ++r) {
        if (r + 2 * kAhead < m_runs.size())
            m_groups.prefetchPlace(m_runs[r + 2 * kAhead].hash);
        if (r + kAhead < m_runs.size())
            m_groups.prefetchGroup(m_runs[r + kAhead].hash);
        const Run& run = m_runs[r];
        if (run.exact < 0) {
            m_groups.addPlain(run.hash, run.key, run.keySize, run.plain, run.records);
        } else {
            const std::array<Amount, kSums>& e = m_exact[size_t(run.exact)];
            const Amount sums[kSums] = {e[0], e[1], e[2], e[3]};
            m_groups.addExact(run.hash, run.key, run.keySize, sums);
        }
    }
}

}  // namespace dosfk
