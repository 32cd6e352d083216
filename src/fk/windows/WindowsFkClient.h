#pragma once

// The inside of FkDatabase, for WindowsFkSource.cpp, WindowsFkClient.cpp,
// WindowsFkWait.cpp and their tests.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <exception>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "fk/windows/WindowsFkSource.h"

// One value of a result row as Firebird's client hands it over.
struct FirebirdValue {
    // Other: a blob or an array, which the program does not read.
    enum class Kind { Null, Text, Integer, Double, Other };
    Kind kind = Kind::Null;
    // Text: the bytes in the connection's character set (WIN1250); columns
    // of character set NONE as they are stored.
    QByteArray text;
    // Integer: SMALLINT, INTEGER, BIGINT and the NUMERIC/DECIMAL stored in
    // them; the value is integer * 10^scale (scale <= 0).
    std::int64_t integer = 0;
    int scale = 0;
    // Double: DOUBLE PRECISION and FLOAT, each read as its own type (a
    // DOUBLE PRECISION value keeps all its digits).
    double number = 0;
};

// A select's whole result, fetched before it is walked.
struct FirebirdResult {
    std::vector<QByteArray> columns;  // names as the statement returns them
    std::vector<std::vector<FirebirdValue>> rows;
    // The column of that name (case aside), or -1.
    int columnIndex(const char* name) const;
};

// Where the database is: a server ("host:path", "host/port:path") or a
// local file opened by the embedded engine (host empty).
struct FirebirdAddress {
    QString host;
    QString port;  // as written; empty: Firebird's default, 3050
    QString path;
    static FirebirdAddress parse(const QString& database);
    // "host" or "host/port"; empty for a local file.
    QString server() const;
};

// One attachment to a Firebird database through libfbclient, with its one
// transaction and one statement. The connection's character set is WIN1250.
// Ending the object frees the statement, rolls back an active transaction
// (nothing is ever committed) and detaches. Errors raise TarvinError with
// our text, saying in Polish which part failed, and then Firebird's own.
//
// The calls are made from one thread at a time; cancel() may be called from
// any other thread meanwhile.
class FirebirdConnection {
public:
    FirebirdConnection() = default;
    ~FirebirdConnection();
    FirebirdConnection(const FirebirdConnection&) = delete;
    FirebirdConnection& operator=(const FirebirdConnection&) = delete;

    // A local path opens the file with the embedded engine; "host:path" and
    // "host/port:path" reach a server, waiting at most connectTimeoutSeconds
    // for it to answer the connection.
    void attach(const QString& database, const QString& user, const QString& password,
                int connectTimeoutSeconds);
    bool isAttached() const { return m_database != 0; }

    bool isInTransaction() const { return m_transaction != 0; }
    // True when the last call failed because the connection to the server
    // is gone.
    bool connectionLost() const { return m_lost; }
    void startTransaction();  // the server's default parameters
    void rollback();

    // Prepares `statement` (":NAME" marks a parameter), hands the names of
    // its result columns to `checkColumns` (which raises to refuse them),
    // binds each parameter as an integer from `parameters` by name, runs it
    // in the transaction and fetches every row, calling `rowFetched` after
    // each. The previous statement is closed first. `what` names the
    // statement in error texts ("procedury X").
    FirebirdResult select(const QString& statement, const std::vector<std::pair<QString, int>>& parameters,
                          const QString& what,
                          const std::function<void(const std::vector<QByteArray>&)>& checkColumns = {},
                          const std::function<void()>& rowFetched = {});

    // Frees the statement, rolls back and detaches, ignoring errors: the
    // connection is gone afterwards whatever the server said.
    void drop() noexcept;

    // From another thread, while a call of this connection waits for the
    // server: fb_cancel_raise asks the server to stop the running query
    // (the call then fails with "operation was cancelled"); fb_cancel_abort
    // closes the connection on this side at once (the call fails with a
    // network error and the connection is dead). False when there is no
    // attachment or the request failed.
    bool cancel(bool abort) noexcept;

    // Firebird's status vector (ISC_STATUS_ARRAY) as our text.
    static QString statusText(const std::intptr_t* status);
    // True when the status says the connection to the server is lost (a
    // network error, a connection closed by either side, a shut-down
    // attachment).
    static bool isConnectionLost(const std::intptr_t* status);

private:
    void freeStatement() noexcept;

