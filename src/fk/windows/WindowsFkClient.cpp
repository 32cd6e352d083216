// FirebirdConnection: the FK database through Firebird's own client library
// (libfbclient, the ISC API of ibase.h), and the lock directory of the
// embedded engine.
//
// The connection's character set is WIN1250, so the server hands every text
// over as Windows-1250 bytes: columns of character set NONE unchanged,
// WIN1250 columns as stored, and columns of any other character set
// transliterated by the server, which refuses a character that Windows-1250
// cannot hold ("Cannot transliterate character between character sets")
// rather than putting anything in its place.

#include "fk/windows/WindowsFkClient.h"

#include <ibase.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "platform/Error.h"
#include "platform/Win1250.h"

static_assert(std::is_same_v<FB_API_HANDLE, std::uint32_t>, "Firebird's handles are kept as 32-bit integers");
static_assert(std::is_same_v<ISC_STATUS, std::intptr_t>, "Firebird's status vector holds intptr_t");

// Firebird's client keeps process-wide state until the process ends (its
// character-set converters, the big-number constants of its authentication);
// the leak checker of a sanitizer build is told that this is the library's.
#if defined(__SANITIZE_ADDRESS__)
#define TARVIN_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVIN_LEAK_CHECKS 1
#endif
#endif
#ifdef TARVIN_LEAK_CHECKS
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfbclient.so\nleak:libtommath.so\n";
}
#endif

