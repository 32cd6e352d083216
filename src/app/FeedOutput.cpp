#include "app/FeedOutput.h"

#include <QJsonDocument>
#include <cstdio>

void JsonFeedFeedback::message(const QString& text, const QString& title, MessageIcon icon)
{
    const bool result = title == QLatin1String("Sukces.") || title == QLatin1String("Błąd KVR.");
    if (result || !m_hasResult)
        m_final = text;
    m_hasResult = m_hasResult || result;
    if (title != QLatin1String("Sukces.") || icon == MessageIcon::Error)
        m_terminal.printErr(text);
}

void printFeedSummary(TerminalFeedback& terminal, const FeedSummary& summary)
{
    // A run that ended before any statement was written has nothing to add.
    if (summary.statements.empty() && !summary.leftOut)
        return;
    for (const QString& line : feedSummaryLines(summary))
        terminal.printOut(line);
}

void printFeedJson(const FeedSummary& summary, int period, bool ok, const QString& message)
{
    const QByteArray json =
        QJsonDocument(feedSummaryJson(summary, period, ok, message)).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    std::fflush(stdout);
}
