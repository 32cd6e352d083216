#pragma once

#include <QPointer>
#include <functional>
#include <memory>

#include "changes/DeliveredChanges.h"
#include "platform/Feedback.h"
#include "statement/FeedSummary.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

// Feedback of a long operation started from the window: its progress bar,
// status label and panel, painted at once (the operation runs on the
// window's thread), and message boxes through MessageBox. While an outside
// program runs the window keeps painting, the "Przerwij" button (or Esc)
// can end the program, and every other input is held back. The same holds
// while the Windows edition's FK database is read (programStarted(0)):
// "Przerwij" ends the reading.
class WindowFeedback : public Feedback {
public:
    WindowFeedback(QWidget* owner, QProgressBar* progress, QLabel* status, QWidget* panel);
    ~WindowFeedback() override;

    void setProgress(int maximum, int position) override;
    void setStatus(const QString& text) override;
    void repaint() override;
    // Sleeps without handling events; the window takes no input meanwhile.
    void pause(int milliseconds) override;
    void message(const QString& text, const QString& title, MessageIcon icon) override;
    void messageWithDetails(const QString& text, const QString& title, MessageIcon icon,
                            const QString& details) override;
    // Shown in the status label while the transfer runs.
    void transferProgress(const QString& text) override;

    // While set, a success message ("Sukces.") also offers "Podsumowanie",
    // which opens the summary of the feed once the message is closed.
    void setSummary(const FeedSummary* summary) { m_summary = summary; }
    // While set, that summary also tells what changed in the months
    // delivered before: asked for when "Podsumowanie" is pressed.
    void setChanges(std::function<ChangesOutcome()> changes) { m_changes = std::move(changes); }

    // The button that ends a running outside program; enabled only while one runs.
    void setCancelButton(QPushButton* button);
    void programStarted(qint64 processId) override;
    bool cancelRequested() override;
    void programFinished() override;

private:
    class InputGuard;

    const FeedSummary* m_summary = nullptr;
    std::function<ChangesOutcome()> m_changes;
    QPointer<QWidget> m_owner;
    QPointer<QProgressBar> m_progress;
    QPointer<QLabel> m_status;
    QPointer<QWidget> m_panel;
    QPointer<QPushButton> m_cancelButton;
    std::unique_ptr<InputGuard> m_guard;
    bool m_cancelRequested = false;
};
