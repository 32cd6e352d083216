/*
 * Test helpers. RecordingFeedback appends each Feedback call to its own list, and every call
 * except transferProgress also to the shared events log. The file helpers read and write whole
 * files. The process helpers write a slow shell program, wait for the process id it publishes,
 * watch /proc for its end and send it signals. waitForPidFile and processGone poll every 20 ms
 * within their time limits.
 */
#include "TestSupport.h"

#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

void RecordingFeedback::setProgress(int maximum, int position)
{
    progress.push_back({maximum, position});
    events << QStringLiteral("progress %1 %2").arg(maximum).arg(position);
}

void RecordingFeedback::setStatus(const QString& text)
{
    statuses << text;
    events << QStringLiteral("status ") + text;
}

void RecordingFeedback::repaint()
{
    ++repaints;
    events << QStringLiteral("repaint");
}

void RecordingFeedback::pause(int milliseconds)
{
    pauses.push_back(milliseconds);
    events << QStringLiteral("pause %1").arg(milliseconds);
}

void RecordingFeedback::message(const QString& text, const QString& title, MessageIcon icon)
{
    messages.push_back({text, title, icon, QString()});
    events << QStringLiteral("message ") + title + QLatin1Char('|') + text;
}

void RecordingFeedback::messageWithDetails(const QString& text, const QString& title, MessageIcon icon,
                                           const QString& details)
{
    // Goes through message() so the event text is the same as for a plain message, then fills in
    // details on the entry message() just appended.
    message(text, title, icon);
    messages.back().details = details;
}

void RecordingFeedback::transferProgress(const QString& text)
{
    transfers << text;
}

QByteArray readFileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeFileBytes(const QString& path, const QByteArray& bytes)
{
    // Parent directories are made first. A file that cannot be opened is skipped silently, and a
    // later readFileBytes returns empty for it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

QString fixturePath(const QString& relative)
{
    return QStringLiteral(TARVIN_FIXTURES_DIR "/") + relative;
}

void writeSlowProgram(const QString& path, const QString& pidFile, const QByteArray& before)
{
    const QByteArray pid = QFile::encodeName(pidFile);
    // The id goes to pid.tmp and is then renamed, so waitForPidFile never reads a half-written id.
    // exec lets sleep take over the shell's process, so the written id stays the one to signal.
    writeFileBytes(path, "#!/bin/sh\n" + before + "\necho $$ > '" + pid + ".tmp' && mv '" + pid + ".tmp' '" +
                             pid + "'\nexec sleep 300\n");
    // Mode 0755, so the script can be run directly as a program.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                    QFileDevice::ExeOther);
}

qint64 waitForPidFile(const QString& pidFile, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        const QByteArray text = readFileBytes(pidFile).trimmed();
        if (!text.isEmpty())
            return text.toLongLong();
        // Events are handled between checks, so the test's queued events keep being delivered
        // while it waits. A missing or empty file counts as not yet written.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return 0;
}

bool processGone(qint64 pid, int waitMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // A process that ended but was not reaped yet is a zombie: gone for us.
        const QByteArray stat = readFileBytes(QStringLiteral("/proc/%1/stat").arg(pid));
        // The state letter follows the last ')' and a space, because the command name in
        // parentheses may itself contain ')'. "123 (sh) Z 1 ..." gives Z. A missing /proc entry
        // reads as empty and also counts as gone.
        const qsizetype close = stat.lastIndexOf(')');
        if (stat.isEmpty() || (close > 0 && stat.mid(close + 2, 1) == "Z"))
            return true;
        if (timer.elapsed() >= waitMs)
            return false;
        QThread::msleep(20);
    }
}

bool signalProcess(qint64 pid, int signalNumber)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), signalNumber) == 0;
}
