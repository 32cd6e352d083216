#include "app/TerminalFeedback.h"

#include <unistd.h>

#include "platform/SignalCleanup.h"

namespace {

bool isTerminal(std::FILE* stream)
{
    return stream && ::isatty(::fileno(stream)) == 1;
}

}  // namespace

TerminalFeedback::TerminalFeedback(std::FILE* out, std::FILE* err)
    : m_out(out), m_err(err), m_progress(isTerminal(err) ? Progress::InPlace : Progress::None)
{
}

TerminalFeedback::~TerminalFeedback()
{
    clearProgress();
}

void TerminalFeedback::setProgress(int maximum, int position)
{
    if (m_quiet || m_progress == Progress::None)
        return;
    int percent = 0;
    if (maximum > 0)
        percent = static_cast<int>(qBound(0LL, 100LL * position / maximum, 100LL));
    if (percent == m_lastPercent && m_progressShown)
        return;
    m_lastPercent = percent;
    // The same width every time, so each rewrite covers the one before.
    const QByteArray line = "\r" + QStringLiteral("[%1%]").arg(percent, 3).toLatin1();
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), m_err);
    std::fflush(m_err);
    m_progressShown = true;
}

void TerminalFeedback::transferProgress(const QString& text)
{
    if (m_quiet || m_progress == Progress::None)
        return;
    // One line that fits a narrow terminal, blanked to its end.
    const QByteArray line = "\r" + text.left(78).toLocal8Bit() + "\x1b[K";
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), m_err);
    std::fflush(m_err);
    m_progressShown = true;
    m_lastPercent = -1;
}

void TerminalFeedback::setStatus(const QString& text)
{
    if (m_hasStatus && text == m_lastStatus)
        return;
    m_hasStatus = true;
    m_lastStatus = text;
    if (!text.isEmpty() && !m_quiet)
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

void TerminalFeedback::printInfo(const QString& text)
{
    if (!m_quiet && !text.isEmpty())
        print(m_err, text);
}

void TerminalFeedback::clearProgress()
{
    if (!m_progressShown)
        return;
    // Back to the start of the line and blank it out.
    std::fputs("\r\x1b[K", m_err);
    std::fflush(m_err);
    m_progressShown = false;
    m_lastPercent = -1;
}

void TerminalFeedback::print(std::FILE* stream, const QString& text)
{
    clearProgress();
    QByteArray bytes = text.toLocal8Bit();
    if (!bytes.endsWith('\n'))
        bytes.append('\n');
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}
