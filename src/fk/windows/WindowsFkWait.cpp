// The wait for the FK database: the calls to Firebird's client run on a
// thread of their own, so that nothing waits for the server without a bound
// and the window keeps painting and can end the reading.
//
// Firebird's client waits for a server's answer without any limit once a
// connection is made (a frozen server keeps answering TCP keepalives), and
// a call cannot be ended from its own thread. So the waiting thread watches
// the time since the server last answered and the user's cancel request,
// and ends a call from outside: fb_cancel_raise asks the server to stop the
// query; fb_cancel_abort shuts the connection's socket on this side, which
// ends the call at once with a network error.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <thread>

#include "fk/windows/WindowsFkClient.h"
#include "platform/Error.h"
#include "platform/Feedback.h"
#include "platform/SignalCleanup.h"

namespace {

constexpr int kTickMs = 20;
// How long a server asked to stop the query may take before the connection
// is closed from this side.
constexpr int kCancelGraceMs = 3000;
constexpr int kRaiseAgainMs = 250;
// How long a call may take to end once its connection was closed; past it
// the work is left to end on its own.
constexpr int kAbortGraceMs = 5000;

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString phaseText(FkWorkState::Phase phase, int rows)
{
    switch (phase) {
        case FkWorkState::Phase::Attach:
            return QStringLiteral("łączenie z bazą danych");
        case FkWorkState::Phase::Transaction:
            return QStringLiteral("rozpoczynanie transakcji");
        case FkWorkState::Phase::Prepare:
            return QStringLiteral("przygotowanie zapytania o procedurę FK_PREZENTACJA_KVR");
        case FkWorkState::Phase::Fetch:
            if (rows == 0)
                return QStringLiteral("czekano na pierwszy wiersz wyniku procedury FK_PREZENTACJA_KVR");
            return QStringLiteral("odebrane wiersze wyniku procedury FK_PREZENTACJA_KVR: %1, czekano na kolejne")
                .arg(rows);
        case FkWorkState::Phase::Drop:
            return QStringLiteral("zamykanie połączenia");
    }
    return QString();
}

// The work's thread: runs it, drops the connection when it failed or was
// given up on, and says it is done.
void runWork(const std::shared_ptr<FkWorkState>& state, const std::function<void(FkWorkState&)>& work)
{
    try {
        work(*state);
    } catch (...) {
        state->error = std::current_exception();
    }
    if (state->error || state->abandoned) {
        state->phase = FkWorkState::Phase::Drop;
        state->connection->drop();
        state->connectionDropped = true;
        // What it read is no use to anyone now.
        state->result = {};
    }
    state->done.store(true, std::memory_order_release);
}

// Keeps the signal handlers told that a cancellable wait runs.
class CancellableWait {
public:
    explicit CancellableWait(Feedback& feedback) : m_feedback(feedback)
    {
        noteCancellableWait(true);
        m_feedback.programStarted(0);
    }
    ~CancellableWait()
    {
        m_feedback.programFinished();
        noteCancellableWait(false);
    }
    CancellableWait(const CancellableWait&) = delete;
    CancellableWait& operator=(const CancellableWait&) = delete;

private:
    Feedback& m_feedback;
};

}  // namespace

void FkWorkState::answered()
{
    lastAnswer.store(steadyMs());
}

FkDatabase::Impl::~Impl()
{
    // The kept connection is rolled back and detached on a thread of its
    // own, so that a server that stopped answering since cannot hold up the
    // program's end: after a few seconds the connection is closed from
    // this side.
    if (connection->isAttached()) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread closing([closed = connection, done] {
            closed->drop();
            done->store(true);
        });
        const qint64 until = steadyMs() + kAbortGraceMs;
        while (!done->load() && steadyMs() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
        if (!done->load())
            connection->cancel(true);
        closing.join();
    }
    // Work left behind ends once its attach does (at most its connect
    // timeout); its connection is dropped by its own thread.
    for (std::thread& thread : abandoned) {
        if (thread.joinable())
            thread.join();
    }
}

