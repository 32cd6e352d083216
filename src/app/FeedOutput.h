#pragma once

#include <QString>

#include "app/TerminalFeedback.h"
#include "statement/FeedSummary.h"
#include "platform/Feedback.h"

// The feed's feedback when its result is printed as JSON: progress and
// status go to the terminal (standard error) as usual, no message reaches
// standard output, errors and warnings still reach standard error, and the
// run's final message is kept for the JSON object.
class JsonFeedFeedback : public Feedback {
public:
    explicit JsonFeedFeedback(TerminalFeedback& terminal) : m_terminal(terminal) {}

    void setProgress(int maximum, int position) override { m_terminal.setProgress(maximum, position); }
    void setStatus(const QString& text) override { m_terminal.setStatus(text); }
    void repaint() override {}
    void pause(int milliseconds) override { m_terminal.pause(milliseconds); }
    void message(const QString& text, const QString& title, MessageIcon icon) override;
    bool cancelRequested() override { return m_terminal.cancelRequested(); }

    // The text of the success or failure message that ended the run (else
    // the last message).
    const QString& finalMessage() const { return m_final; }

private:
    TerminalFeedback& m_terminal;
    QString m_final;
    bool m_hasResult = false;
};

// After the result: a line per statement and one for the left-out records,
// on standard output.
void printFeedSummary(TerminalFeedback& terminal, const FeedSummary& summary);

// The one JSON object of `tarvin feed --json`, on standard output.
void printFeedJson(const FeedSummary& summary, int period, bool ok, const QString& message);
