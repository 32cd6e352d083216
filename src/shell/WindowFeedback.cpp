#include "shell/WindowFeedback.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include "shell/MessageBox.h"
#include "shell/TfrmFeedSummary.h"

// Holds back the user's input while an outside program runs, except what
// goes to the cancel button; Esc anywhere presses it. Closing the window
// waits for the program too. Painting, timers and the program's own
// signals go on.
class WindowFeedback::InputGuard : public QObject {
public:
    InputGuard(QWidget* owner, QPushButton* button) : m_owner(owner), m_button(button)
    {
        qApp->installEventFilter(this);
    }
    ~InputGuard() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
            case QEvent::Close:
                if (watched == m_owner) {
                    event->ignore();
                    return true;
                }
                return false;
            case QEvent::Shortcut:  // sent to the actions, not to widgets
                return !isForButton(watched);
            default:
                break;
        }
        if (!watched->isWidgetType()) {
            // A press reaching a window would move the focus before its
            // widget is asked; only one meant for the button goes on. The
            // rest is passed on to the widgets and held back there.
            switch (event->type()) {
                case QEvent::MouseButtonPress:
                case QEvent::MouseButtonRelease:
                case QEvent::MouseButtonDblClick:
                case QEvent::Wheel:
                    return !isForButton(widgetUnder(watched, static_cast<QSinglePointEvent*>(event)));
                default:
                    return false;
            }
        }
        switch (event->type()) {
            case QEvent::KeyPress:
                if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && m_button &&
                    m_button->isEnabled()) {
                    m_button->click();
                    return true;
                }
                return !isForButton(watched);
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::InputMethod:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::NonClientAreaMouseButtonPress:
            case QEvent::NonClientAreaMouseButtonRelease:
            case QEvent::NonClientAreaMouseButtonDblClick:
            case QEvent::Wheel:
            case QEvent::ContextMenu:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
            case QEvent::TabletPress:
            case QEvent::DragEnter:
            case QEvent::DragMove:
            case QEvent::Drop:
                return !isForButton(watched);
            default:
                return false;
        }
    }

private:
    // The widget of a top-level window at the event's position, if any.
    static QWidget* widgetUnder(QObject* window, const QSinglePointEvent* event)
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->windowHandle() == window)
                return top->childAt(event->position().toPoint());
        }
        return nullptr;
    }

    bool isForButton(QObject* watched) const
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        return m_button && widget && (widget == m_button || m_button->isAncestorOf(widget));
    }

    QPointer<QWidget> m_owner;
    QPointer<QPushButton> m_button;
};

WindowFeedback::WindowFeedback(QWidget* owner, QProgressBar* progress, QLabel* status, QWidget* panel)
    : m_owner(owner), m_progress(progress), m_status(status), m_panel(panel)
{
}

WindowFeedback::~WindowFeedback() = default;

void WindowFeedback::setProgress(int maximum, int position)
{
    if (!m_progress)
        return;
    // The export reports every record; QProgressBar::setValue repaints at
    // once by itself whenever the bar's look changes, so a repaint of our
    // own is needed only when the range changes.
    const bool rangeChanged = m_progress->maximum() != maximum;
    if (rangeChanged)
        m_progress->setMaximum(maximum);
    m_progress->setValue(position);
    if (rangeChanged && m_progress->isVisible())
        m_progress->repaint();
}

void WindowFeedback::setStatus(const QString& text)
{
    if (!m_status)
        return;
    m_status->setText(text);
    if (m_status->isVisible())
        m_status->repaint();
}

void WindowFeedback::repaint()
{
    if (m_panel && m_panel->isVisible())
        m_panel->repaint();
}

void WindowFeedback::pause(int milliseconds)
{
    if (milliseconds > 0)
        QThread::msleep(static_cast<unsigned long>(milliseconds));
}

void WindowFeedback::message(const QString& text, const QString& title, MessageIcon icon)
{
    messageWithDetails(text, title, icon, QString());
}

void WindowFeedback::messageWithDetails(const QString& text, const QString& title, MessageIcon icon,
                                        const QString& details)
{
    if (m_summary && title == QLatin1String("Sukces.")) {
        if (MessageBox::showWithAction(m_owner, text, title, icon, QStringLiteral("Podsumowanie"), details)) {
            if (m_changes) {
                const ChangesOutcome changes = m_changes();
                TfrmFeedSummary::showSummary(*m_summary, m_owner, &changes);
            } else {
                TfrmFeedSummary::showSummary(*m_summary, m_owner);
            }
        }
        return;
    }
    MessageBox::show(m_owner, text, title, icon, QMessageBox::Ok, QMessageBox::NoButton, details);
}

void WindowFeedback::transferProgress(const QString& text)
{
    setStatus(text);
}

void WindowFeedback::setCancelButton(QPushButton* button)
{
    m_cancelButton = button;
    if (button) {
        button->setEnabled(false);
        QObject::connect(button, &QPushButton::clicked, button, [this] { m_cancelRequested = true; });
    }
}

void WindowFeedback::programStarted(qint64 processId)
{
    (void)processId;
    m_cancelRequested = false;
    if (m_cancelButton)
        m_cancelButton->setEnabled(true);
    m_guard = std::make_unique<InputGuard>(m_owner, m_cancelButton);
    QApplication::setOverrideCursor(Qt::BusyCursor);
}

bool WindowFeedback::cancelRequested()
{
    return m_cancelRequested;
}

void WindowFeedback::programFinished()
{
    if (m_guard)
        QApplication::restoreOverrideCursor();
    m_guard.reset();
    if (m_cancelButton)
        m_cancelButton->setEnabled(false);
    m_cancelRequested = false;
}
