#include "platform/SignalCleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// Written only outside signal handlers, while nothing is registered; the
// handler reads it only when g_registered is set.
char g_path[4096];
volatile std::sig_atomic_t g_registered = 0;

volatile std::sig_atomic_t g_childPid = 0;
volatile std::sig_atomic_t g_interruptCancels = 0;
volatile std::sig_atomic_t g_interrupted = 0;
volatile std::sig_atomic_t g_cancellableWait = 0;

// An interruptible run (InterruptibleRun): its grace period, the signal that
// interrupted it, and who writes its final output.
volatile std::sig_atomic_t g_runActive = 0;
volatile std::sig_atomic_t g_runGraceSeconds = 0;
volatile std::sig_atomic_t g_runSignal = SIGINT;  // outside a run only Ctrl+C interrupts
enum : int { kOutputFree = 0, kOutputByRun = 1, kOutputByHandler = 2 };
std::atomic<int> g_output{kOutputFree};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free flag");

// The run's last words: for each of SIGINT, SIGTERM, SIGHUP, the bytes to
// write. Two sets, so that a set can be prepared while the handler may read
// the other; g_words names the published one (-1: none).
constexpr std::size_t kWordsCapacity = 16384;
struct LastWords {
    int fd = -1;
    char bytes[3][kWordsCapacity];
    std::size_t size[3] = {0, 0, 0};
};
LastWords g_lastWords[2];
std::atomic<int> g_words{-1};

int wordsIndex(int signalNumber)
{
    return signalNumber == SIGTERM ? 1 : signalNumber == SIGHUP ? 2 : 0;
}

