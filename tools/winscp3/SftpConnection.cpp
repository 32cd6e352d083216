#include "SftpConnection.h"

#include <libssh/sftp.h>
#include <netinet/in.h>
// Not <netinet/tcp.h>: its tcp_info lacks the byte counters.
#include <linux/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <QIODevice>
#include <algorithm>
#include <cstddef>
#include <map>

namespace winscp {

using sftp::putString;
using sftp::putU32;
using sftp::putU64;

namespace {

// Blocks of an upload: the size every SFTP server takes, and how many are
// in flight at once, so that a distant server is not asked one at a time.
constexpr qint64 kBlockSize = 32 * 1024;
constexpr std::size_t kBlocksInFlight = 8;
// No answer of a server we talk to comes near this.
constexpr std::uint32_t kMaxPacket = 1024 * 1024;
constexpr std::uint32_t kSftpVersion = 3;

QByteArray pathPayload(const QString& path)
{
    QByteArray payload;
    putString(payload, path.toUtf8());
    return payload;
}

// Probes for a peer that vanished without a word while we wait on it.
void setKeepAlive(socket_t fd)
{
    if (fd == SSH_INVALID_SOCKET)
        return;
    const int on = 1;
    const int idleSeconds = 30;
    const int intervalSeconds = 10;
    const int probes = 3;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

}  // namespace

SftpConnection::SftpConnection(int timeoutSeconds) : m_timeoutSeconds(timeoutSeconds) {}

SftpConnection::~SftpConnection()
{
    close();
}

QString SftpConnection::statusText(std::uint32_t code, const QString& serverText)
{
    switch (code) {
        case SSH_FX_EOF:
            return QStringLiteral("nieoczekiwany koniec pliku");
        case SSH_FX_NO_SUCH_FILE:
            return QStringLiteral("nie ma takiego pliku ani katalogu");
        case SSH_FX_PERMISSION_DENIED:
            return QStringLiteral("brak uprawnień");
        case SSH_FX_FAILURE:
            return serverText.isEmpty()
                       ? QStringLiteral("serwer odmówił wykonania operacji")
                       : QStringLiteral("serwer odmówił wykonania operacji: %1").arg(serverText);
        case SSH_FX_BAD_MESSAGE:
            return QStringLiteral("błędny komunikat protokołu SFTP");
        case SSH_FX_NO_CONNECTION:
            return QStringLiteral("brak połączenia");
        case SSH_FX_CONNECTION_LOST:
            return QStringLiteral("połączenie zostało przerwane");
        case SSH_FX_OP_UNSUPPORTED:
            return QStringLiteral("serwer nie obsługuje tej operacji");
        case SSH_FX_INVALID_HANDLE:
            return QStringLiteral("nieprawidłowy uchwyt pliku");
        case SSH_FX_NO_SUCH_PATH:
            return QStringLiteral("nie ma takiej ścieżki");
        case SSH_FX_FILE_ALREADY_EXISTS:
            return QStringLiteral("plik już istnieje");
        case SSH_FX_WRITE_PROTECT:
            return QStringLiteral("nośnik jest chroniony przed zapisem");
        case SSH_FX_NO_MEDIA:
            return QStringLiteral("brak nośnika");
        default:
            return serverText.isEmpty() ? QStringLiteral("błąd serwera nr %1").arg(code) : serverText;
    }
}

void SftpConnection::open(const OpenTarget& target, const QByteArray& knownHostsOption,
                          const HostKeyCheck& checkHostKey)
{
    close();
    m_where =
        (target.host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(target.host) : target.host) +
        QLatin1Char(':') + QString::number(target.port);
    m_open = true;
    m_usable = true;
    try {
        connectAndLogIn(target, knownHostsOption, checkHostKey);
        startSftp();
    } catch (...) {
        close();
        throw;
    }
}

void SftpConnection::close()
{
    if (m_channel != nullptr) {
        ssh_channel_free(m_channel);
        m_channel = nullptr;
    }
    if (m_session != nullptr) {
        if (ssh_is_connected(m_session))
            ssh_disconnect(m_session);
        ssh_free(m_session);
        m_session = nullptr;
    }
    m_open = false;
    m_usable = false;
}

void SftpConnection::connectAndLogIn(const OpenTarget& target, const QByteArray& knownHostsOption,
                                     const HostKeyCheck& checkHostKey)
{
    m_session = ssh_new();
    if (m_session == nullptr)
        throw Failure{QStringLiteral("Nie udało się przygotować sesji SSH.")};

    // Only what the script says counts: no ~/.ssh/config, no agent, no keys.
    bool processConfig = false;
    int verbosity = SSH_LOG_NOLOG;
    const QByteArray host = target.host.toUtf8();
    const QByteArray user = target.user.toUtf8();
    unsigned int port = target.port;
    ssh_options_set(m_session, SSH_OPTIONS_PROCESS_CONFIG, &processConfig);
    ssh_options_set(m_session, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
    if (ssh_options_set(m_session, SSH_OPTIONS_HOST, host.constData()) != SSH_OK ||
        ssh_options_set(m_session, SSH_OPTIONS_PORT, &port) != SSH_OK ||
        ssh_options_set(m_session, SSH_OPTIONS_USER, user.constData()) != SSH_OK ||
        ssh_options_set(m_session, SSH_OPTIONS_KNOWNHOSTS, knownHostsOption.constData()) != SSH_OK)
        throw Failure{
            QStringLiteral("Nieprawidłowe parametry połączenia z serwerem %1: %2").arg(m_where, sshError())};
    ssh_set_blocking(m_session, 0);

    // The TCP connection and the key exchange.
    bool keepAliveSet = false;
    const int connected =
        drive(QStringLiteral("nawiązywanie połączenia"), SSH_AGAIN, newDeadline(), [this, &keepAliveSet] {
            const int result = ssh_connect(m_session);
            if (!keepAliveSet && ssh_get_fd(m_session) != SSH_INVALID_SOCKET) {
                setKeepAlive(ssh_get_fd(m_session));
                keepAliveSet = true;
            }
            return result;
        });
    if (connected != SSH_OK) {
        // libssh says what happened only in words.
        const QString reason = sshError();
        FailureKind kind = FailureKind::Unreachable;
        if (reason.contains(QLatin1String("refused"), Qt::CaseInsensitive))
            kind = FailureKind::Refused;
        else if (reason.contains(QLatin1String("resolve"), Qt::CaseInsensitive))
            kind = FailureKind::UnknownHost;
        throw Failure{QStringLiteral("Nie udało się połączyć z serwerem %1: %2").arg(m_where, reason), kind};
    }

    checkHostKey(m_session);
    logIn(target);
}

void SftpConnection::logIn(const OpenTarget& target)
{
    QByteArray password = target.password.toUtf8();
    struct Wipe {
        QByteArray& bytes;
        ~Wipe() { bytes.fill('\0'); }
    } wipe{password};
    const QString what = QStringLiteral("logowanie");

    int result =
        drive(what, SSH_AUTH_AGAIN, newDeadline(), [this] { return ssh_userauth_none(m_session, nullptr); });
    if (result == SSH_AUTH_SUCCESS)
        return;
    if (result == SSH_AUTH_ERROR)
        throw Failure{QStringLiteral("Błąd logowania na serwer %1: %2").arg(m_where, sshError()),
                      FailureKind::Login};
    const int methods = ssh_userauth_list(m_session, nullptr);
    bool tried = false;
    if (methods & SSH_AUTH_METHOD_PASSWORD) {
        tried = true;
        result = drive(what, SSH_AUTH_AGAIN, newDeadline(), [this, &password] {
            return ssh_userauth_password(m_session, nullptr, password.constData());
        });
    }
    if (result != SSH_AUTH_SUCCESS && result != SSH_AUTH_ERROR && (methods & SSH_AUTH_METHOD_INTERACTIVE)) {
        tried = true;
        result = keyboardInteractive(password, newDeadline());
    }
    if (result == SSH_AUTH_SUCCESS)
        return;
    if (result == SSH_AUTH_ERROR)
        throw Failure{QStringLiteral("Błąd logowania na serwer %1: %2").arg(m_where, sshError()),
                      FailureKind::Login};
    if (!tried)
        throw Failure{QStringLiteral("Serwer %1 nie przyjmuje logowania hasłem.").arg(m_where),
                      FailureKind::Login};
    throw Failure{
        QStringLiteral("Serwer %1 odrzucił logowanie użytkownika %2: nieprawidłowa nazwa użytkownika "
                       "lub hasło.")
            .arg(m_where, target.user),
        FailureKind::Login};
}

// Answers every prompt of the server with the password, once; a server that
// asks again has refused it.
int SftpConnection::keyboardInteractive(const QByteArray& password, const Deadline& deadline)
{
    const QString what = QStringLiteral("logowanie");
    const auto step = [this, &what, &deadline] {
        return drive(what, SSH_AUTH_AGAIN, deadline,
                     [this] { return ssh_userauth_kbdint(m_session, nullptr, nullptr); });
    };
    bool answered = false;
    int result = step();
    for (int round = 0; result == SSH_AUTH_INFO && round < 8; ++round) {
        const int prompts = ssh_userauth_kbdint_getnprompts(m_session);
        if (prompts > 0) {
            if (answered)
                return SSH_AUTH_DENIED;
            for (int i = 0; i < prompts; ++i)
                ssh_userauth_kbdint_setanswer(m_session, static_cast<unsigned int>(i), password.constData());
            answered = true;
        }
        result = step();
    }
    return result == SSH_AUTH_INFO ? SSH_AUTH_DENIED : result;
}

void SftpConnection::startSftp()
{
    const QString what = QStringLiteral("uruchamianie usługi SFTP");
    m_channel = ssh_channel_new(m_session);
    if (m_channel == nullptr)
        throw Failure{QStringLiteral("Nie udało się przygotować kanału SSH do serwera %1.").arg(m_where)};
    if (drive(what, SSH_AGAIN, newDeadline(), [this] { return ssh_channel_open_session(m_channel); }) !=
            SSH_OK ||
        drive(what, SSH_AGAIN, newDeadline(), [this] { return ssh_channel_request_sftp(m_channel); }) !=
            SSH_OK)
        throw Failure{QStringLiteral("Serwer %1 nie udostępnia usługi SFTP: %2").arg(m_where, sshError())};

    QByteArray init;
    putU32(init, 5);
    init.append(static_cast<char>(SSH_FXP_INIT));
    putU32(init, kSftpVersion);
    writeChannel(init, what);
    // The version stands where other replies have their id.
    const Reply version = readReply(what);
    if (version.type != SSH_FXP_VERSION || version.id != kSftpVersion)
        throw Failure{QStringLiteral("Serwer %1 nie obsługuje protokołu SFTP w wersji 3.").arg(m_where)};
}

SftpConnection::Deadline SftpConnection::newDeadline() const
{
    return Deadline(*this);
}

std::uint64_t SftpConnection::bytesMoved() const
{
    const socket_t fd = m_session != nullptr ? ssh_get_fd(m_session) : SSH_INVALID_SOCKET;
    if (fd == SSH_INVALID_SOCKET)
        return 0;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return 0;
    return info.tcpi_bytes_acked + info.tcpi_bytes_received;
}

SftpConnection::Deadline::Deadline(const SftpConnection& connection)
    : m_connection(&connection),
      m_moved(connection.bytesMoved()),
      m_timer(static_cast<qint64>(connection.m_timeoutSeconds) * 1000)
{
}

void SftpConnection::Deadline::renewOnProgress() const
{
    const std::uint64_t moved = m_connection->bytesMoved();
    if (moved != m_moved) {
        m_moved = moved;
        m_timer.setRemainingTime(static_cast<qint64>(m_connection->m_timeoutSeconds) * 1000);
    }
}

bool SftpConnection::Deadline::hasExpired() const
{
    renewOnProgress();
    return m_timer.hasExpired();
}

qint64 SftpConnection::Deadline::remainingTime() const
{
    renewOnProgress();
    return m_timer.remainingTime();
}

int SftpConnection::drive(const QString& what, int again, const Deadline& deadline,
                          const std::function<int()>& call)
{
    for (;;) {
        const int result = call();
        if (result != again)
            return result;
        if (deadline.hasExpired())
            stalled(what);
        waitOnSocket(deadline);
    }
}

// Waits until the socket has something for libssh (or can take what libssh
// holds back), at most until the deadline; libssh itself reads and writes on
// the next call.
void SftpConnection::waitOnSocket(const Deadline& deadline)
{
    const socket_t fd = ssh_get_fd(m_session);
    if (fd == SSH_INVALID_SOCKET)
        broken(QString(), QStringLiteral("gniazdo sieciowe zostało zamknięte"));
    pollfd entry{};
    entry.fd = fd;
    entry.events = POLLIN;
    if (ssh_get_poll_flags(m_session) & SSH_WRITE_PENDING)
        entry.events |= POLLOUT;
    // Never wait long in one go: libssh may have work of its own.
    const qint64 remaining = deadline.remainingTime();
    if (m_heartbeat)
        m_heartbeat(static_cast<qint64>(m_timeoutSeconds) * 1000 - remaining);
    const int wait = static_cast<int>(std::clamp<qint64>(remaining, 0, 1000));
    ::poll(&entry, 1, wait);
}

void SftpConnection::stalled(const QString& what)
{
    m_usable = false;
    throw Failure{QStringLiteral("Serwer %1 nie odpowiada od %2 s (%3): połączenie przerwano.")
                      .arg(m_where)
                      .arg(m_timeoutSeconds)
                      .arg(what),
                  FailureKind::NoAnswer};
}

void SftpConnection::broken(const QString& what, const QString& reason)
{
    m_usable = false;
    if (what.isEmpty())
        throw Failure{QStringLiteral("Połączenie z serwerem %1 zostało przerwane: %2.").arg(m_where, reason)};
    throw Failure{
        QStringLiteral("Połączenie z serwerem %1 zostało przerwane (%2): %3.").arg(m_where, what, reason)};
}

QString SftpConnection::sshError() const
{
    const QString text = m_session != nullptr ? QString::fromUtf8(ssh_get_error(m_session)) : QString();
    return text.isEmpty() ? QStringLiteral("nieznany błąd") : text;
}

void SftpConnection::writeChannel(const QByteArray& bytes, const QString& what)
{
    const Deadline deadline = newDeadline();
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const int written = ssh_channel_write(m_channel, data, static_cast<std::uint32_t>(left));
        if (written < 0)
            broken(what, sshError());
        if (written > 0) {
            data += written;
            left -= written;
            continue;
        }
        // The server's window is full: wait for it to take more.
        if (ssh_channel_is_closed(m_channel))
            broken(what, QStringLiteral("serwer zamknął kanał SFTP"));
        if (deadline.hasExpired())
            stalled(what);
        waitOnSocket(deadline);
    }
}

QByteArray SftpConnection::readChannel(qsizetype count, const Deadline& deadline, const QString& what)
{
    QByteArray bytes;
    bytes.reserve(count);
    char buffer[16 * 1024];
    while (bytes.size() < count) {
        const auto wanted =
            static_cast<std::uint32_t>(std::min<qsizetype>(count - bytes.size(), sizeof buffer));
        const int got = ssh_channel_read_nonblocking(m_channel, buffer, wanted, 0);
        if (got > 0) {
            bytes.append(buffer, got);
            continue;
        }
        if (got == SSH_EOF ||
            (got == 0 && (ssh_channel_is_eof(m_channel) || ssh_channel_is_closed(m_channel))))
            broken(what, QStringLiteral("serwer zamknął kanał SFTP"));
        if (got < 0)
            broken(what, sshError());
        if (deadline.hasExpired())
            stalled(what);
        waitOnSocket(deadline);
    }
    return bytes;
}

std::uint32_t SftpConnection::sendRequest(std::uint8_t type, const QByteArray& payload, const QString& what)
{
    const std::uint32_t id = m_nextId++;
    QByteArray packet;
    packet.reserve(payload.size() + 9);
    putU32(packet, static_cast<std::uint32_t>(payload.size() + 5));
    packet.append(static_cast<char>(type));
    putU32(packet, id);
    packet.append(payload);
    writeChannel(packet, what);
    return id;
}

SftpConnection::Reply SftpConnection::readReply(const QString& what)
{
    const Deadline deadline = newDeadline();
    const QByteArray header = readChannel(4, deadline, what);
    sftp::Reader lengthCursor(header);
    const std::uint32_t length = lengthCursor.u32();
    if (length < 5 || length > kMaxPacket)
        broken(what, QStringLiteral("błędny komunikat protokołu SFTP"));
    const QByteArray packet = readChannel(static_cast<qsizetype>(length), deadline, what);
    Reply reply;
    reply.type = static_cast<std::uint8_t>(packet.at(0));
    sftp::Reader idCursor(packet.mid(1, 4));
    reply.id = idCursor.u32();
    reply.body = packet.mid(5);
    return reply;
}

SftpConnection::Reply SftpConnection::request(std::uint8_t type, const QByteArray& payload,
                                              const QString& what)
{
    if (!usable())
        broken(what, QStringLiteral("brak połączenia"));
    const std::uint32_t id = sendRequest(type, payload, what);
    Reply reply = readReply(what);
    if (reply.id != id)
        broken(what, QStringLiteral("błędny komunikat protokołu SFTP"));
    return reply;
}

SftpConnection::Status SftpConnection::statusOf(const Reply& reply, const QString& what)
{
    sftp::Reader cursor(reply.body);
    Status status;
    status.code = cursor.u32();
    if (reply.type != SSH_FXP_STATUS || !cursor.ok())
        broken(what, QStringLiteral("błędny komunikat protokołu SFTP"));
    // Version 3 servers may leave the text out.
    const QByteArray message = cursor.string();
    status.text = statusText(status.code, cursor.ok() ? QString::fromUtf8(message) : QString());
    return status;
}

std::optional<SftpConnection::Status> SftpConnection::simpleRequest(std::uint8_t type,
                                                                    const QByteArray& payload,
                                                                    const QString& what)
{
    const Status status = statusOf(request(type, payload, what), what);
    if (status.code == SSH_FX_OK)
        return std::nullopt;
    return status;
}

QString SftpConnection::realPath(const QString& path)
{
    const QString what = QStringLiteral("ustalanie ścieżki %1").arg(path);
    const Reply reply = request(SSH_FXP_REALPATH, pathPayload(path), what);
    if (reply.type == SSH_FXP_NAME) {
        sftp::Reader cursor(reply.body);
        const std::uint32_t count = cursor.u32();
        const QByteArray name = cursor.string();
        if (cursor.ok() && count >= 1)
            return QString::fromUtf8(name);
        broken(what, QStringLiteral("błędny komunikat protokołu SFTP"));
    }
    throw Failure{QStringLiteral("Serwer %1 nie ustalił ścieżki %2 (%3).")
                      .arg(m_where, path, statusOf(reply, what).text)};
}

std::optional<SftpConnection::Attributes> SftpConnection::stat(const QString& path, bool followLinks,
                                                               Status* status)
{
    const QString what = QStringLiteral("sprawdzanie pliku %1").arg(path);
    const Reply reply = request(followLinks ? SSH_FXP_STAT : SSH_FXP_LSTAT, pathPayload(path), what);
    if (reply.type == SSH_FXP_ATTRS) {
        sftp::Reader cursor(reply.body);
        const Attributes attributes = sftp::readAttributes(cursor);
        if (!cursor.ok())
            broken(what, QStringLiteral("błędny komunikat protokołu SFTP"));
        return attributes;
    }
    *status = statusOf(reply, what);
    if (status->code == SSH_FX_OK)
        broken(what, QStringLiteral("błędny komunikat protokołu SFTP"));
    return std::nullopt;
}

std::optional<QByteArray> SftpConnection::openForWriting(const QString& path, Status* status)
{
    const QString what = QStringLiteral("tworzenie pliku %1").arg(path);
    QByteArray payload = pathPayload(path);
    putU32(payload, SSH_FXF_WRITE | SSH_FXF_CREAT | SSH_FXF_TRUNC);
    putU32(payload, SSH_FILEXFER_ATTR_PERMISSIONS);
    putU32(payload, 0644);
    const Reply reply = request(SSH_FXP_OPEN, payload, what);
    if (reply.type == SSH_FXP_HANDLE) {
        sftp::Reader cursor(reply.body);
        const QByteArray handle = cursor.string();
        if (!cursor.ok())
            broken(what, QStringLiteral("błędny komunikat protokołu SFTP"));
        return handle;
    }
    *status = statusOf(reply, what);
    if (status->code == SSH_FX_OK)
        broken(what, QStringLiteral("błędny komunikat protokołu SFTP"));
    return std::nullopt;
}

std::optional<SftpConnection::Status> SftpConnection::writeAll(const QByteArray& handle, QIODevice& source,
                                                               qint64* sent, const QString& localName)
{
    const QString what = QStringLiteral("zapis bloku pliku %1").arg(localName);
    if (!usable())
        broken(what, QStringLiteral("brak połączenia"));
    std::map<std::uint32_t, qint64> inFlight;  // request id -> bytes
    std::optional<Status> refusal;
    QString readError;
    quint64 offset = 0;
    bool atEnd = false;
    QByteArray block(kBlockSize, '\0');
    *sent = 0;
    for (;;) {
        while (!atEnd && !refusal && readError.isEmpty() && inFlight.size() < kBlocksInFlight) {
            const qint64 count = source.read(block.data(), kBlockSize);
            if (count < 0) {
                readError = source.errorString();
                break;
            }
            if (count == 0) {
                atEnd = true;
                break;
            }
            QByteArray payload;
            payload.reserve(count + handle.size() + 16);
            putString(payload, handle);
            putU64(payload, offset);
            putString(payload, QByteArray::fromRawData(block.constData(), count));
            inFlight.emplace(sendRequest(SSH_FXP_WRITE, payload, what), count);
            offset += static_cast<quint64>(count);
        }
        if (inFlight.empty())
            break;
        // Every block must be confirmed: the next answer is due within the limit.
        const Reply reply = readReply(what);
        const auto confirmed = inFlight.find(reply.id);
        if (confirmed == inFlight.end())
            broken(what, QStringLiteral("błędny komunikat protokołu SFTP"));
        const Status status = statusOf(reply, what);
        if (status.code == SSH_FX_OK) {
            *sent += confirmed->second;
            if (m_heartbeat)
                m_heartbeat(0);
        }
        else if (!refusal)
            refusal = status;
        inFlight.erase(confirmed);
    }
    if (!readError.isEmpty())
        throw Failure{QStringLiteral("Błąd odczytu pliku %1: %2").arg(localName, readError)};
    return refusal;
}

std::optional<bool> SftpConnection::sameContent(const QString& path, QIODevice& source, Status* status)
{
    const QString what = QStringLiteral("odczyt pliku %1").arg(path);
    QByteArray payload = pathPayload(path);
    putU32(payload, SSH_FXF_READ);
    putU32(payload, 0);  // no attributes
    Reply reply = request(SSH_FXP_OPEN, payload, what);
    if (reply.type != SSH_FXP_HANDLE) {
        *status = statusOf(reply, what);
        if (status->code == SSH_FX_OK)
            broken(what, QStringLiteral("błędny komunikat protokołu SFTP"));
        return std::nullopt;
    }
    sftp::Reader opened(reply.body);
    const QByteArray handle = opened.string();
    if (!opened.ok())
        broken(what, QStringLiteral("błędny komunikat protokołu SFTP"));

    // One block at a time: a server may hand out less than asked for.
    std::optional<bool> same;
    quint64 offset = 0;
    while (!same) {
        QByteArray read;
        putString(read, handle);
        putU64(read, offset);
        putU32(read, std::uint32_t(kBlockSize));
        reply = request(SSH_FXP_READ, read, what);
        if (reply.type == SSH_FXP_DATA) {
            sftp::Reader cursor(reply.body);
            const QByteArray data = cursor.string();
            if (!cursor.ok() || data.isEmpty())
                broken(what, QStringLiteral("błędny komunikat protokołu SFTP"));
            if (source.read(data.size()) != data)
                same = false;
            offset += quint64(data.size());
            continue;
        }
        const Status end = statusOf(reply, what);
        if (end.code == SSH_FX_EOF) {
            same = source.read(1).isEmpty();
        } else {
            *status = end;
            break;
        }
    }
    // Only read from: what the server says to closing it changes nothing.
    static_cast<void>(closeHandle(handle));
    return same;
}

std::optional<SftpConnection::Status> SftpConnection::closeHandle(const QByteArray& handle)
{
    QByteArray payload;
    putString(payload, handle);
    return simpleRequest(SSH_FXP_CLOSE, payload, QStringLiteral("zamykanie pliku"));
}

std::optional<SftpConnection::Status> SftpConnection::remove(const QString& path)
{
    return simpleRequest(SSH_FXP_REMOVE, pathPayload(path), QStringLiteral("usuwanie pliku %1").arg(path));
}

std::optional<SftpConnection::Status> SftpConnection::rename(const QString& from, const QString& to)
{
    QByteArray payload = pathPayload(from);
    putString(payload, to.toUtf8());
    return simpleRequest(SSH_FXP_RENAME, payload,
                         QStringLiteral("zmiana nazwy pliku %1 na %2").arg(from, to));
}

std::optional<std::vector<SftpConnection::Entry>> SftpConnection::readDirectory(const QString& path,
                                                                                Status* status)
{
    const QString what = QStringLiteral("odczyt katalogu %1").arg(path);
    const Reply opened = request(SSH_FXP_OPENDIR, pathPayload(path), what);
    if (opened.type != SSH_FXP_HANDLE) {
        *status = statusOf(opened, what);
        if (status->code == SSH_FX_OK)
            broken(what, QStringLiteral("błędny komunikat protokołu SFTP"));
        return std::nullopt;
    }
    sftp::Reader handleCursor(opened.body);
    QByteArray handlePayload;
    putString(handlePayload, handleCursor.string());
    if (!handleCursor.ok())
        broken(what, QStringLiteral("błędny komunikat protokołu SFTP"));

    std::vector<Entry> entries;
    std::optional<Status> refusal;
    for (;;) {
        const Reply reply = request(SSH_FXP_READDIR, handlePayload, what);
        if (reply.type != SSH_FXP_NAME) {
            const Status end = statusOf(reply, what);
            if (end.code != SSH_FX_EOF)
                refusal = end;
            break;
        }
        const auto names = sftp::readNames(reply.body);
        if (!names)
            broken(what, QStringLiteral("błędny komunikat protokołu SFTP"));
        entries.insert(entries.end(), names->begin(), names->end());
    }
    simpleRequest(SSH_FXP_CLOSE, handlePayload, what);
    if (refusal) {
        *status = *refusal;
        return std::nullopt;
    }
    return entries;
}

}  // namespace winscp