namespace {

// The connection's character set, and its number for values the server is
// asked to hand over as text.
const char kCharacterSet[] = "WIN1250";
constexpr short kWin1250Id = 51;
// Room for a value the server turns into text for us (a 128-bit NUMERIC,
// a DECFLOAT, anything else that is not read as it is).
constexpr short kTextRoom = 1024;

// Calls f(kind, value, text) for each item of a status vector: kind is
// isc_arg_gds, isc_arg_unix, isc_arg_interpreted ...; text is set for the
// items that carry one.
template <typename F>
void forEachItem(const ISC_STATUS* status, F f)
{
    for (int i = 0; i < ISC_STATUS_LENGTH - 1 && status[i] != isc_arg_end;) {
        const ISC_STATUS kind = status[i];
        if (kind == isc_arg_cstring) {
            if (i + 2 >= ISC_STATUS_LENGTH)
                break;
            f(kind, status[i + 1], QByteArray(reinterpret_cast<const char*>(status[i + 2]),
                                              static_cast<qsizetype>(status[i + 1])));
            i += 3;
            continue;
        }
        const bool carriesText =
            kind == isc_arg_string || kind == isc_arg_interpreted || kind == isc_arg_sql_state;
        f(kind, status[i + 1],
          carriesText && status[i + 1] ? QByteArray(reinterpret_cast<const char*>(status[i + 1]))
                                       : QByteArray());
        i += 2;
    }
}

bool hasCode(const ISC_STATUS* status, ISC_STATUS code)
{
    bool found = false;
    forEachItem(status, [&](ISC_STATUS kind, ISC_STATUS value, const QByteArray&) {
        found = found || (kind == isc_arg_gds && value == code);
    });
    return found;
}

// The operating system's error `number` in the status: as its number (the
// embedded engine) or as the server's text of it (a server, which sends
// its strerror in English).
bool hasSystemError(const ISC_STATUS* status, int number, const char* serverText)
{
    bool found = false;
    forEachItem(status, [&](ISC_STATUS kind, ISC_STATUS value, const QByteArray& text) {
        found = found || (kind == isc_arg_unix && value == number) ||
                (kind == isc_arg_interpreted && text.trimmed() == serverText);
    });
    return found;
}

[[noreturn]] void fail(const QString& what, const ISC_STATUS* status, const QString& reason = QString())
{
    QString text = what + QStringLiteral(": ");
    if (!reason.isEmpty())
        text += reason + QStringLiteral(". Komunikat Firebirda: ");
    text += FirebirdConnection::statusText(status);
    if (hasCode(status, isc_transliteration_failed))
        text += QStringLiteral(
            " (tekst w bazie danych FK zawiera znak, którego nie ma w kodowaniu Windows-1250)");
    throw TarvinError(text);
}

const QString kConnectionLost = QStringLiteral("połączenie z serwerem bazy danych FK zostało zerwane");

// Why an attach failed, in the user's words; empty when Firebird's own text
// says it best.
QString attachFailure(const ISC_STATUS* status, const FirebirdAddress& address, const QString& user,
                      qint64 elapsedMs, int connectTimeoutSeconds)
{
    const QString server = address.server();
    const QString port = address.port.isEmpty() ? QStringLiteral("3050") : address.port;
    if (hasCode(status, isc_net_lookup_err))
        return QStringLiteral("nie można znaleźć serwera „%1”: nazwa komputera jest nieznana (sprawdź nazwę "
                              "serwera w ustawieniu katalogu danych FK)")
            .arg(address.host);
    if (hasCode(status, isc_net_connect_err))
        return QStringLiteral("serwer „%1” nie przyjmuje połączeń na porcie %2 (serwer Firebird na nim nie "
                              "działa albo nazwa lub port są inne)")
            .arg(address.host, port);
    if (hasCode(status, isc_connect_reject)) {
        if (elapsedMs + 500 >= qint64(connectTimeoutSeconds) * 1000)
            return QStringLiteral("serwer „%1” nie odpowiedział w ciągu %2 s")
                .arg(server)
                .arg(connectTimeoutSeconds);
        return QStringLiteral("serwer „%1” odrzucił połączenie (pod tym adresem nie działa serwer Firebird "
                              "albo jego wersja nie pasuje)")
            .arg(server);
    }
    if (FirebirdConnection::isConnectionLost(status))
        return server.isEmpty() ? kConnectionLost
                                : QStringLiteral("nie można połączyć się z serwerem „%1”").arg(server);
    if (hasCode(status, isc_login))
        return QStringLiteral("serwer odrzucił logowanie użytkownika „%1” (nieprawidłowa nazwa użytkownika lub "
                              "hasło bazy danych FK)")
            .arg(user);
    if (hasCode(status, isc_bad_db_format))
        return QStringLiteral("plik „%1” nie jest bazą danych Firebird").arg(address.path);
    if (hasCode(status, isc_wrong_ods))
        return QStringLiteral("plik „%1” jest bazą danych innej wersji Firebirda").arg(address.path);
    if (hasCode(status, isc_io_error) || hasCode(status, isc_io_open_err)) {
        if (hasSystemError(status, ENOENT, "No such file or directory"))
            return QStringLiteral("nie ma pliku bazy danych „%1”").arg(address.path);
        if (hasSystemError(status, EACCES, "Permission denied"))
            return QStringLiteral("brak uprawnień do odczytu pliku bazy danych „%1”").arg(address.path);
        return QStringLiteral("nie można otworzyć pliku bazy danych „%1”").arg(address.path);
    }
    if (hasCode(status, isc_no_priv) || hasCode(status, isc_conf_access_denied))
        return QStringLiteral("użytkownik „%1” nie ma prawa dostępu do bazy danych FK").arg(user);
    return QString();
}

// Why a statement could not be prepared, run or read, in the user's words.
QString statementFailure(const ISC_STATUS* status, const QString& what, const QString& user)
{
    if (FirebirdConnection::isConnectionLost(status))
        return kConnectionLost;
    if (hasCode(status, isc_cancelled))
        return QStringLiteral("zapytanie zostało przerwane");
    if (hasCode(status, isc_no_priv))
        return QStringLiteral("użytkownik „%1” nie ma prawa do odczytu danych %2").arg(user, what);
    if (hasCode(status, isc_dsql_procedure_err))
        return QStringLiteral("w bazie danych FK nie ma %1").arg(what);
    if (hasCode(status, isc_prcmismat))
        return QStringLiteral("parametry %1 są inne niż oczekiwane (okres, 1, -1)").arg(what);
    if (hasCode(status, isc_illegal_prc_type))
        return QStringLiteral("z %1 nie można wybierać wierszy (nie ma w niej instrukcji SUSPEND)").arg(what);
    if (hasCode(status, isc_dsql_field_err))
        return QStringLiteral("wynik %1 nie ma kolumny, której potrzebuje zapytanie").arg(what);
    return QString();
}

// A DPB item of version 1: tag, length in one byte, bytes.
void addDpbText(QByteArray& dpb, char tag, const QByteArray& value, const QString& what)
{
    if (value.size() > 255)
        throw TarvinError(QStringLiteral("%1 bazy danych FK jest za długie (ponad 255 bajtów).").arg(what));
    dpb += tag;
    dpb += static_cast<char>(value.size());
    dpb += value;
}

// An XSQLDA of n variables.
struct Sqlda {
    explicit Sqlda(short n) : bytes(XSQLDA_LENGTH(n))
    {
        std::memset(bytes.data(), 0, bytes.size());
        get()->version = SQLDA_VERSION1;
        get()->sqln = n;
    }
    XSQLDA* get() { return reinterpret_cast<XSQLDA*>(bytes.data()); }
    XSQLDA* operator->() { return get(); }
    std::vector<char> bytes;
};

short baseType(const XSQLVAR& var)
{
    return static_cast<short>(var.sqltype & ~1);
}

// A value of type T from the client's buffer, which need not be aligned.
template <typename T>
T load(const char* data)
{
    T value{};
    std::memcpy(&value, data, sizeof value);
    return value;
}

FirebirdValue integerValue(std::int64_t integer, short scale)
{
    FirebirdValue value;
    value.kind = FirebirdValue::Kind::Integer;
    value.integer = integer;
    value.scale = scale;
    return value;
}

FirebirdValue readValue(const XSQLVAR& var)
{
    FirebirdValue value;
    if ((var.sqltype & 1) && *var.sqlind < 0)
        return value;
    const char* data = var.sqldata;
    switch (baseType(var)) {
        case SQL_TEXT:
            value.kind = FirebirdValue::Kind::Text;
            value.text = QByteArray(data, var.sqllen);
            break;
        case SQL_VARYING: {
            const ISC_USHORT length = load<ISC_USHORT>(data);
            value.kind = FirebirdValue::Kind::Text;
            value.text = QByteArray(data + sizeof length, qMin<int>(length, var.sqllen));
            break;
        }
        case SQL_SHORT:
            return integerValue(load<ISC_SHORT>(data), var.sqlscale);
        case SQL_LONG:
            return integerValue(load<ISC_LONG>(data), var.sqlscale);
        case SQL_INT64:
            return integerValue(load<ISC_INT64>(data), var.sqlscale);
        case SQL_FLOAT:
            value.kind = FirebirdValue::Kind::Double;
            value.number = load<float>(data);
            break;
        case SQL_DOUBLE:
            value.kind = FirebirdValue::Kind::Double;
            value.number = load<double>(data);
            break;
        case SQL_BLOB:
        case SQL_ARRAY:
        case SQL_QUAD:
            value.kind = FirebirdValue::Kind::Other;
            break;
        default:
            break;  // every other type was asked for as text (prepareOutput)
    }
    return value;
}

// Room for each output value. The types read as they are keep their type,
// blobs and arrays too (fetched as their ids, never read); every other one (a
// 128-bit NUMERIC of a newer server, DECFLOAT, a date) is asked for as
// Windows-1250 text, which the server converts exactly.
void prepareOutput(Sqlda& out, std::vector<std::vector<char>>& room, std::vector<short>& indicators)
{
    const int n = out->sqld;
    room.assign(n, {});
    indicators.assign(n, 0);
    for (int i = 0; i < n; ++i) {
        XSQLVAR& var = out->sqlvar[i];
        std::size_t size = 0;
        switch (baseType(var)) {
            case SQL_TEXT:
            case SQL_SHORT:
            case SQL_LONG:
            case SQL_INT64:
            case SQL_FLOAT:
            case SQL_DOUBLE:
            case SQL_BLOB:
            case SQL_ARRAY:
            case SQL_QUAD:
                size = static_cast<std::size_t>(var.sqllen);
                break;
            case SQL_VARYING:
                size = static_cast<std::size_t>(var.sqllen) + sizeof(ISC_USHORT);
                break;
            default:
                var.sqltype = SQL_VARYING;
                var.sqlsubtype = kWin1250Id;
                var.sqlscale = 0;
                var.sqllen = kTextRoom;
                size = kTextRoom + sizeof(ISC_USHORT);
                break;
        }
        room[i].assign(qMax<std::size_t>(size, 1), 0);
        var.sqldata = room[i].data();
        var.sqltype = static_cast<short>(var.sqltype | 1);  // always with a NULL indicator
        var.sqlind = &indicators[i];
    }
}

}  // namespace

