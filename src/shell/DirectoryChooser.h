#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <vector>

class QWidget;

// The directory chooser of the window's "..." buttons. The user may type a
// directory that does not exist yet; it is offered for creation, parents
// included. Tests replace the dialog itself with a handler.
class DirectoryChooser {
public:
    // The dialog's part: given the start directory, the path the user
    // confirmed, or an empty text when the user cancelled.
    using Handler = std::function<QString(const QString& startDirectory)>;

    // A modal chooser owned by parent, starting in startDirectory. Returns
    // the chosen directory (it exists then), or an empty text on cancel.
    static QString choose(QWidget* parent, const QString& startDirectory);

    // Asks whether to create a missing directory and creates it with its
    // parents. True when the directory exists afterwards.
    static bool offerCreation(QWidget* parent, const QString& path);

    // While a handler is set, no dialog is shown: the handler answers in its
    // place. An empty handler restores the dialog.
    static void setHandler(Handler handler);
};

// For tests: stands in for the dialog during its lifetime, answering with the
// queued paths ("" is a cancel) and remembering where each chooser started.
class DirectoryChooserStub {
public:
    DirectoryChooserStub();
    ~DirectoryChooserStub();
    DirectoryChooserStub(const DirectoryChooserStub&) = delete;
    DirectoryChooserStub& operator=(const DirectoryChooserStub&) = delete;

    std::deque<QString> answers;
    std::vector<QString> startDirectories;
};
