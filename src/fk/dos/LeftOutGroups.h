#pragma once

// The balances records of kso.dbf that no statement row carries, counted
// while the file is read.

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fk/dos/DbaseNumber.h"
#include "fk/dos/DosFkParts.h"
#include "statement/FeedSummary.h"

namespace dosfk {

// Zero-filled room for `size` values of a trivial type, that never moves.
// A room of 2 MiB and more can be mapped on huge pages (where the system
// gives them on request): the groups and their table are read all over,
// and with small pages most look-ups would miss the TLB as well as the
// cache. A huge page is resident as a whole once touched.
template <class T>
class Room {
public:
    Room() = default;
    explicit Room(size_t size, bool huge = true) : m_size(size)
    {
        m_data = static_cast<T*>(take(size * sizeof(T), huge, m_mapped));
    }
    Room(Room&& other) noexcept { *this = std::move(other); }
    Room& operator=(Room&& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_mapped, other.m_mapped);
        return *this;
    }
    ~Room() { give(m_data, m_mapped); }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T& operator[](size_t i) { return m_data[i]; }
    const T& operator[](size_t i) const { return m_data[i]; }

private:
    static void* take(size_t bytes, bool huge, size_t& mapped);
    static void give(void* data, size_t mapped);
    T* m_data = nullptr;
    size_t m_size = 0;
    size_t m_mapped = 0;  // bytes mapped; 0 when taken from the heap
};

// The left-out records added up per SYM_KONTA (as stored), in a hash table
// of their own: what is kept grows with the number of such accounts, not of
// records. The number of records and the totals are known when the reading
// is over; the accounts are put in order, named from the chart and made
// into texts only when someone asks for them (the terminal asks for the
// first few).
class LeftOutGroups final : public LeftOutAccounts::Source {
public:
    LeftOutGroups(const int (&decimals)[kSums], int charStandard);

    // The hash of an account number, eight bytes at a time.
    static quint64 hashOf(const char* key, int keySize)
    {
        quint64 hash = kHashStart ^ quint64(keySize);
        int c = 0;
        for (; c + 8 <= keySize; c += 8) {
            quint64 word;
            std::memcpy(&word, key + c, 8);
            hash = mixed(hash ^ word);
            hash ^= hash >> 29;
        }
        if (c < keySize) {
            quint64 word = 0;
            std::memcpy(&word, key + c, size_t(keySize - c));
            hash = mixed(hash ^ word);
            hash ^= hash >> 29;
        }
        return hash;
    }

    // Asks for the place of this hash in the table from memory, and for
    // the group it holds once the place is there: the blocks are grouped
    // with these asked for a few records ahead.
    void prefetchPlace(quint64 hash) const
    {
        if (!m_slots.empty())
            prefetch(&m_slots[placeBits(hash) >> (32 - m_slotBits)]);
    }
    void prefetchGroup(quint64 hash) const
    {
        if (m_slots.empty())
            return;
        if (const quint32 n = quint32(m_slots[placeBits(hash) >> (32 - m_slotBits)])) {
            // A group may stand across two cache lines.
            const char* const g = reinterpret_cast<const char*>(&group(n - 1));
            prefetch(g);
            prefetch(g + sizeof(Group) - 1);
        }
    }

    // Adds the sums of `records` records (in units of 10^-decimals) of one
    // account. `key` has 8 bytes readable beyond its end.
    void addPlain(quint64 hash, const char* key, int keySize, const qint64* sums, int records);
    // Adds one record's sums in any form.
    void addExact(quint64 hash, const char* key, int keySize, const Amount (&sums)[kSums]);

    // Ends the reading: the names will come from `chart`. Returns the
    // number of records and the totals.
    std::pair<int, LeftOutAmounts> finish(std::shared_ptr<const Chart> chart);

    size_t size() const override { return m_count; }
    LeftOutAccount at(size_t i) const override;

private:
    // The bits of a hash that pick a place in a table of up to 2^32 places.
    static quint32 placeBits(quint64 hash) { return quint32(mixed(hash) >> 32); }

    static constexpr int kHead = 22;
    // One account in 48 bytes: most numbers fit in `head`, and most sums in
    // 32 bits (what does not is kept in m_rests).
    struct alignas(16) Group {
        qint32 plain[kSums];  // in units of 10^-decimals
        qint32 records;
        quint32 tailAt;    // the bytes beyond `head`, in m_tails
        char head[kHead];  // the number's first bytes, zero-padded
        quint16 keySize;
    };
    static_assert(sizeof(Group) == 48);
    // The groups in chunks of 2 MiB that never move, so that growing
    // copies nothing.
    static constexpr size_t kChunk = (size_t(2) << 20) / sizeof(Group);
    // Chunks on huge pages from this one on: where there are few groups,
    // the last chunk's unused part would weigh more than the pages save.
    static constexpr size_t kFirstHugeChunk = 4;

