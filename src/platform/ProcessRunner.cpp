/*
 * Runs outside programs and checks them before they are run. runProcess starts a QProcess and
 * waits in a local event loop, collecting standard output as it arrives, while a 50 ms timer asks
 * the feedback whether to cancel, terminates the program, and kills it after a grace period. While
 * the program runs, its process id is registered through noteRunningProgram, so the signal
 * handlers can send it SIGTERM. findProgram prefers an executable in the start directory over the
 * search path; unsafeProgramInStart examines such a file's type, owner and permissions, and its
 * directory's, with lstat and stat.
 */
#include "platform/ProcessRunner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include "platform/Feedback.h"
#include "platform/SignalCleanup.h"

namespace {

constexpr int kPollMs = 50;
// How long a program asked to stop may take before it is killed.
constexpr int kTerminateGraceMs = 3000;

}  // namespace

ProcessResult runProcess(const QString& program, const QStringList& arguments,
                         const QString& workingDirectory, Feedback* feedback,
                         const std::function<void(const QByteArray&)>& onOutputLine)
{
    ProcessResult result;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);
    // A program that reads its input gets end of file at once instead of waiting.
    process.setStandardInputFile(QProcess::nullDevice());

    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // Output read as it comes, whole lines passed on.
    qsizetype passedOn = 0;
    const auto takeOutput = [&] {
        result.standardOutput += process.readAllStandardOutput();
        if (!onOutputLine)
            return;
        for (qsizetype end; (end = result.standardOutput.indexOf('\n', passedOn)) >= 0; passedOn = end + 1) {
            QByteArray line = result.standardOutput.mid(passedOn, end - passedOn);
            // CRLF line ends lose their CR as well.
            if (line.endsWith('\r'))
                line.chop(1);
            onOutputLine(line);
        }
    };
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, takeOutput);
    process.start();
    // Waits without a time limit; on failure started stays false and errorText holds Qt's reason.
    if (!process.waitForStarted(-1)) {
        result.errorText = process.errorString();
        return result;
    }
    result.started = true;

    noteRunningProgram(process.processId());
    if (feedback)
        feedback->programStarted(process.processId());
    bool cancelAsked = false;
    QElapsedTimer sinceCancel;
    QTimer poll;
    poll.setInterval(kPollMs);
    // The first cancel request sends a terminate request; each later tick kills the program once
    // 3000 ms have passed since then.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!cancelAsked) {
            if (feedback && feedback->cancelRequested()) {
                cancelAsked = true;
                sinceCancel.start();
                process.terminate();
            }
        } else if (sinceCancel.elapsed() >= kTerminateGraceMs) {
            process.kill();
        }
    });
    // finished is emitted only from the event loop, so a program still
    // running here is caught by the loop.
    if (process.state() != QProcess::NotRunning) {
        poll.start();
        loop.exec();
        poll.stop();
    }
    if (process.state() != QProcess::NotRunning) {
        // The loop was ended from outside: the application is quitting.
        // The program goes with it, as if the user had ended it.
        cancelAsked = true;
        process.terminate();
        if (!process.waitForFinished(kTerminateGraceMs)) {
            process.kill();
            process.waitForFinished(-1);
        }
    }
    // Cleared as soon as the program has ended, so no signal handler sends SIGTERM to a process id
    // that may be reused.
    noteRunningProgram(0);
    // Ctrl+C on a terminal reaches the program too, and it may end before
    // the request is seen.
    if (!cancelAsked && feedback && feedback->cancelRequested())
        cancelAsked = true;
    if (feedback)
        feedback->programFinished();

    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = process.exitCode();
    // A program that finished its work before it could be stopped has done it.
    result.cancelled = cancelAsked && (result.crashed || result.exitCode != 0);
    // Collects output still unread and passes on its whole lines; a last line without a newline
    // stays in standardOutput only.
    takeOutput();
    result.standardError = process.readAllStandardError();
    return result;
}

QString findProgram(const QString& name, const QString& startDir)
{
    const QFileInfo local(startDir + QLatin1Char('/') + name);
    if (local.isFile() && local.isExecutable())
        return local.absoluteFilePath();
    // Empty when the name is not on the search path either.
    return QStandardPaths::findExecutable(name);
}

QString unsafeProgramInStart(const QString& name, const QString& startDir)
{
    const QString dir = QDir(startDir).absolutePath();
    const QString path = dir + QLatin1Char('/') + name;
    struct stat file {};
    // lstat examines a link itself rather than its target; a missing file gives an empty text,
    // since there is nothing to refuse.
    if (::lstat(QFile::encodeName(path).constData(), &file) != 0)
        return {};

    QStringList problems;
    if (S_ISLNK(file.st_mode))
        problems << QStringLiteral("to dowiązanie symboliczne, a nie zwykły plik");
    else if (!S_ISREG(file.st_mode))
        problems << QStringLiteral("to nie jest zwykły plik");
    // The owner must be the effective user or root.
    if (file.st_uid != ::geteuid() && file.st_uid != 0)
        problems << QStringLiteral("jego właścicielem jest inny użytkownik (UID %1)").arg(file.st_uid);
    // Write bits are checked only for a non-link, since a link's own mode says nothing about its
    // target.
    if (!S_ISLNK(file.st_mode) && (file.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        problems << QStringLiteral(
            "mogą go zmieniać inni użytkownicy (prawo zapisu dla grupy lub pozostałych)");

    struct stat directory {};
    // stat follows links, so the directory actually used is checked; write access for others is
    // refused even with the sticky bit set, which the message then names.
    if (::stat(QFile::encodeName(dir).constData(), &directory) != 0)
        problems << QStringLiteral("nie można sprawdzić katalogu %1").arg(QDir::toNativeSeparators(dir));
    else if ((directory.st_mode & S_IWOTH) != 0)
        problems << QStringLiteral(
                        "w katalogu %1 mogą zapisywać wszyscy użytkownicy (prawo zapisu dla "
                        "pozostałych%2)")
                        .arg(QDir::toNativeSeparators(dir), (directory.st_mode & S_ISVTX) != 0
                                                                ? QStringLiteral(", także z bitem sticky")
                                                                : QString());

    // No problems means the file may be run.
    if (problems.isEmpty())
        return {};
    return QStringLiteral(
               "Nie uruchomiono programu %1, bo nie jest to bezpieczne: %2. Program w katalogu "
               "startowym musi być zwykłym plikiem należącym do Ciebie lub do administratora "
               "(root), bez prawa zapisu dla grupy i pozostałych, w katalogu bez prawa zapisu dla "
               "pozostałych.")
        .arg(QDir::toNativeSeparators(path), problems.join(QStringLiteral("; ")));
}
