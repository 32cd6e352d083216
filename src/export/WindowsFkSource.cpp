// The Windows edition's FK source: the stored procedure FK_PREZENTACJA_KVR
// of a Firebird database, read through Qt SQL's QIBASE driver.
//
// Character set: the connection asks for WIN1250. Qt 6.4's QIBASE driver
// attaches in UTF8 whatever the options say and decodes every text as UTF-8;
// Firebird transliterates columns declared WIN1250 (or in any other declared
// character set) to UTF-8 on the way, so the texts reach us as proper
// Unicode and are written back out as Windows-1250 bytes.
//
// Amounts: NUMERIC/DECIMAL columns come from the driver as doubles computed
// from their scaled integers; the column's scale turns them back into the
// exact decimal the database holds. Other numbers are taken as they come.

#include "export/WindowsFkSource.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QVariant>
#include <cmath>

#include "export/AccountGroups.h"
#include "export/FkDatabaseImpl.h"
#include "platform/Error.h"
#include "platform/Win1250.h"

namespace {

const QString kDriver = QStringLiteral("QIBASE");
const QString kConnectOptions = QStringLiteral("ISC_DPB_LC_CTYPE=WIN1250");
const QString kProcedureStatement = QStringLiteral(
    "select * from FK_PREZENTACJA_KVR( :OKRES,1,-1 ) A\n"
    "order by a.KONTO");

QAtomicInt nextConnectionNumber;

// The embedded engine keeps its lock files in /tmp/firebird unless told
// otherwise; that directory belongs to whoever created it first, so a second
// user on the machine could not open any local database. Each user gets a
// lock directory of their own under the private runtime directory. Sharing a
// database file between engines with different lock directories is safe: the
// engine opens the file exclusively and the second one gets a clear error.
void useOwnLockDirectory()
{
    if (qEnvironmentVariableIsSet("FIREBIRD_LOCK"))
        return;
    // The user's runtime directory; without one (a root shell, cron) the
    // same fallback that Qt would take, minus its warning on the terminal.
    const QString runtime = qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")
                                ? QDir::tempPath() + QStringLiteral("/runtime-") +
                                      qEnvironmentVariable("USER", QStringLiteral("user"))
                                : qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!QDir().mkpath(runtime))
        return;
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("FIREBIRD_LOCK", QFile::encodeName(runtime + QStringLiteral("/firebird")));
}

QString reason(const QSqlError& error)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    if (text.isEmpty())
        text = error.text().trimmed();
    return text;
}

[[noreturn]] void fail(const QString& what, const QSqlError& error)
{
    throw TarvinError(what + QStringLiteral(": ") + reason(error));
}

QByteArray accountText(const QByteArray& account)
{
    return account.isEmpty() ? QByteArrayLiteral("(puste)") : account;
}

AmountUnits powerOfTen(int exponent)
{
    AmountUnits value = 1;
    for (int i = 0; i < exponent; ++i)
        value *= 10;
    return value;
}

struct Column {
    const char* name;
    int index = -1;
    int scale = 0;  // decimal places of a NUMERIC/DECIMAL column, else 0
};

}  // namespace

FkDatabase::Impl::Impl()
    : connectionName(QStringLiteral("tarvin-fk-%1").arg(nextConnectionNumber.fetchAndAddRelaxed(1)))
{
}

