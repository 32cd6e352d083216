/*
 * Works out on a worker thread whether the data of already delivered months changed, and keeps the
 * last outcome under a digest of everything that comparison reads. request() computes that digest
 * with inputsKey and reuses a finished or running check with the same key. A running check of
 * other inputs is told to stop through a shared atomic flag, and the new job waits in m_pending.
 * The worker runs findChangesOutcome and posts done() back to this object's thread. done() joins
 * and deletes the thread, keeps the outcome unless the check was stopped, and then either starts
 * the waiting job or emits finished.
 */
#include "shell/StartPageChanges.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include "platform/Error.h"
#include "settings/Requests.h"

namespace {

// The worker's feedback: nothing is shown; once a stop is asked, the
// comparison ends at its next step (and the Windows edition's reading at
// once) through its error exit.
class StoppableFeedback : public NullFeedback {
public:
    // Keeps a reference only; the flag is the shared_ptr captured by the worker lambda, so it
    // lives at least as long as this feedback.
    explicit StoppableFeedback(const std::atomic_bool& stop) : m_stop(stop) {}
    void setProgress(int, int) override { check(); }
    void setStatus(const QString&) override { check(); }
    // Lets the comparison poll for a stop without taking the throwing path of check().
    bool cancelRequested() override { return m_stop.load(); }

private:
    // Throwing from the progress and status callbacks ends the comparison at its next step. If the
    // exception reaches the worker's catch-all, the error outcome is dropped anyway, because
    // `stopped` is true by then.
    void check() const
    {
        if (m_stop.load())
            throw TarvinError(QStringLiteral("Sprawdzanie przerwano."));
    }
    const std::atomic_bool& m_stop;
};

// Adds the directory's absolute path and time, then each file's name, size and modification time
// in name order, without entering subdirectories. A blank path adds no bytes at all, and the name
// sort keeps the digest independent of listing order.
void addFiles(QCryptographicHash& hash, const QString& dir)
{
    if (dir.trimmed().isEmpty())
        return;
    const QFileInfo self(dir);
    hash.addData(QStringLiteral("dir %1 %2\n")
                     .arg(self.absoluteFilePath())
                     .arg(self.lastModified().toMSecsSinceEpoch())
                     .toUtf8());
    const QFileInfoList files =
        QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& file : files)
        hash.addData(QStringLiteral("%1 %2 %3\n")
                         .arg(file.fileName())
                         .arg(file.size())
                         .arg(file.lastModified().toMSecsSinceEpoch())
                         .toUtf8());
}

// Feeds the entries in sorted key order, so equal maps always give equal bytes whatever their
// internal order. For example, kind "text", key "a" and value "1" add "text a=1\n".
template <typename Map>
void addSorted(QCryptographicHash& hash, const char* kind, const Map& map)
{
    QStringList keys = map.keys();
    keys.sort();
    for (const QString& key : keys)
        hash.addData(QStringLiteral("%1 %2=%3\n").arg(QLatin1String(kind), key).arg(map.value(key)).toUtf8());
}

}  // namespace

DeliveredChangesCheck::DeliveredChangesCheck(QObject* parent) : QObject(parent) {}

// The pending job is dropped first so that nothing follows. The stop flag makes the worker's next
// progress or status call throw, and the wait joins it. done() was posted with this object as
// context, so Qt drops that queued call once the object is gone.
DeliveredChangesCheck::~DeliveredChangesCheck()
{
    m_pending.reset();
    if (m_thread) {
        m_stop->store(true);
        m_thread->wait();
        delete m_thread;
    }
}

// Returns the hex SHA-256 of the start directory, the period limit, the code, all three settings
// maps and the file states that follow.
QString DeliveredChangesCheck::inputsKey(const SettingsState& settings, const QString& startDir,
                                         int beforePeriod)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QStringLiteral("start %1\nbefore %2\ncode %3\n")
                     .arg(QDir(startDir).absolutePath())
                     .arg(beforePeriod)
                     .arg(settings.iKodFK)
                     .toUtf8());
    addSorted(hash, "text", settings.text);
    addSorted(hash, "index", settings.index);
    addSorted(hash, "checked", settings.checked);

    // The digest uses the same request the worker builds, so the paths hashed are exactly those
    // the comparison reads.
    const ChangesRequest request = changesRequestFrom(settings, startDir);
    const ExportSettings& fk = request.exportSettings;
    if (fk.windowsEdition) {
        const QFileInfo database(fk.fkDirectory);
        // A database that is not a local file gets the current minute number instead. At 125000 ms
        // that is 125000 / 60000 = 2, so the key differs once the minute turns.
        if (database.isFile())
            hash.addData(QStringLiteral("database %1 %2\n")
                             .arg(database.size())
                             .arg(database.lastModified().toMSecsSinceEpoch())
                             .toUtf8());
        else
            hash.addData(
                QStringLiteral("server %1\n").arg(QDateTime::currentMSecsSinceEpoch() / 60000).toUtf8());
    } else {
        addFiles(hash, fk.fkDirectory);
    }
    // The label separates the FK files from the archive files in the hashed bytes.
    hash.addData("archive\n");
    addFiles(hash, request.archiveDir);
    return QString::fromLatin1(hash.result().toHex());
}

