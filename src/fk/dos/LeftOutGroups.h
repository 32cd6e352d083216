#pragma once

// The balances records of kso.dbf that no statement row carries, counted
// while the file is read.

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fk/dos/DosFkParts.h"
#include "statement/FeedSummary.h"

namespace dosfk {

// The left-out records added up per SYM_KONTA (as stored), in a hash table
// of their own: what is kept grows with the number of such accounts, not of
// records. The number of records and the totals are known when the reading
// is over; the accounts are put in order, named from the chart and made
// into texts only when someone asks for them (the terminal asks for the
// first few).
class LeftOutGroups final : public LeftOutAccounts::Source {
public:
    LeftOutGroups(const int (&decimals)[kSums], int charStandard);

    static quint64 hashOf(const char* key, int keySize)
    {
        quint64 hash = kHashStart;
        for (int c = 0; c < keySize; ++c)
            hash = hashByte(hash, key[c]);
        return hash;
    }

    // Adds one record's sums, in units of 10^-decimals.
    void addPlain(quint64 hash, const char* key, int keySize, const qint64* sums);
    // Adds one record's sums in any form.
    void addExact(quint64 hash, const char* key, int keySize, const Amount (&sums)[kSums]);

    // Ends the reading: the names will come from `chart`. Returns the
    // number of records and the totals.
    std::pair<int, LeftOutAmounts> finish(std::shared_ptr<const Chart> chart);

    size_t size() const override { return m_count; }
    LeftOutAccount at(size_t i) const override;

private:
    static constexpr int kHead = 22;
    // One account, in one cache line: most numbers fit in `head`.
    struct alignas(64) Group {
        qint64 plain[kSums];  // in units of 10^-decimals
        char head[kHead];     // the number's first bytes, zero-padded
        quint16 keySize;
        quint32 tailAt;  // the bytes beyond `head`, in m_tails
        qint32 records;
    };
    static_assert(sizeof(Group) == 64);
    // The groups in chunks that never move, so that growing copies nothing.
    static constexpr int kChunkBits = 12;
    static constexpr size_t kChunk = size_t(1) << kChunkBits;

    Group& group(size_t i) { return m_chunks[i >> kChunkBits][i & (kChunk - 1)]; }
    const Group& group(size_t i) const { return m_chunks[i >> kChunkBits][i & (kChunk - 1)]; }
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
    std::vector<std::unique_ptr<Group[]>> m_chunks;
    size_t m_count = 0;
    QByteArray m_tails;
    // Per group, what of its sums does not fit `plain`: amounts in other
    // forms and sums that grew too large. Rare.
    std::unordered_map<quint32, std::array<Amount, kSums>> m_rests;
    // Open addressing while kso.dbf is read: a group's index + 1, 0 for a
    // free place; at most half of the places taken.
    std::vector<quint32> m_slots;
    int m_slotBits = 0;
    std::vector<quint32> m_hashes;  // per group, the bits of its mixed hash that pick a place
    std::shared_ptr<const Chart> m_chart;
    // The groups by number; the first m_ordered of them in place.
    mutable std::vector<quint32> m_order;
    mutable size_t m_ordered = 0;
};

// Hands the left-out records over to a thread of its own, which adds them
// to their groups while the reading goes on: the look-ups in the table of
// their accounts jump about in memory, and the reading need not wait for
// them. Records go over in batches of their numbers and sums; a few batches
// are used again and again, and the reading waits when all of them are full.
// Where no thread can be started, the reading groups each batch itself.
class LeftOutHandOver {
public:
    explicit LeftOutHandOver(LeftOutGroups& groups);
    // Waits for the thread; what it has not grouped yet is dropped.
    ~LeftOutHandOver();
    LeftOutHandOver(const LeftOutHandOver&) = delete;
    LeftOutHandOver& operator=(const LeftOutHandOver&) = delete;

    void addPlain(const char* key, int keySize, const qint64* sums);
    void addExact(const char* key, int keySize, const Amount (&sums)[kSums]);

    // Waits until every record handed over is grouped; raises again what
    // the grouping raised (running out of memory, say).
    void finish();

private:
    static constexpr size_t kBatch = 2048;
    struct Item {
        quint32 keyAt;  // SYM_KONTA as stored, in the batch's `keys`
        qint32 keySize;
        qint32 exact;  // index into the batch's `exact`, or -1 when `plain` holds the sums
        qint64 plain[kSums];
    };
    struct Batch {
        std::vector<Item> items;
        QByteArray keys;
        std::vector<std::array<Amount, kSums>> exact;
    };

    Item& add(const char* key, int keySize);
    void handOver();
    void stop();
    void run();
    void group(const Batch& batch);
    static void clear(Batch& batch);

    LeftOutGroups& m_groups;
    Batch m_batches[4];
    Batch* m_filling = nullptr;  // the reading's own
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Batch*> m_full;  // waiting for the thread, oldest first
    std::vector<Batch*> m_free;
    bool m_done = false;
    bool m_dropping = false;     // set when the reading failed: nothing more is grouped
    std::exception_ptr m_error;  // the grouping's; read after the thread ended
    std::thread m_thread;
};

}  // namespace dosfk
