#pragma once

#include <QString>

// One run at a time in a START: a command that makes, sends or moves a
// package or writes into START holds an exclusive lock on START/tarvin.lock
// for its whole run. The lock is flock(2) on the open file, so the kernel
// drops it when the process ends however it ends, and a killed run never
// blocks the next one. Taking it never waits: a second run is told at once
// that another one works there, with the process id the holder wrote into
// the file. The file is created owner-only, never through a symbolic link,
// and removed when the run ends (one left by a killed run is simply taken).
class StartLock {
public:
    // Tries to take START's lock.
    explicit StartLock(const QString& startDir);
    ~StartLock();
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;

    bool acquired() const { return m_fd >= 0; }
    // Why the lock was not taken, as the message for the user; empty when it was.
    QString refusal() const { return m_refusal; }

    // The lock file's name in START.
    static QString fileName();

private:
    QString m_path;
    int m_fd = -1;
    unsigned long long m_device = 0;
    unsigned long long m_inode = 0;
    QString m_refusal;
};
