#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class Feedback;

struct ProcessResult {
    bool started = false;    // false: the program could not be started at all
    bool crashed = false;    // ended by a signal
    bool cancelled = false;  // ended on the user's request before it finished its work
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    QString errorText;  // why it did not start, when it did not
    bool succeeded() const { return started && !crashed && !cancelled && exitCode == 0; }
};

// Starts a program with an argument vector (no shell), in workingDirectory,
// with no standard input, and waits for it without a time limit. The wait
// runs an event loop, so a window keeps painting; with a feedback the
// program can be ended meanwhile (Feedback::cancelRequested): it is asked
// to stop (SIGTERM) and killed when it has not stopped after a few seconds.
// With onOutputLine, each whole line of standard output (without its line
// end) goes to it as soon as it comes; the result holds them all the same.
ProcessResult runProcess(const QString& program, const QStringList& arguments,
                         const QString& workingDirectory, Feedback* feedback = nullptr,
                         const std::function<void(const QByteArray&)>& onOutputLine = {});

// The program's path: START/name when such a file exists and is executable,
// else the name looked up on the search path; empty when neither.
QString findProgram(const QString& name, const QString& startDir);

// A program kept in START (7z, the SFTP client) is run only when nobody but
// the user (or root) can have put or changed it: a regular file owned by
// the user or root, not writable by group or others, in a directory not
// writable by others (a shared directory with the sticky bit counts as
// writable). Gives the user's text naming the file and what is wrong, or an
// empty text when the file is safe to run or there is no such file.
QString unsafeProgramInStart(const QString& name, const QString& startDir);
