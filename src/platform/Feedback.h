#pragma once

#include <QString>

enum class MessageIcon { None, Information, Warning, Error };

// How a long operation of the core talks to whoever started it: the window
// (progress bar, status label, message boxes) or the batch mode (terminal).
// Nothing in the core opens a dialog, reads a widget or sleeps on its own.
class Feedback {
public:
    virtual void setProgress(int maximum, int position) = 0;
    virtual void setStatus(const QString& text) = 0;  // lblFK
    virtual void repaint() = 0;                       // pnlWyslijFK
    virtual void pause(int milliseconds) = 0;
    virtual void message(const QString& text, const QString& title, MessageIcon icon) = 0;

    // An outside program (7z, the SFTP client) runs from programStarted to
    // programFinished, or the FK database is read (processId 0). Meanwhile
    // cancelRequested is asked a few times a second; true ends the program
    // or the reading (the window's "Przerwij", Ctrl+C on a terminal). The
    // window keeps painting and takes no other input.
    // A long operation of the core may ask cancelRequested at other times
    // too (between records, while it waits for a read): true means the run
    // is to end through its error exit. In the batch mode it turns true
    // once Ctrl+C, SIGTERM or SIGHUP came during the run.
    virtual void programStarted(qint64 processId) { (void)processId; }

    // A message with details for those who want them (an outside program's
    // own lines): the window keeps them behind "Pokaż szczegóły"; where
    // there is no such place they follow the text.
    virtual void messageWithDetails(const QString& text, const QString& title, MessageIcon icon,
                                    const QString& details)
    {
        message(details.isEmpty() ? text : text + QStringLiteral("\n\nSzczegóły:\n") + details, title, icon);
    }
    // A passing word on a transfer that runs (bytes sent of the total),
    // several times a second: shown in place, never kept.
    virtual void transferProgress(const QString& text) { (void)text; }
    virtual bool cancelRequested() { return false; }
    virtual void programFinished() {}

    virtual ~Feedback() = default;
};

// A Feedback that swallows everything (for callers that need none).
class NullFeedback : public Feedback {
public:
    void setProgress(int, int) override {}
    void setStatus(const QString&) override {}
    void repaint() override {}
    void pause(int) override {}
    void message(const QString&, const QString&, MessageIcon) override {}
};
