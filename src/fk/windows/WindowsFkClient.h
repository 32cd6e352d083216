#pragma once

// The inside of FkDatabase, for WindowsFkSource.cpp, WindowsFkClient.cpp and
// their tests.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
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
    // Double: DOUBLE PRECISION and FLOAT.
    double number = 0;
};

// A select's whole result, fetched before it is walked.
struct FirebirdResult {
    std::vector<QByteArray> columns;  // names as the statement returns them
    std::vector<std::vector<FirebirdValue>> rows;
    // The column of that name (case aside), or -1.
    int columnIndex(const char* name) const;
};

// One attachment to a Firebird database through libfbclient, with its one
// transaction and one statement. The connection's character set is WIN1250.
// Ending the object frees the statement, rolls back an active transaction
// (nothing is ever committed) and detaches. Errors raise TarvinError with
// our text, ": " and Firebird's own text.
class FirebirdConnection {
public:
    FirebirdConnection() = default;
    ~FirebirdConnection();
    FirebirdConnection(const FirebirdConnection&) = delete;
    FirebirdConnection& operator=(const FirebirdConnection&) = delete;

    // A local path opens the file with the embedded engine; "host:path" and
    // "host/port:path" reach a server.
    void attach(const QString& database, const QString& user, const QString& password);
    bool isAttached() const { return m_database != 0; }

    bool isInTransaction() const { return m_transaction != 0; }
    void startTransaction();  // the server's default parameters
    void rollback();

    // Prepares `statement` (":NAME" marks a parameter), binds each parameter
    // as an integer from `parameters` by name, runs it in the transaction and
    // fetches every row. The previous statement is closed first. `what`
    // names the statement in error texts ("procedury X").
    FirebirdResult select(const QString& statement, const std::vector<std::pair<QString, int>>& parameters,
                          const QString& what);

    // Firebird's status vector (ISC_STATUS_ARRAY) as our text.
    static QString statusText(const std::intptr_t* status);

private:
    void freeStatement() noexcept;

    // Firebird's handles (FB_API_HANDLE); 0 is none.
    std::uint32_t m_database = 0;
    std::uint32_t m_transaction = 0;
    std::uint32_t m_statement = 0;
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

struct FkDatabase::Impl {
    FirebirdConnection connection;
    // The name the connection was last opened under: kept when the setting
    // is empty (the dbBazaBeforeConnect rule).
    QString databaseName;
    // queND: the result stays until the next export.
    FirebirdResult result;

    // For tests: how often the connection was opened, transactions were
    // started and left-over transactions were rolled back.
    int connectCount = 0;
    int transactionCount = 0;
    int rollbackCount = 0;
};