// Async-signal-safe: the interrupted run did not end in time. Its last
// words go out, a running program is stopped, and the process ends: exit
// status 1 after Ctrl+C, as the run's own error exit gives, otherwise by
// the signal. When the run itself is writing its output, it is let finish.
void endInterruptedRunNow(int signalNumber)
{
    int expected = kOutputFree;
    if (!g_output.compare_exchange_strong(expected, kOutputByHandler))
        return;
    const pid_t child = static_cast<pid_t>(g_childPid);
    if (child > 0)
        ::kill(child, SIGTERM);
    const int set = g_words.load();
    if (set >= 0) {
        const LastWords& words = g_lastWords[set];
        const int which = wordsIndex(signalNumber);
        std::size_t done = 0;
        while (done < words.size[which]) {
            const ssize_t n = ::write(words.fd, words.bytes[which] + done, words.size[which] - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
    }
    if (signalNumber == SIGINT)
        ::_exit(1);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(signalNumber, &dfl, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signalNumber);
    ::_exit(128 + signalNumber);  // not reached
}

extern "C" void onRunAlarm(int)
{
    const int savedErrno = errno;
    if (g_runActive && g_interrupted)
        endInterruptedRunNow(static_cast<int>(g_runSignal));
    errno = savedErrno;
}

extern "C" void onCleanupSignal(int signalNumber)
{
    const int savedErrno = errno;
    removeSecretFileNow();
    if (g_runActive) {
        if (!g_interrupted) {
            // The run notices (interruptRequested, Feedback::cancelRequested)
            // and ends through its error exit; it has a grace period.
            g_runSignal = signalNumber;
            g_interrupted = 1;
            ::alarm(static_cast<unsigned>(g_runGraceSeconds));
        } else {
            // Asked again: no more waiting.
            endInterruptedRunNow(static_cast<int>(g_runSignal));
        }
        errno = savedErrno;
        return;
    }
    const pid_t child = static_cast<pid_t>(g_childPid);
    if (g_interruptCancels && !g_interrupted &&
        ((signalNumber == SIGINT && child > 0) || g_cancellableWait)) {
        g_interrupted = 1;
        errno = savedErrno;
        return;
    }
    if (child > 0)
        ::kill(child, SIGTERM);
    // The signal is blocked while its handler runs: re-raised, it ends the
    // process with its default action as soon as the handler returns.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(signalNumber, &dfl, nullptr);
    ::raise(signalNumber);
    errno = savedErrno;
}

}  // namespace

void installSignalCleanup(bool interruptCancels)
{
    g_interruptCancels = interruptCancels ? 1 : 0;
    struct sigaction action {};
    action.sa_handler = onCleanupSignal;
    sigemptyset(&action.sa_mask);
    for (const int each : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, each);
    action.sa_flags = SA_RESTART;
    for (const int each : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        // A signal ignored by whoever started us (nohup) stays ignored.
        if (::sigaction(each, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        ::sigaction(each, &action, nullptr);
    }
}

bool interruptRequested()
{
    return g_interrupted != 0;
}

int interruptSignal()
{
    return g_interrupted ? static_cast<int>(g_runSignal) : 0;
}

InterruptibleRun::InterruptibleRun(int graceSeconds)
{
    g_output.store(kOutputFree);
    g_runSignal = SIGINT;  // what an interruption outside a run (Ctrl+C) was
    g_runGraceSeconds = graceSeconds > 0 ? graceSeconds : 1;
    struct sigaction action {};
    action.sa_handler = onRunAlarm;
    sigemptyset(&action.sa_mask);
    for (const int each : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, each);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGALRM, &action, nullptr);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_runActive = 1;
}

InterruptibleRun::~InterruptibleRun()
{
    g_runActive = 0;
    ::alarm(0);
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void InterruptibleRun::setLastWords(int fd, const std::function<QByteArray(int signalNumber)>& words)
{
    // The set not published now; the handler may be reading the other.
    const int set = g_words.load() == 0 ? 1 : 0;
    LastWords& target = g_lastWords[set];
    target.fd = fd;
    for (const int each : {SIGINT, SIGTERM, SIGHUP}) {
        const QByteArray bytes = words(each);
        const int which = wordsIndex(each);
        target.size[which] = std::min<std::size_t>(static_cast<std::size_t>(bytes.size()), kWordsCapacity);
        std::memcpy(target.bytes[which], bytes.constData(), target.size[which]);
    }
    g_words.store(set);
}

bool InterruptibleRun::claimOutput()
{
    int expected = kOutputFree;
    if (g_output.compare_exchange_strong(expected, kOutputByRun))
        return true;
    if (expected == kOutputByRun)
        return true;  // claimed before by the run itself
    // The handler is writing the last words and ends the process.
    for (;;)
        ::pause();
}

void InterruptibleRun::endAsSignalled()
{
    const int signalNumber = interruptSignal();
    if (signalNumber == 0 || signalNumber == SIGINT)
        return;
    ::alarm(0);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(signalNumber, &dfl, nullptr);
    std::fflush(nullptr);
    ::raise(signalNumber);
}

void noteCancellableWait(bool waiting)
{
    g_cancellableWait = waiting ? 1 : 0;
}

void noteRunningProgram(qint64 processId)
{
    g_childPid = static_cast<std::sig_atomic_t>(processId);
}

SecretFileGuard::SecretFileGuard(const QString& path) : m_path(path)
{
    const QByteArray name = QFile::encodeName(path);
    if (g_registered || name.size() >= static_cast<qsizetype>(sizeof g_path))
        return;
    std::memcpy(g_path, name.constData(), static_cast<size_t>(name.size()) + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_registered = 1;
    m_registered = true;
}

SecretFileGuard::~SecretFileGuard()
{
    if (m_registered) {
        g_registered = 0;
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    QFile::remove(m_path);
    if (m_fd >= 0)
        ::close(m_fd);
}

void SecretFileGuard::holdOpen(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

void removeSecretFileNow() noexcept
{
    if (g_registered)
        ::unlink(g_path);
}

bool removeLeftoverSecretFile(const QString& startDir, const QString& name)
{
    const QByteArray path = QFile::encodeName(QDir(startDir).absoluteFilePath(name));
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool removed = false;
    // The run that wrote the file holds a lock on it while it lives.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        removed = ::unlink(path.constData()) == 0;
    ::close(fd);
    return removed;
}
