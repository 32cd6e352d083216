/*
 * Runs a real Firebird for tests. createFirebirdDatabase builds a database file through isql-fb.
 * FirebirdServer lays out a private root directory, creates its security database there and runs
 * the server binary on a free loopback port. FirebirdSession reaches a database through the client
 * API. start() records the root and port that launch(), restart() and nameOf() reuse. A session
 * holds one database handle and at most one open transaction: execute() starts it on demand, and
 * commit() or the destructor ends it.
 */
#include "FirebirdFixture.h"

#include <ibase.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include "TestSupport.h"
#include "fk/windows/WindowsFkClient.h"
#include "fk/windows/WindowsFkSource.h"
#include "platform/ProcessRunner.h"
#include "platform/Win1250.h"

QString createFirebirdDatabase(const QString& path, const QString& script)
{
    // The engine's lock directory is chosen for this process when the first
    // FkDatabase is made; isql-fb inherits it.
    {
        FkDatabase chooseLockDirectory;
    }
    // The script is written beside the database as path + ".sql" and left there. Its first lines
    // create the database itself, so `script` runs inside the new database.
    const QString scriptPath = path + QStringLiteral(".sql");
    // Encoded in WIN1250 to match the -ch WIN1250 option below, so non-ASCII text in `script`
    // reaches the engine as the same characters.
    writeFileBytes(scriptPath,
                   win1250::encode(QStringLiteral("SET SQL DIALECT 3;\nCREATE DATABASE '") + path +
                                   QStringLiteral("' USER 'SYSDBA' PASSWORD 'masterkey' DEFAULT "
                                                  "CHARACTER SET WIN1250;\n") +
                                   script));
    const ProcessResult result =
        runProcess(QStringLiteral("isql-fb"),
                   {QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-ch"),
                    QStringLiteral("WIN1250"), QStringLiteral("-i"), scriptPath},
                   QDir::tempPath());
    if (result.succeeded())
        return {};
    // On failure the caller gets the run's error text, then everything isql-fb printed, standard
    // output first.
    return result.errorText + QString::fromLocal8Bit(result.standardOutput + result.standardError);
}

namespace {

// Returns the first /usr/lib/<entry>/firebird/3.0 that holds plugins/libEngine12.so, in the order
// QDir lists the entries. It is empty when none does, which start() reports as a missing
// installation.
QString systemRoot()
{
    const QDir lib(QStringLiteral("/usr/lib"));
    for (const QString& entry : lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString candidate = lib.filePath(entry + QStringLiteral("/firebird/3.0"));
        if (QFile::exists(candidate + QStringLiteral("/plugins/libEngine12.so")))
            return candidate;
    }
    return QString();
}

bool accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<quint16>(port));
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// The server and the isql-fb run that builds its security database both get this environment. So
// each takes `root` as its Firebird directory and keeps its lock files in root/lock.
QProcessEnvironment serverEnvironment(const QString& root)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FIREBIRD"), root);
    environment.insert(QStringLiteral("FIREBIRD_LOCK"), root + QStringLiteral("/lock"));
    return environment;
}

// A DPB of version 1 with the user, the password and WIN1250.
QByteArray parameterBlock(const QByteArray& user, const QByteArray& password)
{
    // Each entry is its tag, one length byte and the value. "SYSDBA" gives the tag, 6 and the six
    // letters. Because the length is a single byte, a value's size must stay below 256.
    QByteArray dpb(1, isc_dpb_version1);
    for (const auto& [tag, value] : {std::pair<char, QByteArray>{isc_dpb_user_name, user},
                                     {isc_dpb_password, password},
                                     {isc_dpb_lc_ctype, "WIN1250"}})
        dpb += tag + QByteArray(1, static_cast<char>(value.size())) + value;
    return dpb;
}

}  // namespace

// Binding to port 0 (the zeroed address) lets the kernel pick a free port, which getsockname reads
// back. The socket is closed before returning, so the server can bind that port itself. Zero when
// socket, bind or getsockname fails.
int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

QString FirebirdServer::program()
{
    return QStandardPaths::findExecutable(QStringLiteral("firebird"), {QStringLiteral("/usr/sbin")});
}