    // Firebird's handles (FB_API_HANDLE); 0 is none. m_database is written
    // only by the thread that makes the calls; m_cancelHandle is its copy
    // for cancel().
    std::uint32_t m_database = 0;
    std::uint32_t m_transaction = 0;
    std::uint32_t m_statement = 0;
    // Firebird's client frees an attachment while it detaches; a cancel
    // request must not reach it then. The lock keeps the two apart.
    std::mutex m_cancelLock;
    std::uint32_t m_cancelHandle = 0;
    QString m_user;
    bool m_lost = false;
};

// Replaces each ":NAME" of a statement (outside quotes) by "?" and lists the
// names in order, as Firebird's client takes only positional parameters.
QString positionalParameters(const QString& statement, QStringList* names);

// The directory to hold the embedded engine's lock directory when the user
// has no runtime directory: TEMP/runtime-USER when it is ours alone (made
// 0700 when missing; used when it is a real directory, not a symbolic link,
// owned by this user with no access for others), otherwise a fresh private
// directory under TEMP. Empty when none can be had.
QString privateRuntimeDirectory(const QString& tempDir, const QString& userName);

// Gives the embedded engine a lock directory of this user's own (sets
// FIREBIRD_LOCK unless it is set). Called on the program's main thread
// before any connection is made.
void useOwnLockDirectory();

// Keeps SIGINT and SIGTERM to the program: Firebird's client does not
// close the connections by itself on them. Called before any connection.
void keepSignalsToTheProgram();

// How long the FK database may keep us waiting: the connect timeout of the
// attach (at most 30 s) and the bound on every later wait without progress
// (60 s). TARVIN_FK_TIMEOUT (whole seconds, 1 to 60) shortens both, for
// tests.
struct FkWaitBounds {
    int connectSeconds = 30;
    int idleSeconds = 60;
    static FkWaitBounds fromEnvironment();
};

// The work of one export against the database, run on a thread of its own
// (FkServerWork in WindowsFkWait.cpp). What it shares with the waiting
// thread.
struct FkWorkState {
    enum class Phase { Attach, Transaction, Prepare, Fetch, Drop };

    std::shared_ptr<FirebirdConnection> connection;
    std::atomic<Phase> phase{Phase::Attach};
    std::atomic<int> rows{0};
    // Milliseconds of a steady clock when the server last answered.
    std::atomic<qint64> lastAnswer{0};
    std::atomic<bool> done{false};
    // Set when the waiting thread has given up on the work: it ends on its
    // own and drops its connection.
    std::atomic<bool> abandoned{false};

    // Written by the work before done, read after it.
    FirebirdResult result;
    std::exception_ptr error;
    bool connected = false;
    bool rolledBack = false;
    bool transactionStarted = false;
    bool connectionDropped = false;

    void answered();
};

class Feedback;

// Runs `work` on a thread of its own with the connection of `d`, while this
// thread waits in an event loop (a window keeps painting; the feedback's
// programStarted/programFinished frame the wait, so "Przerwij" can end it)
// and watches it:
// - a cancel request (Feedback::cancelRequested: the window's "Przerwij",
//   a signal in the batch mode) asks the server to stop the query, and
//   closes the connection when the server has not stopped within a few
//   seconds; the wait then raises FkReadCancelled;
// - when the server has not answered for bounds.idleSeconds (the attach:
//   for its connect timeout and then that long), the connection is closed
//   from this side and the wait raises TarvinError saying so.
// A work that fails drops its connection, so the next export connects
// afresh. An attach that cannot be cut short is left to end on its own.
// `database` names the database in the texts. Gives what the work left in
// FkWorkState::result.
FirebirdResult runFkWork(FkDatabase::Impl& d, const std::function<void(FkWorkState&)>& work, Feedback& feedback,
               const FkWaitBounds& bounds, const QString& database);

struct FkDatabase::Impl {
    ~Impl();

    std::shared_ptr<FirebirdConnection> connection = std::make_shared<FirebirdConnection>();
    // The name the connection was last opened under: kept when the setting
    // is empty (the dbBazaBeforeConnect rule).
    QString databaseName;
    // queND: the result stays until the next export.
    FirebirdResult result;
    // Work given up on while it still waited for the server (an attach that
    // could not be cut short); joined when the program ends.
    std::vector<std::thread> abandoned;

    // For tests: the rows of the result that have come so far while an
    // export waits for the database (kept by the waiting thread).
    std::atomic<int> rowsSoFar{0};
    // For tests: how often the connection was opened, transactions were
    // started and left-over transactions were rolled back.
    int connectCount = 0;
    int transactionCount = 0;
    int rollbackCount = 0;
};
