#pragma once

// What the client tells the person: one line on standard output or standard
// error, in UTF-8, written out at once so that the lines keep their order
// when both go to one place.

#include <QByteArray>
#include <QString>
#include <cstdio>

namespace winscp {

inline void printOut(const QString& text)
{
    const QByteArray bytes = (text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

inline void printErr(const QString& text)
{
    const QByteArray bytes = (text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

}  // namespace winscp