QString FirebirdServer::start(const QString& root)
{
    const QString system = systemRoot();
    if (system.isEmpty())
        return QStringLiteral("no Firebird 3.0 directory under /usr/lib");
    // The root is recorded first because launch() reads m_root. The chained steps below stop at
    // the first failure. copy and link do not overwrite, so `root` must not already hold
    // intl/libfbintl.so, plugins or firebird.msg.
    m_root = root;
    // The engine loads the character sets only from a real file under its
    // root; the plugins may stay where they are.
    if (!QDir(root).mkpath(QStringLiteral("intl")) ||
        !QFile::copy(system + QStringLiteral("/intl/libfbintl.so"), root + QStringLiteral("/intl/libfbintl.so")) ||
        !QFile::link(system + QStringLiteral("/plugins"), root + QStringLiteral("/plugins")) ||
        !QFile::link(system + QStringLiteral("/firebird.msg"), root + QStringLiteral("/firebird.msg")))
        return QStringLiteral("cannot lay out the server's root directory");
    // The port is chosen before firebird.conf is written, because the file names it. restart()
    // keeps it, so a restarted server is reached under the same nameOf() names.
    m_port = freeLoopbackPort();
    if (m_port == 0)
        return QStringLiteral("no free port");
    writeFileBytes(root + QStringLiteral("/databases.conf"), QByteArray());
    writeFileBytes(root + QStringLiteral("/firebird.conf"),
                   "RemoteServicePort = " + QByteArray::number(m_port) +
                       "\nRemoteBindAddress = 127.0.0.1\nSecurityDatabase = " + QFile::encodeName(root) +
                       "/security3.fdb\n");

    // isql-fb runs embedded here, before any server exists. It finds firebird.conf through
    // FIREBIRD in the environment, which is why both .conf files are written first.
    writeFileBytes(root + QStringLiteral("/security.sql"),
                   "CREATE DATABASE '" + QFile::encodeName(root) +
                       "/security3.fdb';\nCOMMIT;\n"
                       "CREATE USER SYSDBA PASSWORD 'masterkey' USING PLUGIN Srp;\n"
                       "CREATE USER KSIEGOWA PASSWORD 'ksiegowa' USING PLUGIN Srp;\nCOMMIT;\n");
    QProcess isql;
    isql.setProcessEnvironment(serverEnvironment(root));
    isql.start(QStringLiteral("isql-fb"),
               {QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                QStringLiteral("-i"), root + QStringLiteral("/security.sql")});
    // A run that passes 60 s, crashes or exits nonzero ends start() with what isql-fb wrote to its
    // standard output.
    if (!isql.waitForFinished(60000) || isql.exitStatus() != QProcess::NormalExit || isql.exitCode() != 0)
        return QStringLiteral("security database: ") + QString::fromLocal8Bit(isql.readAll());
    // launch() is shared with restart(), which only needs the process started again on the
    // existing root.
    return launch();
}

// The server gets no input and has its channels merged, so readAll() after a failure shows both
// streams. After the start it polls the port every 50 ms for up to 15 s, giving up early when the
// server exits. Empty once a connect succeeds.
QString FirebirdServer::launch()
{
    m_server.setProcessEnvironment(serverEnvironment(m_root));
    m_server.setStandardInputFile(QProcess::nullDevice());
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.start(program(), {});
    if (!m_server.waitForStarted(10000))
        return m_server.errorString();
    const QDeadlineTimer deadline(15000);
    while (!accepts(m_port)) {
        if (deadline.hasExpired() || m_server.state() != QProcess::Running)
            return QStringLiteral("server not listening: ") + QString::fromLocal8Bit(m_server.readAll());
        QThread::msleep(50);
    }
    return QString();
}

void FirebirdServer::kill()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    // thaw() also clears m_frozen, so a server brought back by restart() is not taken as frozen.
    if (m_frozen)
        thaw();
    m_server.kill();
    // Waits up to 10 s for the killed process to end before launch() may run again.
    m_server.waitForFinished(10000);
}

QString FirebirdServer::restart()
{
    kill();
    return launch();
}

void FirebirdServer::freeze()
{
    // Only a running server is signalled. m_frozen records the stop so kill() sends SIGCONT before
    // SIGKILL.
    if (m_server.state() == QProcess::NotRunning)
        return;
    signalProcess(m_server.processId(), SIGSTOP);
    m_frozen = true;
}

void FirebirdServer::thaw()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    signalProcess(m_server.processId(), SIGCONT);
    m_frozen = false;
}

QString FirebirdServer::nameOf(const QString& path) const
{
    // Port 3051 and "/tmp/a.fdb" give "localhost/3051:/tmp/a.fdb".
    return QStringLiteral("localhost/%1:%2").arg(m_port).arg(path);
}

FirebirdServer::~FirebirdServer()
{
    // Everything it holds is thrown away.
    kill();
}

// An open transaction is rolled back before detaching, so anything not committed is discarded. The
// status of both calls is ignored.
FirebirdSession::~FirebirdSession()
{
    ISC_STATUS_ARRAY status;
    if (m_transaction)
        isc_rollback_transaction(status, &m_transaction);
    if (m_database)
        isc_detach_database(status, &m_database);
}

