#pragma once

#include <QString>
#include <stdexcept>

// An error raised inside the core, carrying the text the user is shown.
// Caught where the error is reported: the export boundary, the package
// pipeline's error exit, the batch mode's top level.
class TarvinError : public std::runtime_error {
public:
    explicit TarvinError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString& text() const { return m_text; }

private:
    QString m_text;
};
