#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

#include "changes/DeliveredChanges.h"
#include "settings/SettingsTable.h"

class QThread;

// What changed in the delivered months since they were sent, found on a
// worker thread so that the window goes on working meanwhile. The worker
// gets a copy of the settings and nothing of the window; its outcome comes
// back to this object's thread through a queued call, and `finished` tells
// it. A check is made again only when what it reads changed: the settings,
// the files of the FK data and of the archive directory (see inputsKey).
// Destroying the object asks a running check to stop and waits for it, so
// that the worker never outlives what it uses.
class DeliveredChangesCheck : public QObject {
    Q_OBJECT

public:
    explicit DeliveredChangesCheck(QObject* parent = nullptr);
    ~DeliveredChangesCheck() override;

    // A digest of everything the comparison of the year reads: the settings
    // it takes (the passwords included, never kept in the clear), and the
    // names, sizes and times of the files in the FK data directory (or of
    // the Windows edition's database file) and in the archive directory.
    // A database on a server cannot be looked at from here: its key changes
    // every minute, so that it is compared again at most once a minute.
    static QString inputsKey(const SettingsState& settings, const QString& startDir, int beforePeriod = 13);

    // Starts a check of these settings unless the last one that ended, or
    // the one that runs, has the same key. A running check of other inputs
    // is stopped and this one follows it. True when a check runs now.
    bool request(const SettingsState& settings, const QString& startDir, int beforePeriod = 13);

    bool running() const { return m_thread != nullptr; }
    // The outcome of the last check that ended and the key it was made for;
    // null before the first one ends.
    const ChangesOutcome* outcome() const { return m_outcome ? &*m_outcome : nullptr; }
    QString outcomeKey() const { return m_outcomeKey; }
    // The key of the check that runs, or of the one that waits for it.
    QString wantedKey() const { return m_pending ? m_pending->key : m_runningKey; }

    // Waits until no check runs, handling events but no user input; false
    // when timeoutMs passed first (a negative timeout waits as long as it
    // takes: every check ends, a database that stops answering included).
    bool waitForIdle(int timeoutMs = -1);

Q_SIGNALS:
    void started();
    // A check ended: outcome() holds what it found.
    void finished();

private:
    struct Job {
        QString key;
        SettingsState settings;
        QString startDir;
        int beforePeriod = 13;
    };

    void start(Job job);
    void done(const QString& key, const ChangesOutcome& outcome, bool stopped);

    QThread* m_thread = nullptr;
    QString m_runningKey;
    std::shared_ptr<std::atomic_bool> m_stop;
    std::optional<Job> m_pending;
    std::optional<ChangesOutcome> m_outcome;
    QString m_outcomeKey;
};

// The page's line about the delivered months: that a check runs, that
// nothing changed, which months changed ("Po wysyłce zmieniły się dane za:
// czerwiec (1 konto), wrzesień (3 konta)."), or why it could not be told.
QString deliveredChangesLine(const ChangesOutcome* outcome, bool checking);