QString FirebirdSession::open(const QString& database, const QByteArray& user, const QByteArray& password)
{
    ISC_STATUS_ARRAY status;
    const QByteArray name = QFile::encodeName(database);
    const QByteArray dpb = parameterBlock(user, password);
    if (isc_attach_database(status, static_cast<short>(name.size()), name.constData(), &m_database,
                            static_cast<short>(dpb.size()), dpb.constData())) {
        // The handle is reset so the destructor never detaches a database that was not attached.
        m_database = 0;
        return FirebirdConnection::statusText(status);
    }
    return QString();
}

QString FirebirdSession::startTransaction()
{
    ISC_STATUS_ARRAY status;
    // A transaction is started only when none is open, so successive execute() calls share one
    // transaction until commit(). It uses the single database and no parameter block, so the
    // engine's defaults apply.
    if (!m_transaction &&
        isc_start_transaction(status, &m_transaction, 1, &m_database, 0, static_cast<const char*>(nullptr))) {
        m_transaction = 0;
        return FirebirdConnection::statusText(status);
    }
    return QString();
}

QString FirebirdSession::execute(const QByteArray& statement)
{
    const QString started = startTransaction();
    if (!started.isEmpty())
        return started;
    ISC_STATUS_ARRAY status;
    // A length of 0 has the statement read up to its terminating zero, which QByteArray data
    // always has. Dialect 3 matches the SET SQL DIALECT 3 used at creation.
    if (isc_dsql_execute_immediate(status, &m_database, &m_transaction, 0, statement.constData(),
                                   SQL_DIALECT_V6, nullptr))
        return FirebirdConnection::statusText(status);
    return QString();
}

QString FirebirdSession::commit()
{
    ISC_STATUS_ARRAY status;
    if (m_transaction && isc_commit_transaction(status, &m_transaction))
        return FirebirdConnection::statusText(status);
    // Clearing the handle lets the next execute() start a fresh transaction. With none open,
    // commit() succeeds with nothing to do.
    m_transaction = 0;
    return QString();
}

std::optional<qint64> FirebirdSession::number(const QByteArray& query)
{
    ISC_STATUS_ARRAY status;
    isc_tr_handle transaction = 0;
    isc_stmt_handle statement = 0;
    std::optional<qint64> answer;
    XSQLDA out{};
    out.version = SQLDA_VERSION1;
    out.sqln = 1;
    ISC_INT64 value = 0;
    short indicator = 0;
    // Uses a throwaway transaction and statement, so the session's own transaction is untouched.
    // Each step runs only when the one before succeeded. The query must describe exactly one
    // output column; otherwise the answer stays empty.
    if (!isc_start_transaction(status, &transaction, 1, &m_database, 0, static_cast<const char*>(nullptr)) &&
        !isc_dsql_allocate_statement(status, &m_database, &statement) &&
        !isc_dsql_prepare(status, &transaction, &statement, 0, query.constData(), SQL_DIALECT_V6, &out) &&
        out.sqld == 1) {
        // The column is rebound as a nullable 64-bit integer of scale 0, so the engine converts
        // its integer into `value`. A NULL makes the indicator negative, and a fetch without a row
        // returns nonzero; both leave the answer empty.
        out.sqlvar[0].sqltype = SQL_INT64 | 1;
        out.sqlvar[0].sqlscale = 0;
        out.sqlvar[0].sqllen = sizeof value;
        out.sqlvar[0].sqldata = reinterpret_cast<char*>(&value);
        out.sqlvar[0].sqlind = &indicator;
        if (!isc_dsql_execute(status, &transaction, &statement, SQLDA_VERSION1, nullptr) &&
            isc_dsql_fetch(status, &statement, SQLDA_VERSION1, &out) == 0 && indicator >= 0)
            answer = value;
    }
    // Cleanup runs whatever failed above: the statement is dropped and the transaction rolled
    // back.
    if (statement)
        isc_dsql_free_statement(status, &statement, DSQL_drop);
    if (transaction)
        isc_rollback_transaction(status, &transaction);
    return answer;
}

// Each step runs only when the one before gave no error. When execute() or commit() fails, the
// transaction is still open and the session's destructor rolls it back.
QString executeAndCommit(const QString& database, const QByteArray& statement)
{
    FirebirdSession session;
    QString error = session.open(database);
    if (error.isEmpty())
        error = session.execute(statement);
    if (error.isEmpty())
        error = session.commit();
    return error;
}
