#include "platform/StartLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>

namespace {

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The process id the holder wrote into the file; 0 when there is none.
qint64 holderOf(int fd)
{
    char buffer[32] = {};
    const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    if (n <= 0)
        return 0;
    bool ok = false;
    const qint64 pid = QByteArray(buffer, int(n)).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

}  // namespace

QString StartLock::fileName()
{
    return QStringLiteral("tarvin.lock");
}

StartLock::StartLock(const QString& startDir)
{
    const QString start = QDir(startDir).absolutePath();
    m_path = QDir(start).filePath(fileName());
    const QByteArray name = QFile::encodeName(m_path);
    const QString shown = QDir::toNativeSeparators(m_path);
    const QString cannot = QStringLiteral(
        "Nie można zablokować katalogu %1 dla tego uruchomienia programu: "
        "plik blokady %2 %3. Nic nie zostało zmienione.");
    // The run that held the lock removes the file as it ends; a file locked
    // just after that is no longer the one in START, and is opened again.
    for (int attempt = 0; attempt < 10; ++attempt) {
        // Never through a symbolic link, never blocking on a FIFO put in its place.
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                              S_IRUSR | S_IWUSR);
        if (fd < 0) {
            const int error = errno;
            m_refusal = cannot.arg(QDir::toNativeSeparators(start), shown,
                                   error == ELOOP
                                       ? QStringLiteral("jest dowiązaniem symbolicznym")
                                       : QStringLiteral("nie daje się otworzyć (%1)").arg(systemText(error)));
            return;
        }
        struct stat st {};
        QString odd;
        if (::fstat(fd, &st) != 0)
            odd = QStringLiteral("nie daje się sprawdzić (%1)").arg(systemText(errno));
        else if (!S_ISREG(st.st_mode))
            odd = QStringLiteral("nie jest zwykłym plikiem");
        else if (st.st_uid != ::geteuid())
            // Another user's file: our process id is not written into it.
            odd = QStringLiteral(
                      "należy do innego użytkownika (UID %1); usuń go, gdy ten użytkownik nie "
                      "pracuje w tym katalogu")
                      .arg(st.st_uid);
        if (!odd.isEmpty()) {
            ::close(fd);
            m_refusal = cannot.arg(QDir::toNativeSeparators(start), shown, odd);
            return;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK) {
                const qint64 holder = holderOf(fd);
                m_refusal =
                    (holder > 0 ? QStringLiteral("W katalogu %1 pracuje już inne uruchomienie programu "
                                                 "Tarvin (proces %2). ")
                                      .arg(QDir::toNativeSeparators(start))
                                      .arg(holder)
                                : QStringLiteral("W katalogu %1 pracuje już inne uruchomienie programu "
                                                 "Tarvin. ")
                                      .arg(QDir::toNativeSeparators(start))) +
                    QStringLiteral(
                        "Poczekaj, aż się zakończy, i spróbuj ponownie. Nic nie zostało "
                        "zmienione.");
            } else {
                m_refusal = cannot.arg(QDir::toNativeSeparators(start), shown,
                                       QStringLiteral("nie daje się zablokować (%1)").arg(systemText(error)));
            }
            ::close(fd);
            return;
        }
        struct stat now {};
        if (::lstat(name.constData(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
            ::close(fd);
            continue;
        }
        // The holder's process id, for the run that finds the lock taken. A
        // failed write only leaves the id unknown.
        const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
        if (::ftruncate(fd, 0) == 0) {
            const ssize_t written = ::pwrite(fd, pid.constData(), size_t(pid.size()), 0);
            (void)written;
        }
        m_fd = fd;
        m_device = st.st_dev;
        m_inode = st.st_ino;
        return;
    }
    m_refusal = cannot.arg(QDir::toNativeSeparators(start), shown,
                           QStringLiteral("jest bez przerwy usuwany i tworzony na nowo"));
}

StartLock::~StartLock()
{
    if (m_fd < 0)
        return;
    // Removed while still locked, and only while it is still ours: a run
    // that opened it meanwhile finds it gone from START and opens anew.
    const QByteArray name = QFile::encodeName(m_path);
    struct stat now {};
    if (::lstat(name.constData(), &now) == 0 && now.st_dev == m_device && now.st_ino == m_inode)
        ::unlink(name.constData());
    ::close(m_fd);
}
