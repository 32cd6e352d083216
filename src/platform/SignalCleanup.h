#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>

// What a run leaves when it is ended by a signal: no transfer script (it
// holds the password), no outside program running on. The handlers do only
// async-signal-safe work: unlink a path prepared beforehand, kill the
// program whose id was noted, set a flag, re-raise.

// Installs handlers for SIGINT, SIGTERM and SIGHUP. Each removes the guarded
// secret file. SIGTERM and SIGHUP then ask a running outside program to stop
// and end the process with the signal's default action. SIGINT does the same
// unless interruptCancels is set and an outside program runs: then the
// program is ended through the run's own error exit (interruptRequested
// turns true, runProcess stops the program); a second SIGINT ends the
// process at once.
void installSignalCleanup(bool interruptCancels);

// True once SIGINT asked a running program to be ended, or, during an
// InterruptibleRun or a cancellable wait, once any of SIGINT, SIGTERM and SIGHUP came. A long
// operation asks it (in the batch mode through Feedback::cancelRequested)
// and ends through its error exit.
bool interruptRequested();
// The signal that interrupted the run (SIGINT, SIGTERM, SIGHUP); 0 when none.
int interruptSignal();

// A batch run that, interrupted at any stage, still tells its outcome.
// While it lives, SIGINT, SIGTERM and SIGHUP do not end the process at once:
// the first one removes the guarded secret file and sets
// interruptRequested(); a running outside program is ended by runProcess,
// and the run goes out through its error exit and prints its result. When
// the run has not claimed its output within the grace period (it is stuck
// in a read that cannot notice), or a second signal comes, the handler
// writes the last words prepared with setLastWords, stops a running
// program and ends the process: exit status 1 after SIGINT, as the error
// exit gives, otherwise by the signal itself. What the run made so far is
// left as it is. One run at a time.
class InterruptibleRun {
public:
    static constexpr int kDefaultGraceSeconds = 5;
    explicit InterruptibleRun(int graceSeconds = kDefaultGraceSeconds);
    ~InterruptibleRun();
    InterruptibleRun(const InterruptibleRun&) = delete;
    InterruptibleRun& operator=(const InterruptibleRun&) = delete;

    // What the handler writes to fd when it must end the run: words(signal)
    // for each of the three signals, prepared here (at most 16 KiB each).
    // May be called again as more is known (the package's identifier).
    void setLastWords(int fd, const std::function<QByteArray(int signalNumber)>& words);
    // Before the run writes its final output: true, the run writes it. When
    // the handler is already writing the last words, this does not return
    // (the handler ends the process).
    static bool claimOutput();
    // After the final output of an interrupted run: SIGTERM and SIGHUP end
    // the process by the signal, as they would have; otherwise returns.
    static void endAsSignalled();
};

// While set (batch mode only), SIGINT, SIGTERM and SIGHUP end a wait of the
// core that can be ended (the FK database's query) through the run's own
// error exit: interruptRequested turns true, the waiting code ends the wait;
// a second signal ends the process at once.
void noteCancellableWait(bool waiting);

// The outside program now running (0: none), for the handlers. Kept by runProcess.
void noteRunningProgram(qint64 processId);

// A file that holds a secret while it exists (the transfer script with the
// SFTP password). The guard removes it when it goes out of scope, and while
// it lives the path is kept where a signal handler can reach it:
// removeSecretFileNow() unlinks it and is async-signal-safe, so a run
// ended by SIGTERM or SIGHUP leaves no secret behind. One such file at a time.
class SecretFileGuard {
public:
    explicit SecretFileGuard(const QString& path);
    ~SecretFileGuard();
    // Keeps fd (the file, opened and locked with flock by its writer) open
    // until the file is removed, so that removeLeftoverSecretFile can tell
    // a live run's file from a dead one's. The guard closes it.
    void holdOpen(int fd);
    SecretFileGuard(const SecretFileGuard&) = delete;
    SecretFileGuard& operator=(const SecretFileGuard&) = delete;

private:
    QString m_path;
    bool m_registered = false;
    int m_fd = -1;
};

// For signal handlers: removes the guarded file, if any. Async-signal-safe.
void removeSecretFileNow() noexcept;

// Removes a file of the given name in START that an earlier run, killed
// before it could clean up, left behind: only a regular file owned by the
// user (never a symbolic link or another user's file), and not while a
// live run holds it. True when one was removed.
bool removeLeftoverSecretFile(const QString& startDir, const QString& name);
