#include "shell/WindowFeedback.h"

#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <QWidget>

#include "shell/MessageBox.h"
#include "shell/TfrmFeedSummary.h"

WindowFeedback::WindowFeedback(QWidget* owner, QProgressBar* progress, QLabel* status, QWidget* panel)
    : m_owner(owner), m_progress(progress), m_status(status), m_panel(panel)
{
}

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
    if (m_summary && title == QLatin1String("Sukces.")) {
        if (MessageBox::showWithAction(m_owner, text, title, icon, QStringLiteral("Podsumowanie")))
            TfrmFeedSummary::showSummary(*m_summary, m_owner);
        return;
    }
    MessageBox::show(m_owner, text, title, icon);
}
