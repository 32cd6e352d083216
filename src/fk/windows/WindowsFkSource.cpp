// The Windows edition's FK source: the stored procedure FK_PREZENTACJA_KVR
// of a Firebird database, read through Firebird's own client
// (FirebirdConnection, WindowsFkClient.cpp) with the connection character set
// WIN1250. Texts arrive as Windows-1250 bytes and go to the statement as
// they are.
//
// Amounts: NUMERIC/DECIMAL columns come as their scaled integers and are
// taken exactly; DOUBLE PRECISION on its shortest decimal form; a number the
// server hands over as text is parsed as decimal text.

#include "fk/windows/WindowsFkSource.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "fk/windows/WindowsFkClient.h"
#include "platform/Error.h"
#include "platform/Win1250.h"
#include "statement/AccountGroups.h"

namespace {

const QString kProcedureStatement = QStringLiteral(
    "select * from FK_PREZENTACJA_KVR( :OKRES,1,-1 ) A\n"
    "order by a.KONTO");
const QString kProcedure = QStringLiteral("procedury FK_PREZENTACJA_KVR");

QByteArray accountText(const QByteArray& account)
{
    return account.isEmpty() ? QByteArrayLiteral("(puste)") : account;
}

struct Column {
    const char* name;
    int index = -1;
};

const FirebirdValue& valueOf(const std::vector<FirebirdValue>& row, const Column& column)
{
    if (column.index < 0)
        throw TarvinError(QStringLiteral("Brak kolumny %1 w wyniku procedury FK_PREZENTACJA_KVR.")
                              .arg(QLatin1String(column.name)));
    return row[static_cast<std::size_t>(column.index)];
}

// integer * 10^scale as decimal text, for Amount to take exactly.
QByteArray scaledText(std::int64_t integer, int scale)
{
    QByteArray digits = QByteArray::number(static_cast<qulonglong>(
        integer < 0 ? 0 - static_cast<quint64>(integer) : static_cast<quint64>(integer)));
    if (scale < 0) {
        const qsizetype places = -scale;
        if (digits.size() <= places)
            digits.prepend(QByteArray(places - digits.size() + 1, '0'));
        digits.insert(digits.size() - places, '.');
    } else if (scale > 0) {
        digits.append(QByteArray(scale, '0'));
    }
    return integer < 0 ? '-' + digits : digits;
}

Amount readAmount(const std::vector<FirebirdValue>& row, const Column& column, const QByteArray& account)
{
    const FirebirdValue& value = valueOf(row, column);
    switch (value.kind) {
        case FirebirdValue::Kind::Null:
            throw TarvinError(QStringLiteral("Pusta wartość (NULL) w kolumnie %1 konta %2 w wyniku procedury "
                                             "FK_PREZENTACJA_KVR.")
                                  .arg(QLatin1String(column.name), win1250::decode(accountText(account))));
        case FirebirdValue::Kind::Integer:
            return Amount::fromDecimalText(scaledText(value.integer, value.scale));
        case FirebirdValue::Kind::Double:
            if (std::isfinite(value.number))
                return Amount::fromDouble(value.number);
            break;
        case FirebirdValue::Kind::Text:
            return Amount::fromDecimalText(value.text);
        case FirebirdValue::Kind::Other:
            break;
    }
    throw TarvinError(QStringLiteral("Wartość w kolumnie %1 konta %2 w wyniku procedury FK_PREZENTACJA_KVR "
                                     "nie jest liczbą.")
                          .arg(QLatin1String(column.name), win1250::decode(accountText(account))));
}

QByteArray readText(const std::vector<FirebirdValue>& row, const Column& column)
{
    const FirebirdValue& value = valueOf(row, column);
    switch (value.kind) {
        case FirebirdValue::Kind::Null:
            return {};
        case FirebirdValue::Kind::Text:
            return value.text;
        case FirebirdValue::Kind::Integer:
            return scaledText(value.integer, value.scale);
        case FirebirdValue::Kind::Double:
            return QByteArray::number(value.number, 'g', 15);
        case FirebirdValue::Kind::Other:
            break;
    }
    throw TarvinError(QStringLiteral("Kolumna %1 w wyniku procedury FK_PREZENTACJA_KVR nie jest tekstem.")
                          .arg(QLatin1String(column.name)));
}

// An amount of a row that is not exported: NULL counts as 0.
Amount leftOutAmount(const std::vector<FirebirdValue>& row, const Column& column, const QByteArray& account)
{
    const FirebirdValue& value = valueOf(row, column);
    return value.kind == FirebirdValue::Kind::Null ? Amount() : readAmount(row, column, account);
}

// The rows that no statement carries, per account number in byte order.
class LeftOutRows {
public:
    void add(const std::vector<FirebirdValue>& values, const Column& nazwa, const Column& wn,
             const Column& ma, const Column& narastWn, const Column& narastMa, const QByteArray& account)
    {
        if (!m_problem.isEmpty())
            return;
        LeftOutAmounts amounts;
        try {
            amounts = {leftOutAmount(values, wn, account), leftOutAmount(values, ma, account),
                       leftOutAmount(values, narastWn, account), leftOutAmount(values, narastMa, account)};
        } catch (const TarvinError& e) {
            m_problem = e.text();
            return;
        }
        if (amounts.isZero())
            return;
        Group& group = m_groups[account];
        if (group.records == 0) {
            try {
                group.name = readText(values, nazwa);
            } catch (const TarvinError& e) {
                m_problem = e.text();
                return;
            }
        }
        ++group.records;
        group.amounts += amounts;
    }

