#pragma once

#include <QPointer>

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

private:
    QPointer<QWidget> m_owner;
    QPointer<QProgressBar> m_progress;
    QPointer<QLabel> m_status;
    QPointer<QWidget> m_panel;
};
