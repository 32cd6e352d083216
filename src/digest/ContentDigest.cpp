/*
 * Wraps one OpenSSL SHA-256 context: the constructor starts it, add feeds bytes piece by piece,
 * finish writes the digest once, and the destructor frees the context.
 */
#include "digest/ContentDigest.h"

#include <openssl/evp.h>

#include <new>

ContentDigest::ContentDigest() : m_context(EVP_MD_CTX_new())
{
    // A context that cannot be made or started is freed here, since a throwing constructor gets no
    // destructor call.
    if (!m_context || EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(m_context);
        throw std::bad_alloc();
    }
}

ContentDigest::~ContentDigest()
{
    EVP_MD_CTX_free(m_context);
}

void ContentDigest::add(const char* data, qint64 size)
{
    EVP_DigestUpdate(m_context, data, size_t(size));
}

QByteArray ContentDigest::finish()
{
    QByteArray digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int size = 0;
    EVP_DigestFinal_ex(m_context, reinterpret_cast<unsigned char*>(digest.data()), &size);
    digest.truncate(qsizetype(size));
    return digest;
}