// Returns false only when no check runs and the last kept outcome, a failed one included, has the
// same key.
bool DeliveredChangesCheck::request(const SettingsState& settings, const QString& startDir, int beforePeriod)
{
    const QString key = inputsKey(settings, startDir, beforePeriod);
    if (m_thread) {
        // The same inputs are already being checked, so any waiting job of other inputs is no
        // longer wanted. If that check was already told to stop, its result will be dropped, so
        // this request is queued again instead.
        if (key == m_runningKey && !m_stop->load()) {
            m_pending.reset();
            return true;
        }
        // What runs is of inputs that are gone: it stops, this one follows.
        m_stop->store(true);
        // A later request replaces an earlier waiting one; only the newest inputs follow the
        // stopped check.
        m_pending = Job{key, settings, startDir, beforePeriod};
        return true;
    }
    if (m_outcome && key == m_outcomeKey)
        return false;
    start(Job{key, settings, startDir, beforePeriod});
    return true;
}

void DeliveredChangesCheck::start(Job job)
{
    m_runningKey = job.key;
    // Each job gets a fresh flag, so a stop meant for the previous worker cannot reach this one.
    // The lambda holds its own copy of the pointer.
    m_stop = std::make_shared<std::atomic_bool>(false);
    const std::shared_ptr<std::atomic_bool> stop = m_stop;
    m_thread = QThread::create([this, stop, job = std::move(job)] {
        StoppableFeedback feedback(*stop);
        // The request is rebuilt on the worker from the copied settings, so the worker touches
        // nothing of this object but `this` in the posted call.
        ChangesRequest request = changesRequestFrom(job.settings, job.startDir);
        request.beforePeriod = job.beforePeriod;
        ChangesOutcome outcome;
        try {
            outcome = findChangesOutcome(request, feedback);
        } catch (...) {
            outcome.error = QStringLiteral("nieoczekiwany błąd.");
        }
        // Read after the comparison, so a stop asked after it returned still marks its outcome as
        // out of date.
        const bool stopped = stop->load();
        // Back on the object's own thread; the object waits for this thread
        // before it goes, so it is there to take the call.
        QMetaObject::invokeMethod(
            this, [this, key = job.key, outcome, stopped] { done(key, outcome, stopped); },
            Qt::QueuedConnection);
    });
    m_thread->setObjectName(QStringLiteral("DeliveredChangesCheck"));
    m_thread->start(QThread::LowPriority);
    // Emitted for every start, the chained start of a waiting job included.
    Q_EMIT started();
}

// The worker has already posted this call, so the wait only joins a thread that is ending.
void DeliveredChangesCheck::done(const QString& key, const ChangesOutcome& outcome, bool stopped)
{
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
    m_runningKey.clear();
    // A stopped check keeps the previous outcome and its key untouched.
    if (!stopped) {
        m_outcome = outcome;
        m_outcomeKey = key;
    }
    // The waiting job starts without finished being emitted, so waitForIdle keeps waiting through
    // the whole chain.
    if (m_pending) {
        Job next = std::move(*m_pending);
        m_pending.reset();
        start(std::move(next));
        return;
    }
    Q_EMIT finished();
}

// A negative timeout never starts the timer, so only finished ends the loop. The result tells
// whether the thread is gone when the loop returns.
bool DeliveredChangesCheck::waitForIdle(int timeoutMs)
{
    if (!m_thread)
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &DeliveredChangesCheck::finished, &loop, &QEventLoop::quit);
    if (timeoutMs >= 0)
        timer.start(timeoutMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return !m_thread;
}

// A running check wins over any outcome, and no outcome gives an empty line. An error gets a
// closing period unless it is empty or already has one, so "brak pliku" becomes "brak pliku.".
QString deliveredChangesLine(const ChangesOutcome* outcome, bool checking)
{
    if (checking)
        return QStringLiteral("Sprawdzanie, czy dane wysłanych miesięcy się zmieniły…");
    if (!outcome)
        return {};
    if (!outcome->result) {
        QString why = outcome->error;
        if (!why.isEmpty() && !why.endsWith(QLatin1Char('.')))
            why += QLatin1Char('.');
        return QStringLiteral("Nie udało się sprawdzić, czy dane wysłanych miesięcy się zmieniły: %1")
            .arg(why);
    }
    // The count line comes first, then each note on its own line.
    QStringList lines{changesCountLine(*outcome->result)};
    lines << outcome->result->notes;
    return lines.join(QLatin1Char('\n'));
}
