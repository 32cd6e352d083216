#pragma once

// What the reading of the DOS-edition files shares between its parts: the
// byte order of account numbers, the four sums of a balances record, the
// hash of account numbers, and the chart as read.

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <algorithm>
#include <cstring>
#include <vector>

#include "statement/Amount.h"

namespace dosfk {

// Byte order, as the FK files' account numbers are sorted.
inline int compareBytes(QByteArrayView a, QByteArrayView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    if (common > 0) {
        if (const int c = std::memcmp(a.data(), b.data(), size_t(common)))
            return c;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

inline qint64 power10(int n)
{
    qint64 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// An integer count of 10^-decimals as an Amount.
inline Amount toAmount(qint64 plain, int decimals)
{
    return Amount::fromUnits(AmountUnits(plain) * AmountUnits(power10(Amount::kScale - decimals)));
}

// The four sums kept per record and account. The balances of the statement
// are the openings plus the turnovers.
enum { kTurnoverDebit, kTurnoverCredit, kOpeningDebit, kOpeningCredit, kSums };

// 64-bit FNV-1a, taken one byte at a time so that the hash of every prefix
// of an account number comes out on the way.
constexpr quint64 kHashStart = 0xcbf29ce484222325ull;
inline quint64 hashByte(quint64 hash, char byte)
{
    return (hash ^ quint8(byte)) * 0x100000001b3ull;
}
// Spreads the hash over the high bits, which pick the slot.
inline quint64 mixed(quint64 hash)
{
    return hash * 0x9E3779B97F4A7C15ull;
}

// Asks for the cache line at `p` from memory; the program goes on meanwhile.
inline void prefetch(const void* p)
{
#if defined(__x86_64__) || defined(__i386__)
    // As an instruction of its own: __builtin_prefetch may be dropped.
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
    __builtin_prefetch(p);
#endif
}

// The chart of accounts as stored, in order of account number (then in
// the file's order).
struct Chart {
    struct Entry {
        qsizetype number;  // SYM_KONTA as stored, in `text`
        qsizetype name;    // NAZW_KONTA as stored, in `text`
        quint16 numberSize;
        quint16 nameSize;
        int account;  // place of the account in the account table; -1 when not exported
    };
    QByteArray text;
    std::vector<Entry> entries;

    QByteArrayView number(const Entry& e) const { return {text.constData() + e.number, e.numberSize}; }
    QByteArrayView name(const Entry& e) const { return {text.constData() + e.name, e.nameSize}; }
    // The first entry whose number is exactly `number`; null when none.
    const Entry* find(QByteArrayView number) const
    {
        const auto at = std::lower_bound(
            entries.begin(), entries.end(), number,
            [this](const Entry& e, QByteArrayView n) { return compareBytes(this->number(e), n) < 0; });
        return at != entries.end() && this->number(*at) == number ? &*at : nullptr;
    }
};

}  // namespace dosfk
