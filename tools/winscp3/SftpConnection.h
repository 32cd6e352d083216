#pragma once

// One SSH connection with one SFTP session, where no wait on the server goes
// on once nothing has moved on the connection for the time limit: the TCP
// connection, the key exchange, the login, starting SFTP, and every request
// (an upload with its blocks in flight). Every byte that leaves or arrives
// counts as progress, as the kernel counts them for the TCP connection
// (acknowledged by the server, received from it), so a slow link that keeps
// moving is waited for however long a request takes. The session runs in
// libssh's non-blocking mode and every wait is a poll() on its socket with
// our own deadline; the SFTP protocol (version 3) is spoken here on the
// channel, because libssh's own SFTP calls wait for an answer for ever.
//
// A server that does not answer in time, or a connection that breaks, ends
// with a Failure naming the server and what was awaited; from then on the
// connection is not usable() and asks the server nothing more.

#include <libssh/libssh.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "Script.h"
#include "SftpPacket.h"

class QIODevice;

namespace winscp {

class SftpConnection {
public:
    // What to do with the server's host key; called once the key exchange is
    // done, before the login. Raises Failure to refuse the server.
    using HostKeyCheck = std::function<void(ssh_session session)>;

    explicit SftpConnection(int timeoutSeconds);
    ~SftpConnection();
    SftpConnection(const SftpConnection&) = delete;
    SftpConnection& operator=(const SftpConnection&) = delete;

    // Connects, checks the host key, logs in with the password (or by
    // keyboard-interactive with the password as every answer) and starts
    // SFTP. knownHostsOption goes to libssh as it is.
    void open(const OpenTarget& target, const QByteArray& knownHostsOption, const HostKeyCheck& checkHostKey);
    void close();

    bool isOpen() const { return m_open; }
    // False once the server stopped answering or the connection broke.
    bool usable() const { return m_open && m_usable; }
    // "host:port" ("[host]:port" for an IPv6 address), for messages.
    const QString& where() const { return m_where; }
    int timeoutSeconds() const { return m_timeoutSeconds; }

    // The answer of the server to a request that failed: an SSH_FX_* code
    // and the reason in Polish.
    struct Status {
        std::uint32_t code = 0;
        QString text;
    };
    using Attributes = sftp::Attributes;
    using Entry = sftp::Entry;

    // Each request raises Failure when the server does not answer in time or
    // the connection breaks; a refusal of the server comes back as a Status
    // (or raises Failure where the request cannot go wrong in a normal run).
    QString realPath(const QString& path);
    // stat (following links) or lstat; nullopt with *status on a refusal.
    std::optional<Attributes> stat(const QString& path, bool followLinks, Status* status);
    // Opens path for writing, created or cut to nothing; the handle, or
    // nullopt with *status.
    std::optional<QByteArray> openForWriting(const QString& path, Status* status);
    // Writes the whole of source to the open file, from offset 0, several
    // blocks in flight; sent counts the bytes the server confirmed. nullopt
    // when every block was confirmed, else the refusal.
    std::optional<Status> writeAll(const QByteArray& handle, QIODevice& source, qint64* sent,
                                   const QString& localName);

    // Called while a request waits on the server, about once a second, with
    // the milliseconds since anything last moved on the connection; and
    // by writeAll each time the server confirms a block. Empty: nothing.
    using Heartbeat = std::function<void(qint64 idleMs)>;
    void setHeartbeat(Heartbeat heartbeat) { m_heartbeat = std::move(heartbeat); }
    std::optional<Status> closeHandle(const QByteArray& handle);
    // Whether the file at path holds exactly the bytes of source (read from
    // its present place to its end), compared block by block as the server
    // hands them out; nullopt with *status when the server refuses to open
    // or read it.
    std::optional<bool> sameContent(const QString& path, QIODevice& source, Status* status);
    std::optional<Status> remove(const QString& path);
    std::optional<Status> rename(const QString& from, const QString& to);
    // The entries of a directory, "." and ".." included as the server sends
    // them; nullopt with *status on a refusal.
    std::optional<std::vector<Entry>> readDirectory(const QString& path, Status* status);

    // The Polish reason for an SSH_FX_* code; the server's own text otherwise.
    static QString statusText(std::uint32_t code, const QString& serverText);

private:
    struct Reply {
        std::uint8_t type = 0;
        std::uint32_t id = 0;
        QByteArray body;  // after the id
    };

    // The limit on one wait: it passes once nothing has moved on the
    // connection for the time limit, and every byte that moves starts it
    // anew.
    class Deadline {
    public:
        explicit Deadline(const SftpConnection& connection);
        bool hasExpired() const;
        // Milliseconds left, as things stand.
        qint64 remainingTime() const;

    private:
        void renewOnProgress() const;

        const SftpConnection* m_connection;
        mutable std::uint64_t m_moved;
        mutable QDeadlineTimer m_timer;
    };

    void connectAndLogIn(const OpenTarget& target, const QByteArray& knownHostsOption,
                         const HostKeyCheck& checkHostKey);
    void logIn(const OpenTarget& target);
    int keyboardInteractive(const QByteArray& password, const Deadline& deadline);
    void startSftp();

    // Calls call() until it returns something other than again, waiting on
    // the socket in between; raises Failure when the deadline passes.
    int drive(const QString& what, int again, const Deadline& deadline, const std::function<int()>& call);
    void waitOnSocket(const Deadline& deadline);
    [[noreturn]] void stalled(const QString& what);
    [[noreturn]] void broken(const QString& what, const QString& reason);
    QString sshError() const;
    Deadline newDeadline() const;
    // Bytes the server acknowledged plus bytes received from it on the TCP
    // connection so far; 0 while there is none (or where the kernel does not
    // tell).
    std::uint64_t bytesMoved() const;

    std::uint32_t sendRequest(std::uint8_t type, const QByteArray& payload, const QString& what);
    void writeChannel(const QByteArray& bytes, const QString& what);
    Reply readReply(const QString& what);
    QByteArray readChannel(qsizetype count, const Deadline& deadline, const QString& what);
    Reply request(std::uint8_t type, const QByteArray& payload, const QString& what);
    // The status of a STATUS reply; a reply of another type is a protocol
    // error.
    Status statusOf(const Reply& reply, const QString& what);
    std::optional<Status> simpleRequest(std::uint8_t type, const QByteArray& payload, const QString& what);

    int m_timeoutSeconds;
    ssh_session m_session = nullptr;
    ssh_channel m_channel = nullptr;
    bool m_open = false;
    bool m_usable = false;
    std::uint32_t m_nextId = 1;
    QString m_where;
    Heartbeat m_heartbeat;
};

}  // namespace winscp
