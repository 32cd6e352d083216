#pragma once

#include "platform/Clock.h"
#include "platform/Feedback.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <vector>

// A Feedback that remembers everything, so tests can assert on the exact
// texts, titles and progress steps of an operation.
class RecordingFeedback : public Feedback {
public:
    struct Message {
        QString text;
        QString title;
        MessageIcon icon;
        QString details;
    };
    struct Progress {
        int maximum;
        int position;
    };

    void setProgress(int maximum, int position) override;
    void setStatus(const QString& text) override;
    void repaint() override;
    void pause(int milliseconds) override;
    void message(const QString& text, const QString& title, MessageIcon icon) override;
    void messageWithDetails(const QString& text, const QString& title, MessageIcon icon,
                            const QString& details) override;
    // Kept apart from the events: how many come depends on the timing.
    void transferProgress(const QString& text) override;

    std::vector<Progress> progress;
    QStringList statuses;
    std::vector<Message> messages;
    int repaints = 0;
    std::vector<int> pauses;
    QStringList transfers;
    // Every call in order, as short text ("progress 7 0", "status ...",
    // "repaint", "pause 100", "message <title>|<text>").
    QStringList events;
};

// Reads a whole file; an empty array when it cannot be read.
QByteArray readFileBytes(const QString& path);
// Writes bytes to a file, creating missing parent directories.
void writeFileBytes(const QString& path, const QByteArray& bytes);
// Path of a checked-in fixture.
QString fixturePath(const QString& relative);

// An outside program that takes its time: a shell script at path that runs
// `before`, writes its process id to pidFile and then sleeps (as the same
// process) until it is ended.
void writeSlowProgram(const QString& path, const QString& pidFile, const QByteArray& before = {});
// The process id written to pidFile, waiting up to timeoutMs for it while
// handling events; 0 when none came.
qint64 waitForPidFile(const QString& pidFile, int timeoutMs);
// True when that process has ended (a zombie not yet reaped counts), waiting
// up to waitMs for it: a signal takes a moment to end a process.
bool processGone(qint64 pid, int waitMs = 5000);

// Sends the signal to the process with that id, when there is one. An id of
// 0 (a QProcess that never started or has ended) is never passed to kill(),
// which would signal the test's own process group. False when nothing was sent.
bool signalProcess(qint64 pid, int signalNumber);
