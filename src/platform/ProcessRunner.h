#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct ProcessResult {
    bool started = false;   // false: the program could not be started at all
    bool crashed = false;   // ended by a signal
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    QString errorText;      // why it did not start, when it did not
    bool succeeded() const { return started && !crashed && exitCode == 0; }
};

// Starts a program with an argument vector (no shell), in workingDirectory,
// with no standard input, and waits for it without a time limit.
ProcessResult runProcess(const QString& program, const QStringList& arguments, const QString& workingDirectory);

// The program's path: START/name when such a file exists and is executable,
// else the name looked up on the search path; empty when neither.
QString findProgram(const QString& name, const QString& startDir);
