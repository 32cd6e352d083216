/*
 * Seals stored passwords with libsodium's secretbox under a per-user key file and opens them
 * again. protectPassword loads the key, or makes it on first use, and seals the UTF-8 text with a
 * fresh random nonce. It returns the marker followed by the Base64 of the nonce, MAC and
 * ciphertext. openStoredPassword passes unmarked text through as a plain password. For a marked
 * value, sealedBox decodes it strictly, openBox reads the key without ever creating one, and
 * unusableReason names the failed step. Every key copy sits in a KeyHolder, so it is wiped when
 * the holder goes out of scope.
 */
#include "settings/PasswordProtection.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/Error.h"

namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Wipes the key when it goes out of scope.
struct KeyHolder {
    Key key{};
    ~KeyHolder() { sodium_memzero(key.data(), key.size()); }
};

bool sodiumReady()
{
    // The static local runs sodium_init once per process and caches the answer; a result of 0 or 1
    // (already initialised) counts as ready, and -1 does not.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

QString keyDirectory()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // An empty result means no configuration location; keyPath and every caller then treat the key
    // as unreachable.
    return base.isEmpty() ? QString() : base + QStringLiteral("/tarvin");
}

QString keyPath()
{
    const QString dir = keyDirectory();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/secret.key");
}

enum class KeyRead { Ok, Missing, Damaged };

// Missing only when no file exists. A file that exists but cannot be opened, or whose length is
// not exactly the key size, is Damaged.
KeyRead readKey(const QString& path, Key& key)
{
    QFile file(path);
    if (!file.exists())
        return KeyRead::Missing;
    if (!file.open(QIODevice::ReadOnly))
        return KeyRead::Damaged;
    // Asks for one byte more than the key, so a longer file reads key-size+1 bytes and fails the
    // exact-size check instead of being silently truncated.
    QByteArray bytes = file.read(static_cast<qint64>(key.size()) + 1);
    const bool whole = bytes.size() == static_cast<qsizetype>(key.size());
    if (whole)
        std::memcpy(key.data(), bytes.constData(), key.size());
    sodium_memzero(bytes.data(), static_cast<size_t>(bytes.size()));
    return whole ? KeyRead::Ok : KeyRead::Damaged;
}

[[noreturn]] void keyFailure(const QString& path, int error)
{
    throw TarvinError(QStringLiteral("Nie można utworzyć klucza ochrony haseł %1: %2.")
                          .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(error))));
}

// The user's key, made on first use. The new key is written into an
// owner-only temporary file and then linked under its final name, so a key
// file is never seen half written and a key made meanwhile by another
// process is kept.
void loadOrCreateKey(Key& key)
{
    const QString dir = keyDirectory();
    const QString path = keyPath();
    if (path.isEmpty())
        throw TarvinError(QStringLiteral("Nie można ustalić katalogu konfiguracji użytkownika."));

    // A damaged key file is reported, never replaced, so values sealed with it are not lost to a
    // new key.
    switch (readKey(path, key)) {
        case KeyRead::Ok:
            return;
        case KeyRead::Damaged:
            throw TarvinError(QStringLiteral("Plik klucza ochrony haseł %1 jest uszkodzony lub nieczytelny.")
                                  .arg(QDir::toNativeSeparators(path)));
        case KeyRead::Missing:
            break;
    }

    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (!QDir().mkpath(base))
        keyFailure(base, errno);
    const QByteArray dirName = QFile::encodeName(dir);
    // Creates the key directory owner-only; EEXIST is accepted and leaves an existing directory's
    // mode as it is.
    if (::mkdir(dirName.constData(), 0700) != 0 && errno != EEXIST)
        keyFailure(dir, errno);

    QByteArray tempName = QFile::encodeName(dir + QStringLiteral("/secret.key.XXXXXX"));
    const int fd = ::mkstemp(tempName.data());  // created 0600
    if (fd < 0)
        keyFailure(dir, errno);
    Key fresh{};
    randombytes_buf(fresh.data(), fresh.size());
    bool written = ::write(fd, fresh.data(), fresh.size()) == static_cast<ssize_t>(fresh.size());
    // errno is captured right after each failing step, because the later fsync and close calls may
    // change it.
    int error = errno;
    written = written && ::fsync(fd) == 0;
    if (!written)
        error = errno;
    // A close error counts only when every earlier step succeeded, so the first failure's errno is
    // the one reported.
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlink(tempName.constData());
        sodium_memzero(fresh.data(), fresh.size());
        keyFailure(path, error);
    }

    const QByteArray finalName = QFile::encodeName(path);
    // link, unlike rename, fails with EEXIST when the final name already exists. A key that
    // another process linked first is therefore kept, and this process reads that key instead.
    const int linked = ::link(tempName.constData(), finalName.constData());
    error = errno;
    ::unlink(tempName.constData());
    if (linked == 0) {
        key = fresh;
        sodium_memzero(fresh.data(), fresh.size());
        return;
    }
    sodium_memzero(fresh.data(), fresh.size());
    if (error != EEXIST)
        keyFailure(path, error);
    if (readKey(path, key) != KeyRead::Ok)
        throw TarvinError(QStringLiteral("Plik klucza ochrony haseł %1 jest uszkodzony lub nieczytelny.")
                              .arg(QDir::toNativeSeparators(path)));
}

}  // namespace

QString protectedValueMarker()
{
    return QStringLiteral("$tv1$");
}

QString passwordKeyPath()
{
    return keyPath();
}

