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
        // "freeze-after-login", "stall-writes", "short-writes" or "slow-writes".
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

// The client built from tools/winscp3.
QString winscp3ClientPath();