// The embedded engine keeps its lock files in /tmp/firebird unless told
// otherwise; that directory belongs to whoever created it first, so a second
// user on the machine could not open any local database, and one who made it
// first could meddle with the locks. Each user gets a lock directory inside a
// private directory of their own. Sharing a database file between engines with
// different lock directories is safe: the engine opens the file exclusively
// and the second one gets a clear error.
void useOwnLockDirectory()
{
    if (qEnvironmentVariableIsSet("FIREBIRD_LOCK"))
        return;
    // The user's runtime directory (private, made by the session manager);
    // without one, or when it is not there, a private one of our own.
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && !QFileInfo(runtime).isDir())
        runtime.clear();
    if (runtime.isEmpty()) {
        const passwd* user = ::getpwuid(::geteuid());
        const QString name =
            user && user->pw_name ? QString::fromLocal8Bit(user->pw_name) : QString::number(::geteuid());
        runtime = privateRuntimeDirectory(QDir::tempPath(), name);
        if (runtime.isEmpty())
            return;
    }
    qputenv("FIREBIRD_LOCK", QFile::encodeName(runtime + QStringLiteral("/firebird")));
}

namespace {

// Firebird's client handles SIGINT and SIGTERM itself: a thread of its own
// closes every connection (fb_shutdown) while the program still uses them,
// and the program crashed on its way out. The program's own handlers end a
// run on those signals (the reading is cancelled, the run's error exit
// runs, the connections are closed in order), so the client is told no.
int refuseShutdownOnSignal(const int reason, const int mask, void*)
{
    return mask == fb_shut_confirmation && reason == fb_shutrsn_signal ? 1 : 0;
}

}  // namespace