    LeftOutResult result() const
    {
        LeftOutResult out;
        if (!m_problem.isEmpty()) {
            out.problem = m_problem;
            return out;
        }
        LeftOutSummary summary;
        for (const auto& [account, group] : m_groups) {
            summary.accounts.push_back(
                {win1250::decode(account), win1250::decode(group.name), group.records, group.amounts});
            summary.records += group.records;
            summary.totals += group.amounts;
        }
        out.summary = std::move(summary);
        return out;
    }

private:
    struct Group {
        QByteArray name;  // of the first row
        int records = 0;
        LeftOutAmounts amounts;
    };
    struct ByteOrder {
        bool operator()(const QByteArray& a, const QByteArray& b) const
        {
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                                [](char x, char y) { return quint8(x) < quint8(y); });
        }
    };
    std::map<QByteArray, Group, ByteOrder> m_groups;
    QString m_problem;
};

// dbBazaBeforeConnect: the setting names the database when it is not empty;
// otherwise the name of the previous connection stays.
void dbBazaBeforeConnect(FkDatabase::Impl& d, const ExportSettings& settings)
{
    if (!settings.fkDirectory.isEmpty())
        d.databaseName = settings.fkDirectory;
}

const char* const kNeededColumns[] = {"KONTO", "NAZWA", "WN", "MA", "NARAST_WN", "NARAST_MA"};

// The procedure's result has every column the statement needs, whether or
// not the period has rows.
void checkColumns(const std::vector<QByteArray>& columns)
{
    FirebirdResult shape;
    shape.columns = columns;
    QStringList missing;
    for (const char* name : kNeededColumns) {
        if (shape.columnIndex(name) < 0)
            missing << QLatin1String(name);
    }
    if (missing.isEmpty())
        return;
    QStringList present;
    for (const QByteArray& column : columns)
        present << win1250::decode(column);
    throw TarvinError(QStringLiteral("Procedura FK_PREZENTACJA_KVR w bazie danych FK ma inny kształt, niż "
                                     "potrzeba: w jej wyniku brak kolumn %1 (są: %2).")
                          .arg(missing.join(QStringLiteral(", ")), present.join(QStringLiteral(", "))));
}

// What one export asks of the database, on the work's thread: the
// connection (opened when it is not), a fresh transaction, and the
// procedure's whole result.
struct ProcedureRead {
    QString databaseName;
    QString user;
    QString password;
    int period = 0;
    int connectSeconds = 30;