QString protectPassword(const QString& plain)
{
    // An empty password is returned as is, and no key is read or created for it.
    if (plain.isEmpty())
        return QString();
    if (!sodiumReady())
        throw TarvinError(QStringLiteral("Nie można uruchomić biblioteki szyfrującej."));

    KeyHolder holder;
    loadOrCreateKey(holder.key);

    QByteArray message = plain.toUtf8();
    // Layout is nonce, then MAC and ciphertext. For example, an 8-byte password with libsodium's
    // 24-byte nonce and 16-byte MAC gives 48 bytes, which is 64 Base64 characters.
    QByteArray sealed(
        static_cast<qsizetype>(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + message.size(),
        Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(message.constData()),
                          static_cast<unsigned long long>(message.size()), nonce, holder.key.data());
    // Only the UTF-8 copy is wiped; the caller's QString and the returned text are not.
    sodium_memzero(message.data(), static_cast<size_t>(message.size()));
    return protectedValueMarker() + QString::fromLatin1(sealed.toBase64());
}

namespace {

// The smallest possible box, one that seals an empty message; anything shorter cannot hold a nonce
// and MAC.
constexpr auto kSealOverhead =
    static_cast<qsizetype>(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);

// The sealed box the Base64 text holds; nothing when it is no Base64 text
// of a box.
std::optional<QByteArray> sealedBox(QStringView text)
{
    // Only ASCII passes, so the toLatin1 conversion below changes no character before strict
    // Base64 decoding.
    for (const QChar ch : text) {
        if (ch.unicode() >= 0x80)
            return std::nullopt;
    }
    const auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < kSealOverhead)
        return std::nullopt;
    return decoded.decoded;
}

// Opens the box with the user's key, reading no key when there is none.
std::optional<QString> openBox(const QByteArray& sealed, KeyRead& keyState)
{
    // Preset to Missing so that an empty key path leaves a defined state for unusableReason.
    keyState = KeyRead::Missing;
    const QString path = keyPath();
    if (path.isEmpty() || !sodiumReady())
        return std::nullopt;
    KeyHolder holder;
    keyState = readKey(path, holder.key);
    if (keyState != KeyRead::Ok)
        return std::nullopt;

    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    QByteArray message(sealed.size() - kSealOverhead, Qt::Uninitialized);
    // The length passed covers MAC plus ciphertext. A nonzero result means the MAC check failed:
    // another key, or an altered box.
    if (crypto_secretbox_open_easy(
            reinterpret_cast<unsigned char*>(message.data()), nonce + crypto_secretbox_NONCEBYTES,
            static_cast<unsigned long long>(sealed.size()) - crypto_secretbox_NONCEBYTES, nonce,
            holder.key.data()) != 0)
        return std::nullopt;

    // Strict UTF-8 decoding: opened bytes that are not valid UTF-8 make the value unusable rather
    // than yield replacement characters.
    QStringDecoder toUtf16(QStringDecoder::Utf8);
    QString plain = toUtf16(message);
    const bool bad = toUtf16.hasError();
    sodium_memzero(message.data(), static_cast<size_t>(message.size()));
    if (bad)
        return std::nullopt;
    return plain;
}

// Checks in order: no key path, undecodable box, key state. A readable key that still fails to
// open the box is reported as a different key.
QString unusableReason(bool boxReadable, KeyRead keyState)
{
    const QString path = QDir::toNativeSeparators(keyPath());
    if (path.isEmpty())
        return QStringLiteral(
            "nie można ustalić katalogu konfiguracji użytkownika, w którym jest klucz ochrony haseł");
    if (!boxReadable)
        return QStringLiteral("zapisana wartość jest uszkodzona");
    switch (keyState) {
        case KeyRead::Missing:
            return QStringLiteral("brak pliku klucza ochrony haseł %1").arg(path);
        case KeyRead::Damaged:
            return QStringLiteral("plik klucza ochrony haseł %1 jest uszkodzony lub nieczytelny").arg(path);
        case KeyRead::Ok:
            break;
    }
    return QStringLiteral("hasło zabezpieczono innym kluczem niż zapisany w pliku %1").arg(path);
}

}  // namespace

StoredPassword openStoredPassword(const QString& stored)
{
    StoredPassword result;
    const QString marker = protectedValueMarker();
    result.marked = stored.startsWith(marker);
    // Only the marker makes a protected value: an unmarked value is the
    // password itself, whatever its length and alphabet (a generated
    // password is often Base64 text).
    if (!result.marked) {
        result.password = stored;
        return result;
    }
    // Only the text after the marker is decoded; a marker alone decodes to an empty box, which is
    // too short and becomes Unusable.
    const std::optional<QByteArray> box = sealedBox(QStringView(stored).mid(marker.size()));
    KeyRead keyState = KeyRead::Missing;
    if (box) {
        if (std::optional<QString> plain = openBox(*box, keyState)) {
            result.kind = StoredPassword::Kind::Opened;
            result.password = *plain;
            return result;
        }
    }
    result.kind = StoredPassword::Kind::Unusable;
    result.problem = unusableReason(box.has_value(), keyState);
    return result;
}

std::optional<QString> unprotectPassword(const QString& stored)
{
    // Empty text gives an empty password before any marker check.
    if (stored.isEmpty())
        return QString();
    const StoredPassword opened = openStoredPassword(stored);
    // Plain values are refused as well as Unusable ones, so only a marked value that opens yields
    // a password.
    if (opened.kind != StoredPassword::Kind::Opened)
        return std::nullopt;
    return opened.password;
}