void keepSignalsToTheProgram()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ISC_STATUS_ARRAY status;
        fb_shutdown_callback(status, refuseShutdownOnSignal, fb_shut_confirmation, nullptr);
    });
}

int FirebirdResult::columnIndex(const char* name) const
{
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (qstricmp(columns[i].constData(), name) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

QString FirebirdConnection::statusText(const std::intptr_t* status)
{
    const ISC_STATUS* cursor = status;
    char buffer[1024];
    QByteArray text;
    while (fb_interpret(buffer, sizeof buffer, &cursor) > 0) {
        QByteArray line(buffer);
        line = line.trimmed();
        if (line.startsWith('-'))
            line.remove(0, 1);
        if (line.isEmpty())
            continue;
        if (!text.isEmpty())
            text += "; ";
        text += line;
    }
    // The server's texts are ASCII with names from the database or the file
    // system in them: UTF-8 on this side, else the connection's Windows-1250.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(text);
    if (utf8.hasError())
        return win1250::decode(text);
    if (decoded.isEmpty())
        return QStringLiteral("kod błędu %1").arg(status[1]);
    return decoded;
}

bool FirebirdConnection::isConnectionLost(const std::intptr_t* status)
{
    for (const ISC_STATUS code : {isc_network_error, isc_net_read_err, isc_net_write_err, isc_net_connect_err,
                                  isc_lost_db_connection, isc_att_shutdown, isc_shutdown, isc_bad_db_handle})
        if (hasCode(status, code))
            return true;
    return false;
}

FirebirdAddress FirebirdAddress::parse(const QString& database)
{
    // Firebird's own rule on this system: an absolute path is a local file;
    // otherwise what stands before the first ':' is the server, with an
    // optional "/port".
    FirebirdAddress address;
    const qsizetype colon = database.indexOf(QLatin1Char(':'));
    if (database.startsWith(QLatin1Char('/')) || colon <= 0) {
        address.path = database;
        return address;
    }
    const QString server = database.left(colon);
    address.path = database.mid(colon + 1);
    const qsizetype portAt = server.indexOf(QLatin1Char('/'));
    address.host = portAt < 0 ? server : server.left(portAt);
    address.port = portAt < 0 ? QString() : server.mid(portAt + 1);
    return address;
}

QString FirebirdAddress::server() const
{
    if (host.isEmpty())
        return QString();
    return port.isEmpty() ? host : host + QLatin1Char('/') + port;
}

FirebirdConnection::~FirebirdConnection()
{
    drop();
}

void FirebirdConnection::drop() noexcept
{
    freeStatement();
    ISC_STATUS_ARRAY status;
    // Whatever the last export's transaction holds is undone, never
    // committed: nothing is written to the FK database. On a dead
    // connection both calls fail at once; the handles go all the same.
    // A server that does not answer the rollback can still have the
    // connection closed from another thread (cancel); once the connection
    // is closed, the detach does not wait for it.
    if (m_transaction)
        isc_rollback_transaction(status, &m_transaction);
    m_transaction = 0;
    {
        const std::lock_guard<std::mutex> hold(m_cancelLock);
        m_cancelHandle = 0;
    }
    if (m_database)
        isc_detach_database(status, &m_database);
    m_database = 0;
    m_lost = false;
}

bool FirebirdConnection::cancel(bool abort) noexcept
{
    // Under the lock: the attachment is not being detached meanwhile. The
    // request only sends a packet or shuts the socket; it does not wait.
    const std::lock_guard<std::mutex> hold(m_cancelLock);
    FB_API_HANDLE handle = m_cancelHandle;
    if (!handle)
        return false;
    ISC_STATUS_ARRAY status;
    return fb_cancel_operation(status, &handle, abort ? fb_cancel_abort : fb_cancel_raise) == 0;
}

void FirebirdConnection::attach(const QString& database, const QString& user, const QString& password,
                                int connectTimeoutSeconds)
{
    if (m_database)
        return;
    useOwnLockDirectory();
    m_user = user;
    QByteArray dpb(1, static_cast<char>(isc_dpb_version1));
    addDpbText(dpb, isc_dpb_user_name, user.toUtf8(), QStringLiteral("Nazwa użytkownika"));
    addDpbText(dpb, isc_dpb_password, password.toUtf8(), QStringLiteral("Hasło"));
    addDpbText(dpb, isc_dpb_lc_ctype, QByteArray(kCharacterSet), QString());
    // How long the server may take to answer the connection; a number of
    // four bytes, least significant first.
    const qint32 seconds = qBound(1, connectTimeoutSeconds, 30);
    QByteArray timeout(4, '\0');
    for (int i = 0; i < 4; ++i)
        timeout[i] = static_cast<char>((seconds >> (8 * i)) & 0xff);
    addDpbText(dpb, isc_dpb_connect_timeout, timeout, QString());
    const QByteArray name = QFile::encodeName(database);
    const QString what = QStringLiteral("Nie można połączyć się z bazą danych FK „%1”").arg(database);
    if (name.size() > SHRT_MAX)
        throw TarvinError(what + QStringLiteral(": nazwa jest za długa."));
    ISC_STATUS_ARRAY status;
    QElapsedTimer clock;
    clock.start();
    FB_API_HANDLE handle = 0;
    if (isc_attach_database(status, static_cast<short>(name.size()), name.constData(), &handle,
                            static_cast<short>(dpb.size()), dpb.constData())) {
        fail(what, status,
             attachFailure(status, FirebirdAddress::parse(database), user, clock.elapsed(), seconds));
    }
    m_database = handle;
    const std::lock_guard<std::mutex> hold(m_cancelLock);
    m_cancelHandle = handle;
}

void FirebirdConnection::startTransaction()
{
    ISC_STATUS_ARRAY status;
    // No parameter block: the server's defaults.
    if (isc_start_transaction(status, &m_transaction, 1, &m_database, 0, static_cast<const char*>(nullptr))) {
        m_transaction = 0;
        m_lost = isConnectionLost(status);
        fail(QStringLiteral("Nie można rozpocząć transakcji w bazie danych FK"), status,
             isConnectionLost(status) ? kConnectionLost : QString());
    }
}

void FirebirdConnection::rollback()
{
    freeStatement();
    ISC_STATUS_ARRAY status;
    const bool failed = isc_rollback_transaction(status, &m_transaction) != 0;
    // A transaction that cannot be rolled back (a lost connection) is not
    // ours any more: the server undoes it when the attachment goes.
    m_transaction = 0;
    if (failed) {
        m_lost = isConnectionLost(status);
        fail(QStringLiteral("Nie można wycofać transakcji w bazie danych FK"), status,
             isConnectionLost(status) ? kConnectionLost : QString());
    }
}

void FirebirdConnection::freeStatement() noexcept
{
    if (!m_statement)
        return;
    ISC_STATUS_ARRAY status;
    isc_dsql_free_statement(status, &m_statement, DSQL_drop);
    m_statement = 0;
}

FirebirdResult FirebirdConnection::select(const QString& statement,
                                          const std::vector<std::pair<QString, int>>& parameters,
                                          const QString& what,
                                          const std::function<void(const std::vector<QByteArray>&)>& checkColumns,
                                          const std::function<void()>& rowFetched)
{
    freeStatement();
    const QString failure = QStringLiteral("Błąd %1 w bazie danych FK").arg(what);
    ISC_STATUS_ARRAY status;
    const auto failStatement = [&](const QString& text) {
        fail(text, status, statementFailure(status, what, m_user));
    };

    QStringList names;
    const QByteArray sql = win1250::encode(positionalParameters(statement, &names));
    if (isc_dsql_allocate_statement(status, &m_database, &m_statement)) {
        m_statement = 0;
        failStatement(failure);
    }
    Sqlda out(1);
    if (isc_dsql_prepare(status, &m_transaction, &m_statement, static_cast<unsigned short>(sql.size()),
                         sql.constData(), SQL_DIALECT_V6, out.get()))
        failStatement(failure);
    if (out->sqld > out->sqln) {
        out = Sqlda(out->sqld);
        if (isc_dsql_describe(status, &m_statement, SQLDA_VERSION1, out.get()))
            failStatement(failure);
    }

    FirebirdResult result;
    for (int i = 0; i < out->sqld; ++i) {
        const XSQLVAR& var = out->sqlvar[i];
        result.columns.emplace_back(var.aliasname, var.aliasname_length);
    }
    // The shape of the result is known now, before any row is asked for.
    if (checkColumns)
        checkColumns(result.columns);

    // Every parameter as an integer.
    Sqlda in(static_cast<short>(qMax<qsizetype>(names.size(), 1)));
    if (isc_dsql_describe_bind(status, &m_statement, SQLDA_VERSION1, in.get()))
        failStatement(failure);
    if (in->sqld != names.size())
        throw TarvinError(failure + QStringLiteral(": liczba parametrów zapytania się nie zgadza."));
    std::vector<ISC_LONG> values(names.size(), 0);
    for (qsizetype i = 0; i < names.size(); ++i) {
        bool found = false;
        for (const auto& [name, value] : parameters) {
            if (name.compare(names[i], Qt::CaseInsensitive) == 0) {
                values[i] = value;
                found = true;
            }
        }
        if (!found)
            throw TarvinError(failure + QStringLiteral(": brak wartości parametru %1.").arg(names[i]));
        XSQLVAR& var = in->sqlvar[i];
        var.sqltype = SQL_LONG;
        var.sqlscale = 0;
        var.sqlsubtype = 0;
        var.sqllen = sizeof(ISC_LONG);
        var.sqldata = reinterpret_cast<char*>(&values[i]);
        var.sqlind = nullptr;
    }

    std::vector<std::vector<char>> room;
    std::vector<short> indicators;
    prepareOutput(out, room, indicators);

    if (isc_dsql_execute(status, &m_transaction, &m_statement, SQLDA_VERSION1,
                         names.isEmpty() ? nullptr : in.get()))
        failStatement(failure);
    for (;;) {
        const ISC_STATUS fetched = isc_dsql_fetch(status, &m_statement, SQLDA_VERSION1, out.get());
        if (fetched == 100)
            break;
        if (fetched)
            failStatement(QStringLiteral("Błąd odczytu wyniku %1").arg(what));
        std::vector<FirebirdValue>& row = result.rows.emplace_back();
        row.reserve(out->sqld);
        for (int i = 0; i < out->sqld; ++i)
            row.push_back(readValue(out->sqlvar[i]));
        if (rowFetched)
            rowFetched();
    }
    freeStatement();
    return result;
}

FkWaitBounds FkWaitBounds::fromEnvironment()
{
    FkWaitBounds bounds;
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("TARVIN_FK_TIMEOUT", &ok);
    if (ok && seconds >= 1 && seconds <= bounds.idleSeconds) {
        bounds.idleSeconds = seconds;
        bounds.connectSeconds = qMin(bounds.connectSeconds, seconds);
    }
    return bounds;
}

QString positionalParameters(const QString& statement, QStringList* names)
{
    QString text;
    text.reserve(statement.size());
    QChar quote;
    for (qsizetype i = 0; i < statement.size(); ++i) {
        const QChar c = statement[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            text += c;
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            text += c;
            continue;
        }
        const auto isNameChar = [](QChar n) {
            return (n >= QLatin1Char('A') && n <= QLatin1Char('Z')) ||
                   (n >= QLatin1Char('a') && n <= QLatin1Char('z')) ||
                   (n >= QLatin1Char('0') && n <= QLatin1Char('9')) || n == QLatin1Char('_') ||
                   n == QLatin1Char('$');
        };
        if (c == QLatin1Char(':') && i + 1 < statement.size() && isNameChar(statement[i + 1])) {
            qsizetype end = i + 1;
            while (end < statement.size() && isNameChar(statement[end]))
                ++end;
            names->append(statement.mid(i + 1, end - i - 1));
            text += QLatin1Char('?');
            i = end - 1;
            continue;
        }
        text += c;
    }
    return text;
}

QString privateRuntimeDirectory(const QString& tempDir, const QString& userName)
{
    const QByteArray candidate = QFile::encodeName(tempDir + QStringLiteral("/runtime-") + userName);
    const uid_t me = ::geteuid();
    if (::mkdir(candidate.constData(), 0700) == 0) {
        // Ours, just made: only the umask could have taken bits away.
        ::chmod(candidate.constData(), 0700);
        return QFile::decodeName(candidate);
    }
    if (errno == EEXIST) {
        struct stat info {};
        if (::lstat(candidate.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == me &&
            (info.st_mode & 077) == 0)
            return QFile::decodeName(candidate);
    }
    // Someone else's, a symbolic link, open to others, or not a directory:
    // a fresh private directory instead (mkdtemp makes it 0700).
    QByteArray fresh = QFile::encodeName(tempDir + QStringLiteral("/tarvin-runtime-XXXXXX"));
    if (!::mkdtemp(fresh.data()))
        return QString();
    return QFile::decodeName(fresh);
}