FirebirdResult runFkWork(FkDatabase::Impl& d, const std::function<void(FkWorkState&)>& work, Feedback& feedback,
               const FkWaitBounds& bounds, const QString& database)
{
    auto state = std::make_shared<FkWorkState>();
    state->connection = d.connection;
    state->answered();
    std::thread thread(runWork, state, work);

    enum class Ending { None, Cancelled, TimedOut };
    Ending ending = Ending::None;
    qint64 endedAt = 0;
    qint64 abortedAt = -1;
    bool abandoned = false;
    bool raised = false;  // the server was asked to stop the query
    qint64 raisedAt = 0;
    int boundSeconds = bounds.idleSeconds;
    FkWorkState::Phase phaseAtEnd = FkWorkState::Phase::Attach;
    int rowsAtEnd = 0;

    const auto abort = [&](qint64 now) {
        if (state->connection->cancel(true))
            abortedAt = now;
        else
            abandoned = true;  // no connection yet to close: an attach
    };
    d.rowsSoFar = 0;
    // One look at the work; true when the wait is over.
    const auto step = [&]() -> bool {
        d.rowsSoFar = state->rows.load();
        if (state->done.load(std::memory_order_acquire))
            return true;
        const qint64 now = steadyMs();
        if (ending == Ending::None) {
            const FkWorkState::Phase phase = state->phase;
            phaseAtEnd = phase;
            rowsAtEnd = state->rows;
            if (feedback.cancelRequested()) {
                ending = Ending::Cancelled;
                endedAt = now;
                raised = state->connection->cancel(false);
                raisedAt = now;
                if (!raised)
                    abort(now);
                return abandoned;
            }
            // The attach waits for the server's first answer at most its
            // connect timeout, and then like any other call.
            const int bound = phase == FkWorkState::Phase::Attach ? bounds.connectSeconds + bounds.idleSeconds
                                                                  : bounds.idleSeconds;
            if (now - state->lastAnswer.load() >= qint64(bound) * 1000) {
                ending = Ending::TimedOut;
                endedAt = now;
                boundSeconds = bound;
                abort(now);
                return abandoned;
            }
            return false;
        }
        if (abortedAt < 0 && now - endedAt >= kCancelGraceMs) {
            abort(now);
            return abandoned;
        }
        // The server forgets a request to stop that comes between two of
        // its calls (the query is asked for the next rows just then): asked
        // again until it stops.
        if (abortedAt < 0 && raised && now - raisedAt >= kRaiseAgainMs) {
            state->connection->cancel(false);
            raisedAt = now;
        }
        if (abortedAt >= 0 && now - abortedAt >= kAbortGraceMs) {
            abandoned = true;
            return true;
        }
        return false;
    };

    {
        CancellableWait waiting(feedback);
        if (QCoreApplication::instance()) {
            QEventLoop loop;
            QTimer tick;
            tick.setInterval(kTickMs);
            bool finished = step();
            QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
                if (step()) {
                    finished = true;
                    loop.quit();
                }
            });
            if (!finished) {
                tick.start();
                loop.exec();
                tick.stop();
            }
            // The loop ended from outside (the application is quitting):
            // the reading goes with it, as if the user had ended it.
            if (!finished) {
                if (ending == Ending::None) {
                    ending = Ending::Cancelled;
                    endedAt = steadyMs();
                    abort(endedAt);
                }
                while (!abandoned && !step())
                    std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
            }
        } else {
            while (!step())
                std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
        }
    }

    if (abandoned) {
        state->abandoned = true;
        d.abandoned.push_back(std::move(thread));
        d.connection = std::make_shared<FirebirdConnection>();
    } else {
        thread.join();
        d.connectCount += state->connected ? 1 : 0;
        d.rollbackCount += state->rolledBack ? 1 : 0;
        d.transactionCount += state->transactionStarted ? 1 : 0;
    }

    const QString server = FirebirdAddress::parse(database).server();
    switch (ending) {
        case Ending::Cancelled: {
            QString text = QStringLiteral("Przerwano odczyt danych z bazy danych FK na żądanie użytkownika.");
            if (raised && abortedAt >= 0)
                text += QStringLiteral(" Serwer bazy danych FK nie przerwał zapytania w ciągu %1 s, więc "
                                       "połączenie z nim zostało zerwane.")
                            .arg(kCancelGraceMs / 1000);
            throw FkReadCancelled(text + QStringLiteral(" Zestaw plików nie został utworzony."));
        }
        case Ending::TimedOut:
            throw TarvinError(
                QStringLiteral("Serwer bazy danych FK „%1” nie odpowiada od %2 s (%3). Połączenie zostało "
                               "zerwane; sprawdź, czy serwer bazy danych FK działa, i uruchom zasilenie "
                               "ponownie.")
                    .arg(server.isEmpty() ? database : server)
                    .arg(boundSeconds)
                    .arg(phaseText(phaseAtEnd, rowsAtEnd)));
        case Ending::None:
            break;
    }
    if (state->error)
        std::rethrow_exception(state->error);
    return std::move(state->result);
}
