#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

#include "app/TerminalFeedback.h"
#include "platform/Feedback.h"
#include "settings/Requests.h"
#include "statement/FeedSummary.h"

class FkDatabase;

// The feed's feedback when its result is printed as JSON: progress and
// status go to the terminal (standard error) as usual, no message reaches
// standard output, errors and warnings still reach standard error, and
// every message of the run is kept for the JSON object.
class JsonFeedFeedback : public Feedback {
public:
    explicit JsonFeedFeedback(TerminalFeedback& terminal) : m_terminal(terminal) {}

    void setProgress(int maximum, int position) override { m_terminal.setProgress(maximum, position); }
    void setStatus(const QString& text) override { m_terminal.setStatus(text); }
    void repaint() override {}
    void pause(int milliseconds) override { m_terminal.pause(milliseconds); }
    void message(const QString& text, const QString& title, MessageIcon icon) override;
    void transferProgress(const QString& text) override { m_terminal.transferProgress(text); }
    bool cancelRequested() override { return m_terminal.cancelRequested(); }

    // What the window would show, in the order it would show it: the
    // cause of a failure (the export's own message) before the failure,
    // a warning after the success, one message a line.
    QString finalMessage() const { return m_messages.join(QLatin1Char('\n')); }

private:
    TerminalFeedback& m_terminal;
    QStringList m_messages;
};

// Passes everything on to the feedback of the run and calls `changed`
// whenever the summary's package identifier changes (it becomes known when
// the pipeline has named the package), so that the last words of an
// interrupted run can name it.
class IdentifierWatch : public Feedback {
public:
    IdentifierWatch(Feedback& inner, const FeedSummary& summary, std::function<void()> changed)
        : m_inner(inner), m_summary(summary), m_changed(std::move(changed))
    {
    }
    void setProgress(int maximum, int position) override
    {
        check();
        m_inner.setProgress(maximum, position);
    }
    void setStatus(const QString& text) override
    {
        check();
        m_inner.setStatus(text);
    }
    void repaint() override { m_inner.repaint(); }
    void pause(int milliseconds) override { m_inner.pause(milliseconds); }
    void message(const QString& text, const QString& title, MessageIcon icon) override
    {
        m_inner.message(text, title, icon);
    }
    void messageWithDetails(const QString& text, const QString& title, MessageIcon icon,
                            const QString& details) override
    {
        m_inner.messageWithDetails(text, title, icon, details);
    }
    void transferProgress(const QString& text) override { m_inner.transferProgress(text); }
    void programStarted(qint64 processId) override { m_inner.programStarted(processId); }
    bool cancelRequested() override { return m_inner.cancelRequested(); }
    void programFinished() override { m_inner.programFinished(); }

private:
    void check()
    {
        if (m_summary.packageId != m_known) {
            m_known = m_summary.packageId;
            m_changed();
        }
    }
    Feedback& m_inner;
    const FeedSummary& m_summary;
    std::function<void()> m_changed;
    QString m_known;
};

// After the result: a line per statement and one for the left-out records,
// on standard output.
void printFeedSummary(TerminalFeedback& terminal, const FeedSummary& summary);

// The one JSON object of `tarvin feed --json`, on standard output; with
// `changes` (not empty), also under "changesSinceDelivery".
void printFeedJson(const FeedSummary& summary, int period, bool ok, const QString& message,
                   const QJsonObject& changes = {});
// The same object as bytes, line end included.
QByteArray feedJsonBytes(const FeedSummary& summary, int period, bool ok, const QString& message,
                         const QJsonObject& changes = {});

// What changed in the months delivered before `request.period` since they
// were sent, as the feed's "changesSinceDelivery": {"year", "delivered",
// "changes"}, and "problem" with the reason when the comparison could not
// be made (the feed's own outcome never depends on it).
QJsonObject changesSinceDeliveryJson(const PackageRequest& request, Feedback& feedback, FkDatabase* database);

// The sentence that says the feed was interrupted by the signal (SIGINT,
// SIGTERM, SIGHUP).
QString feedInterruptedText(int signalNumber);
// What an interrupted feed that could not end through its own error exit
// says: the interruption, and that what it made (package `id`, may be
// empty) stays in START as it is.
QString feedEndedText(int signalNumber, const QString& id, const QString& start);