    Group& group(size_t i) { return m_chunks[i / kChunk][i % kChunk]; }
    const Group& group(size_t i) const { return m_chunks[i / kChunk][i % kChunk]; }
    QByteArray keyOf(const Group& g) const;
    QByteArrayView tailOf(const Group& g) const
    {
        return {m_tails.constData() + g.tailAt, qsizetype(std::max(0, g.keySize - kHead))};
    }
    Amount restOf(quint32 n, int sum) const;
    bool sameKey(const Group& g, const char* key, int keySize) const;
    quint32 groupOf(quint64 hash, const char* key, int keySize);
    void grow();
    bool before(quint32 a, quint32 b) const;
    void putInOrder(size_t count) const;

    int m_decimals[kSums] = {};
    int m_charStandard = 0;
    std::vector<Room<Group>> m_chunks;
    size_t m_count = 0;
    QByteArray m_tails;
    // Per group, what of its sums does not fit `plain`: amounts in other
    // forms and sums that grew too large. Rare.
    std::unordered_map<quint32, std::array<Amount, kSums>> m_rests;
    // Open addressing while kso.dbf is read: a group's index + 1 in the
    // low half, 0 for a free place, and the bits of its mixed hash that pick
    // a place in the high half, so that a look-up reads only the group it
    // is after; at most three quarters of the places taken.
    Room<quint64> m_slots;
    int m_slotBits = 0;
    std::shared_ptr<const Chart> m_chart;
    // The groups by number; the first m_ordered of them in place.
    mutable std::vector<quint32> m_order;
    mutable size_t m_ordered = 0;
};

// Hands the left-out records over to a thread of its own, which reads their
// amounts and adds them to their groups while the reading goes on. The
// reading reads kso.dbf into the hand-over's blocks and only marks which
// records of a block are left out; a block that has some goes to the
// thread whole, and the look-ups in the table of their accounts, which jump
// about in memory, are made by the other core. A few blocks are used again
// and again, and the reading waits when all of them are full. Where no
// thread can be started, the reading groups each block itself.
class LeftOutHandOver {
public:
    // Records of kso.dbf in one block.
    static int blockRecords(int recordLength);

    // `amounts` says where the amounts are in a record (it must outlive the
    // hand-over); SYM_KONTA is at `keyOffset`; a record has `recordLength`
    // bytes.
    LeftOutHandOver(LeftOutGroups& groups, const RecordAmounts& amounts, int keyOffset, int recordLength);
    // Waits for the thread; what it has not grouped yet is dropped.
    ~LeftOutHandOver();
    LeftOutHandOver(const LeftOutHandOver&) = delete;
    LeftOutHandOver& operator=(const LeftOutHandOver&) = delete;

    // Where the reading reads the next block: room for blockRecords()
    // records as stored.
    char* room() { return m_filling->bytes.get(); }
    // Record `index` of the block being filled is left out; `keySize` is
    // the length of its SYM_KONTA without trailing blanks.
    void add(int index, int keySize) { m_filling->items.push_back({quint32(index), qint32(keySize)}); }
    // The block is read; its first record is physical record `first`
    // (0-based), which names a record whose amount cannot be read. A block
    // with left-out records goes to the thread, and another is taken.
    void blockRead(int first)
    {
        if (m_filling->items.empty())
            return;
        m_filling->first = first;
        handOver();
    }

    // Waits until every record handed over is grouped. Returns why the
    // left-out records cannot be told (an amount that holds no number, as
    // the reading would report it), empty when they can; raises again what
    // the grouping raised (running out of memory, say).
    QString finish();

private:
    static constexpr size_t kSlack = 16;  // bytes readable beyond a block's last record
    struct Item {
        quint32 index;  // of the record in its block
        qint32 keySize;
    };
    struct Block {
        std::vector<Item> items;
        std::unique_ptr<char[]> bytes;  // blockRecords() records and kSlack bytes
        int first = 0;
    };
    // A run of records of one account, summed before its one look-up.
    struct Run {
        const char* key;
        int keySize;
        int records;
        int exact;  // index into m_exact, or -1 when `plain` holds the sums
        qint64 plain[kSums];
        quint64 hash;
    };

    void handOver();
    void stop();
    void run();
    void group(Block& block);

    LeftOutGroups& m_groups;
    const RecordAmounts& m_amounts;
    int m_keyOffset;
    int m_recordLength;
    Block m_blocks[4];
    Block* m_filling = nullptr;  // the reading's own
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Block*> m_full;  // waiting for the thread, oldest first
    std::vector<Block*> m_free;
    bool m_done = false;
    bool m_dropping = false;  // set when the reading failed: nothing more is grouped
    // The grouping's own (the thread's, or the reading's when there is no
    // thread); read after the thread ended.
    std::exception_ptr m_error;
    QString m_problem;
    std::vector<Run> m_runs;
    std::vector<std::array<Amount, kSums>> m_exact;
    std::thread m_thread;
};

}  // namespace dosfk