    void operator()(FkWorkState& state) const
    {
        FirebirdConnection& connection = *state.connection;
        if (!connection.isAttached())
            attach(state);
        state.phase = FkWorkState::Phase::Transaction;
        try {
            startFreshTransaction(state);
        } catch (const TarvinError&) {
            // The connection of an earlier export died since (the server
            // was restarted): nothing was done in this one yet, so it
            // connects again once.
            if (!connection.connectionLost() || state.connected)
                throw;
            connection.drop();
            attach(state);
            state.phase = FkWorkState::Phase::Transaction;
            startFreshTransaction(state);
        }
        state.phase = FkWorkState::Phase::Prepare;
        state.result = connection.select(
            kProcedureStatement, {{QStringLiteral("OKRES"), period}}, kProcedure,
            [&state](const std::vector<QByteArray>& columns) {
                state.answered();
                checkColumns(columns);
                state.phase = FkWorkState::Phase::Fetch;
            },
            [&state] {
                ++state.rows;
                state.answered();
            });
        state.answered();
    }

    void attach(FkWorkState& state) const
    {
        state.phase = FkWorkState::Phase::Attach;
        state.connected = true;
        state.connection->attach(databaseName, user, password, connectSeconds);
        state.answered();
    }

    static void startFreshTransaction(FkWorkState& state)
    {
        FirebirdConnection& connection = *state.connection;
        if (connection.isInTransaction()) {
            state.rolledBack = true;
            connection.rollback();
            state.answered();
        }
        connection.startTransaction();
        state.transactionStarted = true;
        state.answered();
    }
};

}  // namespace

FkDatabase::FkDatabase() : m_impl(std::make_unique<Impl>())
{
    // The embedded engine's lock directory is chosen here, on the program's
    // main thread, before any connection (and before a test's isql-fb).
    useOwnLockDirectory();
    keepSignalsToTheProgram();
}

FkDatabase::~FkDatabase() = default;

void readWindowsFk(FkDatabase& database, const ExportSettings& settings, int period, StatementWriter& writer,
                   Feedback& feedback, LeftOutResult* leftOut)
{
    FkDatabase::Impl& d = database.impl();
    if (!d.connection->isAttached())
        dbBazaBeforeConnect(d, settings);

    // The whole result is fetched first, to count it for the progress bar;
    // meanwhile the bar only says that the program waits for the database.
    d.result = {};
    feedback.setProgress(0, 0);
    const FkWaitBounds bounds = FkWaitBounds::fromEnvironment();
    ProcedureRead read;
    read.databaseName = d.databaseName;
    read.user = settings.fkUser;
    read.password = settings.fkPassword;
    read.period = period;
    read.connectSeconds = bounds.connectSeconds;
    d.result = runFkWork(d, read, feedback, bounds, d.databaseName);
    const FirebirdResult& result = d.result;
    const int count = static_cast<int>(result.rows.size());
    feedback.setProgress(count, 0);

    Column konto{"KONTO"}, nazwa{"NAZWA"}, wn{"WN"}, ma{"MA"}, narastWn{"NARAST_WN"}, narastMa{"NARAST_MA"};
    for (Column* column : {&konto, &nazwa, &wn, &ma, &narastWn, &narastMa})
        column->index = result.columnIndex(column->name);

    const AccountLists lists{win1250::encode(settings.listWyd), win1250::encode(settings.listDoch),
                             win1250::encode(settings.listPlan), win1250::encode(settings.listZan)};

    LeftOutRows leftOutRows;
    for (int i = 0; i < count; ++i) {
        const std::vector<FirebirdValue>& values = result.rows[static_cast<std::size_t>(i)];
        const QByteArray account = readText(values, konto);
        if (isExportedAccount(account, lists)) {
            StatementRow row;
            row.account = account;
            row.accountAsWritten = account;
            row.name = readText(values, nazwa);
            row.turnoverDebit = readAmount(values, wn, account);
            row.turnoverCredit = readAmount(values, ma, account);
            row.balanceDebit = readAmount(values, narastWn, account);
            row.balanceCredit = readAmount(values, narastMa, account);
            writer.writeStatementRow(row);
        } else if (leftOut) {
            leftOutRows.add(values, nazwa, wn, ma, narastWn, narastMa, account);
        }
        // The record number after the move; past the end it stays on the last.
        feedback.setProgress(count, i + 1 < count ? i + 2 : count);
    }
    if (leftOut)
        *leftOut = leftOutRows.result();
}
