#include "digest/ContentDigest.h"

#include <sodium.h>

struct ContentDigest::State {
    crypto_generichash_state hash;
};

namespace {

constexpr size_t kDigestBytes = 32;

}  // namespace

ContentDigest::ContentDigest() : m_state(std::make_unique<State>())
{
    // Picks the fastest implementation the processor allows; safe to repeat.
    static const bool ready = sodium_init() >= 0;
    (void)ready;
    crypto_generichash_init(&m_state->hash, nullptr, 0, kDigestBytes);
}

ContentDigest::~ContentDigest() = default;

void ContentDigest::add(const char* data, qint64 size)
{
    crypto_generichash_update(&m_state->hash, reinterpret_cast<const unsigned char*>(data),
                              static_cast<unsigned long long>(size));
}

QByteArray ContentDigest::finish()
{
    QByteArray digest(qsizetype(kDigestBytes), '\0');
    crypto_generichash_final(&m_state->hash, reinterpret_cast<unsigned char*>(digest.data()), kDigestBytes);
    return digest;
}
