#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <optional>

// Creates a Firebird database file at `path` with isql-fb (the embedded
// engine, no server) in the default character set WIN1250 and runs
// `script` in it. Returns isql-fb's complaint, empty when it succeeded.
QString createFirebirdDatabase(const QString& path, const QString& script);

// A Firebird server of the test's own on 127.0.0.1: firebird3.0-server's
// binary with a private root directory (configuration, security database,
// lock files), killed when the object goes. Its users: SYSDBA/masterkey and
// KSIEGOWA/ksiegowa, who has no rights in any database.
class FirebirdServer {
public:
    FirebirdServer() = default;
    ~FirebirdServer();
    FirebirdServer(const FirebirdServer&) = delete;
    FirebirdServer& operator=(const FirebirdServer&) = delete;

    // The server's binary; empty when Firebird's server is not installed.
    static QString program();

    // Empty on success, else what went wrong.
    QString start(const QString& root);
    // Kills the server at once (SIGKILL), as a crash would.
    void kill();
    // Starts it again on the same root and port after kill().
    QString restart();
    // Freezes the server (SIGSTOP) and lets it go on (SIGCONT). A frozen
    // server's kernel still accepts connections and answers keepalives.
    // freeze() only sends the signal, so another thread may call it.
    void freeze();
    void thaw();

    int port() const { return m_port; }
    qint64 processId() const { return m_server.processId(); }
    // "localhost/PORT:path", the name that reaches `path` through this server.
    QString nameOf(const QString& path) const;

private:
    QString launch();

    QProcess m_server;
    QString m_root;
    int m_port = 0;
    bool m_frozen = false;
};

// A connection of the test's own to a Firebird database (Firebird's client,
// as another program would), with one transaction; rolled back and
// detached when the object goes.
class FirebirdSession {
public:
    FirebirdSession() = default;
    ~FirebirdSession();
    FirebirdSession(const FirebirdSession&) = delete;
    FirebirdSession& operator=(const FirebirdSession&) = delete;

    // Each gives an empty text on success, else Firebird's.
    QString open(const QString& database, const QByteArray& user = "SYSDBA",
                 const QByteArray& password = "masterkey");
    // Runs a statement in the session's transaction (started when none is).
    QString execute(const QByteArray& statement);
    QString commit();
    // The integer in the first column of the first row of `query`, run in a
    // transaction of its own (so a monitoring table is read afresh).
    std::optional<qint64> number(const QByteArray& query);

private:
    QString startTransaction();

    quint32 m_database = 0;
    quint32 m_transaction = 0;
};

// Runs one statement in a connection of its own and commits it. Empty on
// success, else the error.
QString executeAndCommit(const QString& database, const QByteArray& statement);

// A free TCP port on 127.0.0.1 (0 when none).
int freeLoopbackPort();
