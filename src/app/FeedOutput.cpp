/*
 * Turns the outcome of a batch feed into terminal output. JsonFeedFeedback keeps every message for
 * the JSON object and prints to standard error only what is not a closing success.
 * printFeedSummary and printFeedJson write the result to standard output, as text lines or as one
 * compact JSON line. changesSinceDeliveryJson adds the comparison with already delivered months.
 * feedEndedText builds the last words of a run that a signal ended.
 */
#include "app/FeedOutput.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <csignal>
#include <cstdio>

#include "changes/DeliveredChanges.h"

void JsonFeedFeedback::message(const QString& text, const QString& title, MessageIcon icon)
{
    // Every message is kept, success included, so finalMessage can carry it in the JSON object.
    m_messages << text;
    // Standard output is left to the JSON object, so a success message is never printed here; any
    // other message, or any message with the error icon, goes to standard error.
    if (title != QLatin1String("Sukces.") || icon == MessageIcon::Error)
        m_terminal.printErr(text);
}

void printFeedSummary(TerminalFeedback& terminal, const FeedSummary& summary)
{
    // A run that ended before any statement was written has nothing to add.
    if (summary.statements.empty() && !summary.leftOut)
        return;
    // Each line goes through printOut, so a progress line on standard error is cleared first.
    for (const QString& line : feedSummaryLines(summary))
        terminal.printOut(line);
}

QByteArray feedJsonBytes(const FeedSummary& summary, int period, bool ok, const QString& message,
                         const QJsonObject& changes)
{
    // The changes object is added only when it has content, so a plain feed's JSON has no
    // "changesSinceDelivery" key.
    QJsonObject object = feedSummaryJson(summary, period, ok, message);
    if (!changes.isEmpty())
        object.insert(QStringLiteral("changesSinceDelivery"), changes);
    // A compact document on one line with a line feed after it, so a reader can take the whole
    // result as a single line.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

void printFeedJson(const FeedSummary& summary, int period, bool ok, const QString& message,
                   const QJsonObject& changes)
{
    const QByteArray json = feedJsonBytes(summary, period, ok, message, changes);
    // The size is taken from the QByteArray, so every byte is written, the final line feed
    // included.
    std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    // Flushed at once so a reader of the pipe gets the object without waiting for the buffer to
    // fill or the program to end.
    std::fflush(stdout);
}

QJsonObject changesSinceDeliveryJson(const PackageRequest& request, Feedback& feedback, FkDatabase* database)
{
    ChangesRequest changes;
    changes.exportSettings = request.exportSettings;
    changes.archiveDir = request.archiveDir;
    changes.beforePeriod = request.period;
    // Any failure of the comparison comes back as outcome.error and is never thrown here, so the
    // feed's own result stays as it is.
    const ChangesOutcome outcome = findChangesOutcome(changes, feedback, database);
    if (outcome.result)
        return changesJson(*outcome.result);
    // On failure the object has empty "delivered" and "changes" arrays and the reason under
    // "problem". It has no "year" key.
    return QJsonObject{{QStringLiteral("delivered"), QJsonArray()},
                       {QStringLiteral("changes"), QJsonArray()},
                       {QStringLiteral("problem"), outcome.error}};
}

QString feedInterruptedText(int signalNumber)
{
    if (signalNumber == SIGTERM)
        return QStringLiteral("Zasilenie przerwano sygnałem SIGTERM (polecenie zakończenia programu).");
    if (signalNumber == SIGHUP)
        return QStringLiteral("Zasilenie przerwano sygnałem SIGHUP (zamknięto terminal lub sesję).");
    // Any signal number other than SIGTERM and SIGHUP, SIGINT included, gets the Ctrl+C sentence.
    return QStringLiteral("Zasilenie przerwano klawiszami Ctrl+C (sygnał SIGINT).");
}

QString feedEndedText(int signalNumber, const QString& id, const QString& start)
{
    // An empty id leaves the package out of the sentence. A known id is named in it.
    const QString made = id.isEmpty() ? QStringLiteral("To, co już powstało,")
                                      : QStringLiteral("To, co już powstało z zestawu %1,").arg(id);
    return feedInterruptedText(signalNumber) +
           QStringLiteral(
               " Przerwana czynność nie zakończyła się na czas, więc program zakończono od razu. ") +
           made + QStringLiteral(" pozostało bez zmian w katalogu ") + QDir::toNativeSeparators(start) +
           QLatin1Char('.');
}
