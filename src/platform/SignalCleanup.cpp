#include "platform/SignalCleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <atomic>
#include <cerrno>
#include <csignal>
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

extern "C" void onCleanupSignal(int signalNumber)
{
    const int savedErrno = errno;
    removeSecretFileNow();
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
