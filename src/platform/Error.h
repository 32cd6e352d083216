#pragma once

#include <QString>
#include <stdexcept>

// An error raised inside the core, carrying the text the user is shown.
// Caught where the error is reported: the export boundary, the package
// pipeline's error exit, the batch mode's top level.
class TarvinError : public std::runtime_error {
public:
    explicit TarvinError(const QString& text, const QString& details = QString())
        : std::runtime_error(text.toStdString()), m_text(text), m_details(details)
    {
    }
    const QString& text() const { return m_text; }
    // What an outside program said, for those who want to know more.
    const QString& details() const { return m_details; }

private:
    QString m_text;
    QString m_details;
};
