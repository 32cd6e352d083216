#pragma once

#include <QPointer>

#include "export/FeedSummary.h"
#include "platform/Feedback.h"

class QLabel;
class QProgressBar;
class QWidget;

// Feedback of a long operation started from the window: its progress bar,
// status label and panel, painted at once (the operation runs on the
// window's thread and no events are handled meanwhile), and message boxes
// through MessageBox.
class WindowFeedback : public Feedback {
public:
    WindowFeedback(QWidget* owner, QProgressBar* progress, QLabel* status, QWidget* panel);

    void setProgress(int maximum, int position) override;
    void setStatus(const QString& text) override;
    void repaint() override;
    // Sleeps without handling events; the window takes no input meanwhile.
    void pause(int milliseconds) override;
    void message(const QString& text, const QString& title, MessageIcon icon) override;

    // While set, a success message ("Sukces.") also offers "Podsumowanie",
    // which opens the summary of the feed once the message is closed.
    void setSummary(const FeedSummary* summary) { m_summary = summary; }

private:
    const FeedSummary* m_summary = nullptr;
    QPointer<QWidget> m_owner;
    QPointer<QProgressBar> m_progress;
    QPointer<QLabel> m_status;
    QPointer<QWidget> m_panel;
};
