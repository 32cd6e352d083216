#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A real SFTP server on 127.0.0.1 for the tests of the transfer step
// (tests/support/sftp_server.py on Debian's python3-asyncssh): password
// login for one user, SFTP chrooted to a temporary directory, a free port.
// The server stops when the object is destroyed.
class SftpTestServer {
public:
    struct Options {
        QString user = QStringLiteral("kvr");
        QString password = QStringLiteral("tajne");
        bool keyboardInteractiveOnly = false;  // offer no "password" method
        QString hostKey;                       // empty: the key shared by the test run
        // Empty for a sound server, else a fault of sftp_server.py:
        // "freeze-after-login", "stall-writes", "short-writes", "slow-writes",
        // "write-only", "stat-failure-missing", "stat-failure-files",
        // "refuse-rename" or "read-only".
        QString fault;
    };

    SftpTestServer();
    explicit SftpTestServer(Options options);
    ~SftpTestServer();
    SftpTestServer(const SftpTestServer&) = delete;
    SftpTestServer& operator=(const SftpTestServer&) = delete;

    // Starts the server and waits until it accepts connections. False, with
    // errorText(), when it did not come up.
    bool start();
    void stop();

    int port() const { return m_port; }
    const Options& options() const { return m_options; }
    // The directory the SFTP user sees as "/".
    QString rootDir() const { return m_root.path(); }
    QString errorText() const { return m_error; }

    // A new ed25519 host key in path (private) and path + ".pub" (OpenSSH
    // public line). False when the key could not be made.
    static bool generateHostKey(const QString& path);
    // The host key shared by every server of this test run, made on first use.
    static QString sharedHostKey();
    // "SHA256:..." of an OpenSSH public key line, as ssh clients show it.
    static QString fingerprintOfPublicKey(const QByteArray& publicKeyLine);

private:
    Options m_options;
    QTemporaryDir m_root;
    QTemporaryDir m_work;
    QProcess m_process;
    int m_port = 0;
    QString m_error;
};

// A slow link on 127.0.0.1 in front of a server on 127.0.0.1
// (tests/support/throttle_proxy.py): each connection to port() is carried to
// the target port at about bytesPerSecond each way, in small steps, with the
// sender's TCP kept at the link's pace; bytesPerSecond 0 is a link at full
// speed with ordinary buffers. With freezeAfter >= 0 the link
// carries nothing more, either way, once that many bytes went through, and
// stays open. The proxy stops when the object is destroyed.
class ThrottleProxy {
public:
    ThrottleProxy(int targetPort, int bytesPerSecond, int freezeAfter = -1);
    ~ThrottleProxy();
    ThrottleProxy(const ThrottleProxy&) = delete;
    ThrottleProxy& operator=(const ThrottleProxy&) = delete;

    bool start();
    void stop();
    int port() const { return m_port; }
    QString errorText() const { return m_error; }

private:
    int m_targetPort;
    int m_bytesPerSecond;
    int m_freezeAfter;
    QProcess m_process;
    int m_port = 0;
    QString m_error;
};

// The client built from tools/winscp3.
QString winscp3ClientPath();