FkDatabase::Impl::~Impl()
{
    query.reset();
    if (!QSqlDatabase::contains(connectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        // Whatever the last export's transaction holds is undone, never
        // committed: nothing is written to the FK database.
        if (transactionActive)
            db.rollback();
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

QSqlDatabase FkDatabase::Impl::database()
{
    if (QSqlDatabase::contains(connectionName))
        return QSqlDatabase::database(connectionName, false);
    // Only a run that really opens the FK database needs the engine's lock
    // directory (and only then asks where the user's runtime directory is).
    useOwnLockDirectory();
    return QSqlDatabase::addDatabase(kDriver, connectionName);
}

FkDatabase::FkDatabase() : m_impl(std::make_unique<Impl>()) {}
FkDatabase::~FkDatabase() = default;

namespace {

// dbBazaBeforeConnect: the setting names the database when it is not empty;
// otherwise the name of the previous connection stays.
void dbBazaBeforeConnect(FkDatabase::Impl& d, const ExportSettings& settings)
{
    if (!settings.fkDirectory.isEmpty())
        d.databaseName = settings.fkDirectory;
}

void connectDatabase(FkDatabase::Impl& d, const ExportSettings& settings)
{
    QSqlDatabase db = d.database();
    if (db.isOpen())
        return;
    if (!db.isValid())
        throw TarvinError(QStringLiteral("Brak sterownika bazy danych Firebird (QIBASE) w Qt SQL."));
    dbBazaBeforeConnect(d, settings);
    db.setDatabaseName(d.databaseName);
    db.setUserName(settings.fkUser);
    db.setPassword(settings.fkPassword);
    db.setConnectOptions(kConnectOptions);
    ++d.connectCount;
    if (!db.open())
        fail(QStringLiteral("Nie można połączyć się z bazą danych FK \"%1\"").arg(d.databaseName),
             db.lastError());
}

void startFreshTransaction(FkDatabase::Impl& d)
{
    QSqlDatabase db = d.database();
    if (d.transactionActive) {
        d.transactionActive = false;
        ++d.rollbackCount;
        if (!db.rollback())
            fail(QStringLiteral("Nie można wycofać transakcji w bazie danych FK"), db.lastError());
    }
    if (!db.transaction())
        fail(QStringLiteral("Nie można rozpocząć transakcji w bazie danych FK"), db.lastError());
    d.transactionActive = true;
    ++d.transactionCount;
}

Amount readAmount(const QSqlQuery& query, const Column& column, const QByteArray& account)
{
    if (column.index < 0)
        throw TarvinError(QStringLiteral("Brak kolumny %1 w wyniku procedury FK_PREZENTACJA_KVR.")
                              .arg(QLatin1String(column.name)));
    const QVariant value = query.value(column.index);
    if (value.isNull())
        throw TarvinError(QStringLiteral("Pusta wartość (NULL) w kolumnie %1 konta %2 w wyniku procedury "
                                         "FK_PREZENTACJA_KVR.")
                              .arg(QLatin1String(column.name), win1250::decode(accountText(account))));
    switch (value.metaType().id()) {
        case QMetaType::Double:
        case QMetaType::Float: {
            const double number = value.toDouble();
            if (!std::isfinite(number))
                break;
            if (column.scale > 0 && column.scale <= Amount::kScale) {
                // The driver divided the column's scaled integer by 10^scale;
                // multiplying back gives that integer exactly.
                const double scaled = std::round(number * std::pow(10.0, column.scale));
                if (std::fabs(scaled) < 9007199254740992.0)  // 2^53: every integer below is exact
                    return Amount::fromUnits(AmountUnits(static_cast<qint64>(scaled)) *
                                             powerOfTen(Amount::kScale - column.scale));
            }
            return Amount::fromDouble(number);
        }
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Short:
            return Amount::fromDecimalText(QByteArray::number(value.toLongLong()));
        case QMetaType::QString:
        case QMetaType::QByteArray:
            return Amount::fromDecimalText(value.toString().toLatin1());
        default:
            break;
    }
    throw TarvinError(QStringLiteral("Wartość w kolumnie %1 konta %2 w wyniku procedury FK_PREZENTACJA_KVR "
                                     "nie jest liczbą.")
                          .arg(QLatin1String(column.name), win1250::decode(accountText(account))));
}

QByteArray readText(const QSqlQuery& query, const Column& column)
{
    if (column.index < 0)
        throw TarvinError(QStringLiteral("Brak kolumny %1 w wyniku procedury FK_PREZENTACJA_KVR.")
                              .arg(QLatin1String(column.name)));
    const QVariant value = query.value(column.index);
    if (value.isNull())
        return {};
    return win1250::encode(value.toString());
}

}  // namespace

void readWindowsFk(FkDatabase& database, const ExportSettings& settings, int period, StatementWriter& writer,
                   Feedback& feedback)
{
    FkDatabase::Impl& d = database.impl();

    connectDatabase(d, settings);
    startFreshTransaction(d);

    d.query.reset();
    d.query = std::make_unique<QSqlQuery>(d.database());
    QSqlQuery& query = *d.query;
    query.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    if (!query.prepare(kProcedureStatement))
        fail(QStringLiteral("Błąd procedury FK_PREZENTACJA_KVR w bazie danych FK"), query.lastError());
    query.bindValue(QStringLiteral(":OKRES"), period);
    if (!query.exec())
        fail(QStringLiteral("Błąd procedury FK_PREZENTACJA_KVR w bazie danych FK"), query.lastError());

    // The whole result is fetched first, to count it for the progress bar.
    int count = 0;
    if (query.last())
        count = query.at() + 1;
    else if (query.lastError().isValid())
        fail(QStringLiteral("Błąd odczytu wyniku procedury FK_PREZENTACJA_KVR"), query.lastError());
    feedback.setProgress(count, 0);

    const QSqlRecord record = query.record();
    Column konto{"KONTO"}, nazwa{"NAZWA"}, wn{"WN"}, ma{"MA"}, narastWn{"NARAST_WN"}, narastMa{"NARAST_MA"};
    for (Column* column : {&konto, &nazwa, &wn, &ma, &narastWn, &narastMa}) {
        column->index = record.indexOf(QLatin1String(column->name));
        if (column->index >= 0)
            column->scale = record.field(column->index).precision();
    }

    const AccountLists lists{win1250::encode(settings.listWyd), win1250::encode(settings.listDoch),
                             win1250::encode(settings.listPlan), win1250::encode(settings.listZan)};

    bool more = query.first();
    while (more) {
        const QByteArray account = readText(query, konto);
        if (isExportedAccount(account, lists)) {
            StatementRow row;
            row.account = account;
            row.accountAsWritten = account;
            row.name = readText(query, nazwa);
            row.turnoverDebit = readAmount(query, wn, account);
            row.turnoverCredit = readAmount(query, ma, account);
            row.balanceDebit = readAmount(query, narastWn, account);
            row.balanceCredit = readAmount(query, narastMa, account);
            writer.writeStatementRow(row);
        }
        more = query.next();
        feedback.setProgress(count, more ? query.at() + 1 : count);
    }
}
