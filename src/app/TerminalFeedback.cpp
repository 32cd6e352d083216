#include "app/TerminalFeedback.h"

#include "platform/SignalCleanup.h"

void TerminalFeedback::setProgress(int maximum, int position)
{
    int percent = 0;
    if (maximum > 0)
        percent = static_cast<int>(qBound(0LL, 100LL * position / maximum, 100LL));
    if (percent == m_lastPercent)
        return;
    m_lastPercent = percent;
    print(m_err, QStringLiteral("[%1%]").arg(percent, 3));
}

void TerminalFeedback::setStatus(const QString& text)
{
    if (m_hasStatus && text == m_lastStatus)
        return;
    m_hasStatus = true;
    m_lastStatus = text;
    if (!text.isEmpty())
        print(m_err, text);
}

void TerminalFeedback::pause(int milliseconds)
{
    // The window pauses between stages so that a person can read each
    // status text; on a terminal every text stays on its own line, so a
    // scripted run does not wait.
    (void)milliseconds;
}

void TerminalFeedback::message(const QString& text, const QString& title, MessageIcon icon)
{
    const bool success = icon != MessageIcon::Error && title == QLatin1String("Sukces.");
    print(success ? m_out : m_err, text);
}

bool TerminalFeedback::cancelRequested()
{
    return interruptRequested();
}

void TerminalFeedback::printOut(const QString& text)
{
    print(m_out, text);
}

void TerminalFeedback::printErr(const QString& text)
{
    print(m_err, text);
}

void TerminalFeedback::print(std::FILE* stream, const QString& text)
{
    QByteArray bytes = text.toLocal8Bit();
    if (!bytes.endsWith('\n'))
        bytes.append('\n');
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}
