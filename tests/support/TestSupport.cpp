#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

void RecordingFeedback::setProgress(int maximum, int position)
{
    progress.push_back({maximum, position});
    events << QStringLiteral("progress %1 %2").arg(maximum).arg(position);
}

void RecordingFeedback::setStatus(const QString& text)
{
    statuses << text;
    events << QStringLiteral("status ") + text;
}

void RecordingFeedback::repaint()
{
    ++repaints;
    events << QStringLiteral("repaint");
}

void RecordingFeedback::pause(int milliseconds)
{
    pauses.push_back(milliseconds);
    events << QStringLiteral("pause %1").arg(milliseconds);
}

void RecordingFeedback::message(const QString& text, const QString& title, MessageIcon icon)
{
    messages.push_back({text, title, icon});
    events << QStringLiteral("message ") + title + QLatin1Char('|') + text;
}

QByteArray readFileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeFileBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

QString fixturePath(const QString& relative)
{
    return QStringLiteral(TARVIN_FIXTURES_DIR "/") + relative;
}
