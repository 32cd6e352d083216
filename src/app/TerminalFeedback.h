#pragma once

#include <QString>
#include <cstdio>

#include "platform/Feedback.h"

// The batch mode's Feedback: status texts and progress as lines on standard
// error (progress only when its percentage changes), the closing success
// message on standard output, every other message on standard error.
// Pauses are kept, as short as the window's.
class TerminalFeedback : public Feedback {
public:
    TerminalFeedback(std::FILE* out = stdout, std::FILE* err = stderr) : m_out(out), m_err(err) {}

    void setProgress(int maximum, int position) override;
    void setStatus(const QString& text) override;
    void repaint() override {}
    void pause(int milliseconds) override;
    void message(const QString& text, const QString& title, MessageIcon icon) override;
    // Ctrl+C while an outside program runs ends it (see installSignalCleanup).
    bool cancelRequested() override;

    // Writes one line (a line feed is added) to standard output or error.
    void printOut(const QString& text);
    void printErr(const QString& text);

private:
    void print(std::FILE* stream, const QString& text);

    std::FILE* m_out;
    std::FILE* m_err;
    int m_lastPercent = -1;
    QString m_lastStatus;
    bool m_hasStatus = false;
};
