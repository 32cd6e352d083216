#pragma once

#include <QString>
#include <cstdio>

#include "platform/Feedback.h"

// The batch mode's Feedback, after the conventions of command-line tools:
// - on a terminal, the progress is one line on standard error rewritten in
//   place ("\r"), and each stage text stands on a line of its own;
// - when standard error is not a terminal (a log, a pipe), there are no
//   progress lines at all, only the stage texts;
// - quiet: neither progress nor stage texts.
// The closing success message goes to standard output, every other message
// (errors) to standard error, in every mode.
class TerminalFeedback : public Feedback {
public:
    enum class Progress { InPlace, None };

    // The progress style follows whether `err` is a terminal.
    TerminalFeedback(std::FILE* out = stdout, std::FILE* err = stderr);
    ~TerminalFeedback() override;
    TerminalFeedback(const TerminalFeedback&) = delete;
    TerminalFeedback& operator=(const TerminalFeedback&) = delete;

    void setQuiet(bool quiet) { m_quiet = quiet; }
    bool quiet() const { return m_quiet; }
    void setProgressStyle(Progress style) { m_progress = style; }

    void setProgress(int maximum, int position) override;
    void setStatus(const QString& text) override;
    void repaint() override {}
    void pause(int milliseconds) override;
    void message(const QString& text, const QString& title, MessageIcon icon) override;
    // On a terminal, rewritten in place like the progress; nowhere else.
    void transferProgress(const QString& text) override;
    // True once Ctrl+C (or, during a feed, SIGTERM or SIGHUP) came: see
    // installSignalCleanup and InterruptibleRun.
    bool cancelRequested() override;

    // Writes one line (a line feed is added) to standard output or error.
    void printOut(const QString& text);
    void printErr(const QString& text);
    // A line of information (not an error): left out when quiet.
    void printInfo(const QString& text);

private:
    void print(std::FILE* stream, const QString& text);
    // Clears the progress line, if one is shown, so that a line can follow.
    void clearProgress();

    std::FILE* m_out;
    std::FILE* m_err;
    Progress m_progress;
    bool m_quiet = false;
    bool m_progressShown = false;
    int m_lastPercent = -1;
    QString m_lastStatus;
    bool m_hasStatus = false;
};
