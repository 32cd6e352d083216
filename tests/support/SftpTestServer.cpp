/*
 * Runs the Python helpers sftp_server.py and throttle_proxy.py as child processes for tests. Both
 * go through startHelper, which reads the listening port from the helper's first output line, and
 * stopHelper, which ends the helper. SftpTestServer also writes the password to a file in its work
 * directory. It passes a host key: its own, or one generated once per test run and shared. On
 * either class, start() stops a running helper first, and a failed start leaves port() at 0.
 */
#include "SftpTestServer.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QList>

namespace {

// Debian's python3-asyncssh belongs to the system interpreter; another
// python3 may stand first on the search path.
const QString kPython = QStringLiteral("/usr/bin/python3");

QString serverScript()
{
    // The helper runs from the source tree, whose path is fixed at build time.
    return QStringLiteral(TARVIN_SOURCE_DIR "/tests/support/sftp_server.py");
}

// Starts a Python helper of tests/support that prints "PORT <n>" once it
// accepts connections, and waits for that line.
bool startHelper(QProcess& process, const QStringList& arguments, int* port, QString* error)
{
    process.setProgram(kPython);
    process.setArguments(QStringList{QStringLiteral("-W"), QStringLiteral("ignore")} + arguments);
    process.start();
    if (!process.waitForStarted(10000)) {
        *error = process.errorString();
        return false;
    }

    QByteArray output;
    const QDeadlineTimer deadline(20000);
    // Collects standard output in waits of up to 100 ms until a full line arrives. A helper that
    // exits or takes more than 20 s fails with what it wrote to standard error.
    while (!output.contains('\n')) {
        if (process.state() != QProcess::Running || deadline.hasExpired()) {
            *error = QStringLiteral("the helper did not start: ") +
                     QString::fromUtf8(process.readAllStandardError());
            return false;
        }
        process.waitForReadyRead(100);
        output += process.readAllStandardOutput();
    }
    // Only the first line counts: "PORT 40123" gives 40123. Any other text, a non-number or a port
    // of 0 or less fails and resets *port to 0.
    const QByteArray line = output.left(output.indexOf('\n')).trimmed();
    bool ok = false;
    *port = line.startsWith("PORT ") ? line.mid(5).toInt(&ok) : 0;
    if (!ok || *port <= 0) {
        *error = QStringLiteral("unexpected helper output: ") + QString::fromUtf8(line);
        *port = 0;
        return false;
    }
    return true;
}

void stopHelper(QProcess& process)
{
    if (process.state() != QProcess::NotRunning) {
        // Closes the helper's input and asks it to end with SIGTERM. When it has not ended within
        // 5 s it is killed and waited for again.
        process.closeWriteChannel();
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
}

}  // namespace

SftpTestServer::SftpTestServer() : SftpTestServer(Options{}) {}

SftpTestServer::SftpTestServer(Options options) : m_options(std::move(options)) {}

SftpTestServer::~SftpTestServer()
{
    stop();
}

bool SftpTestServer::start()
{
    // Stopping first lets start() be called again on the same object. The temporary directories
    // are kept, so files in rootDir() survive a restart.
    stop();
    if (!m_root.isValid() || !m_work.isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return false;
    }
    const QString hostKey = m_options.hostKey.isEmpty() ? sharedHostKey() : m_options.hostKey;
    if (hostKey.isEmpty()) {
        m_error = QStringLiteral("no host key");
        return false;
    }
    // The password reaches the helper through a file only the owner may read or write, not through
    // its command line.
    const QString passwordFile = m_work.filePath(QStringLiteral("password"));
    QFile password(passwordFile);
    if (!password.open(QIODevice::WriteOnly | QIODevice::Truncate,
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        m_error = password.errorString();
        return false;
    }
    password.write(m_options.password.toUtf8());
    password.close();

    QStringList arguments{
        serverScript(), QStringLiteral("--root"), m_root.path(),  QStringLiteral("--host-key"),
        hostKey,        QStringLiteral("--user"), m_options.user, QStringLiteral("--password-file"),
        passwordFile};
    if (m_options.keyboardInteractiveOnly)
        arguments << QStringLiteral("--kbdint-only");
    if (!m_options.fault.isEmpty())
        arguments << QStringLiteral("--fault") << m_options.fault;
    // On failure, stop() ends a helper that started but gave no usable port, and resets the port.
    if (!startHelper(m_process, arguments, &m_port, &m_error)) {
        stop();
        return false;
    }
    return true;
}

void SftpTestServer::stop()
{
    stopHelper(m_process);
    m_port = 0;
}

bool SftpTestServer::generateHostKey(const QString& path)
{
    QProcess process;
    process.start(kPython, {QStringLiteral("-W"), QStringLiteral("ignore"), serverScript(),
                            QStringLiteral("--genkey"), path});
    // Succeeds only on a normal exit with code 0 within 30 s, and only when both the private file
    // and path + ".pub" exist.
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0 && QFile::exists(path) && QFile::exists(path + QStringLiteral(".pub"));
}

QString SftpTestServer::sharedHostKey()
{
    // Both statics live until the process ends, so the key files stay for the whole test run, and
    // the lambda runs only on the first call. A failed generation is kept as an empty path, which
    // start() reports as no host key.
    static QTemporaryDir directory;
    static const QString key = [] {
        const QString path = directory.filePath(QStringLiteral("host_key"));
        return directory.isValid() && generateHostKey(path) ? path : QString();
    }();
    return key;
}

QString SftpTestServer::fingerprintOfPublicKey(const QByteArray& publicKeyLine)
{
    // An OpenSSH line is type, base64 blob and an optional comment, and simplified() collapses
    // runs of whitespace. The blob's SHA-256 is shown in base64 without trailing '=': "SHA256:"
    // plus 43 characters.
    const QList<QByteArray> fields = publicKeyLine.simplified().split(' ');
    if (fields.size() < 2)
        return {};
    const QByteArray blob = QByteArray::fromBase64(fields.at(1));
    const QByteArray hash = QCryptographicHash::hash(blob, QCryptographicHash::Sha256);
    return QStringLiteral("SHA256:") + QString::fromLatin1(hash.toBase64(QByteArray::OmitTrailingEquals));
}

// Chosen at build time: TARVIN_WINSCP3_PATH when it is defined, else the client in bin under the
// build directory.
QString winscp3ClientPath()
{
#ifdef TARVIN_WINSCP3_PATH
    return QStringLiteral(TARVIN_WINSCP3_PATH);
#else
    return QStringLiteral(TARVIN_BINARY_DIR "/bin/WinSCP3.com");
#endif
}

ThrottleProxy::ThrottleProxy(int targetPort, int bytesPerSecond, int freezeAfter)
    : m_targetPort(targetPort), m_bytesPerSecond(bytesPerSecond), m_freezeAfter(freezeAfter)
{
}

ThrottleProxy::~ThrottleProxy()
{
    stop();
}

bool ThrottleProxy::start()
{
    stop();
    QStringList arguments{QStringLiteral(TARVIN_SOURCE_DIR "/tests/support/throttle_proxy.py"),
                          QStringLiteral("--target"), QString::number(m_targetPort), QStringLiteral("--rate"),
                          QString::number(m_bytesPerSecond)};
    // --freeze-after is passed only for freezeAfter >= 0, so the default -1 never freezes the
    // link.
    if (m_freezeAfter >= 0)
        arguments << QStringLiteral("--freeze-after") << QString::number(m_freezeAfter);
    if (!startHelper(m_process, arguments, &m_port, &m_error)) {
        stop();
        return false;
    }
    return true;
}

void ThrottleProxy::stop()
{
    stopHelper(m_process);
    m_port = 0;
}
