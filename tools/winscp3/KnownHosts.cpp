#include "KnownHosts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "Console.h"

namespace winscp {

namespace {

// The SHA256 fingerprint of key as OpenSSH shows it, "(nieznany)" when it
// cannot be had.
QString fingerprint(ssh_key key)
{
    unsigned char* hash = nullptr;
    size_t length = 0;
    if (key == nullptr || ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK)
        return QStringLiteral("(nieznany)");
    char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
    ssh_clean_pubkey_hash(&hash);
    if (text == nullptr)
        return QStringLiteral("(nieznany)");
    const QString result = QString::fromLatin1(text);
    ssh_string_free_char(text);
    return result;
}

// Fingerprints of the keys recorded for hostEntry ("host" or "[host]:port")
// in the known-hosts file, hashed names included.
QString recordedFingerprints(const QString& file, const QString& hostEntry)
{
    QStringList found;
    QFile known(file);
    if (known.open(QIODevice::ReadOnly)) {
        const QByteArray host = hostEntry.toUtf8();
        while (!known.atEnd()) {
            const QByteArray line = known.readLine().trimmed();
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            ssh_knownhosts_entry* entry = nullptr;
            if (ssh_known_hosts_parse_line(host.constData(), line.constData(), &entry) == SSH_OK &&
                entry != nullptr)
                found << fingerprint(entry->publickey);
            ssh_knownhosts_entry_free(entry);
        }
    }
    return found.isEmpty() ? QStringLiteral("(nieznany)") : found.join(QStringLiteral(", "));
}

}  // namespace

QString knownHostsPath()
{
    const QString explicitPath = qEnvironmentVariable("TARVIN_KNOWN_HOSTS");
    if (!explicitPath.isEmpty())
        return QFileInfo(explicitPath).absoluteFilePath();
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/tarvin/known_hosts");
}

QByteArray knownHostsOption(const QString& path)
{
    return QFile::encodeName(path).replace("%", "%%");
}

void checkHostKey(ssh_session session, const OpenTarget& target, const QString& where, const QString& file)
{
    const auto sshError = [session] { return QString::fromUtf8(ssh_get_error(session)); };
    ssh_key serverKey = nullptr;
    if (ssh_get_server_publickey(session, &serverKey) != SSH_OK)
        throw Failure{QStringLiteral("Nie udało się odczytać klucza serwera %1: %2").arg(where, sshError())};
    const QString serverFingerprint = fingerprint(serverKey);
    ssh_key_free(serverKey);

    const QString hostEntry =
        target.port == 22 ? target.host : QStringLiteral("[%1]:%2").arg(target.host).arg(target.port);
    switch (ssh_session_is_known_server(session)) {
        case SSH_KNOWN_HOSTS_OK:
            return;
        case SSH_KNOWN_HOSTS_CHANGED:
        case SSH_KNOWN_HOSTS_OTHER: {
            const QString recorded = recordedFingerprints(file, hostEntry);
            throw Failure{
                QStringLiteral(
                    "Klucz serwera %1 różni się od zapamiętanego - połączenie odrzucono, bo ktoś może "
                    "podszywać się pod serwer.\n"
                    "Zapamiętany odcisk klucza: %2\n"
                    "Odcisk klucza serwera:     %3\n"
                    "Jeśli administrator serwera potwierdzi, że klucz zmieniono, usuń wiersz "
                    "zaczynający się "
                    "od %4 z pliku %5; przy następnym połączeniu zostanie zapamiętany nowy klucz.")
                    .arg(where, recorded, serverFingerprint, hostEntry, file),
                FailureKind::HostKey};
        }
        case SSH_KNOWN_HOSTS_UNKNOWN:
        case SSH_KNOWN_HOSTS_NOT_FOUND: {
            QDir().mkpath(QFileInfo(file).absolutePath());
            if (ssh_session_update_known_hosts(session) != SSH_OK)
                throw Failure{QStringLiteral("Nie udało się zapisać klucza serwera %1 w pliku %2: %3")
                                  .arg(where, file, sshError())};
            // One line that the program shows to the person: which key was trusted, and where.
            printOut(QStringLiteral("Pierwsze połączenie z serwerem %1: zaufano kluczowi %2 i zapisano go "
                                    "w pliku %3.")
                         .arg(where, serverFingerprint, file));
            return;
        }
        case SSH_KNOWN_HOSTS_ERROR:
        default:
            throw Failure{QStringLiteral("Nie udało się sprawdzić klucza serwera %1 w pliku %2: %3")
                              .arg(where, file, sshError())};
    }
}

}  // namespace winscp
