#pragma once

#include <QMessageBox>
#include <QString>
#include <deque>
#include <functional>
#include <vector>

#include "platform/Feedback.h"

class QWidget;

// Every message box of the window goes through here, so that tests can
// answer and record boxes instead of blocking on them.
class MessageBox {
public:
    struct Shown {
        QString text;
        QString title;
        MessageIcon icon;
        QMessageBox::StandardButtons buttons;
        QString action;   // the text of an extra button; empty when there is none
        QString details;  // behind "Pokaż szczegóły"; empty when there are none
    };
    using Handler = std::function<QMessageBox::StandardButton(const Shown&)>;

    // A modal box owned by parent; returns the button that closed it.
    static QMessageBox::StandardButton show(
        QWidget* parent, const QString& text, const QString& title, MessageIcon icon,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton, const QString& details = QString());

    // A modal box with an OK button and one more button labelled `action`;
    // true when that button closed it. A handler presses it by answering
    // kActionAnswer.
    static bool showWithAction(QWidget* parent, const QString& text, const QString& title, MessageIcon icon,
                               const QString& action, const QString& details = QString());
    static constexpr QMessageBox::StandardButton kActionAnswer = QMessageBox::Apply;

    // A question with two buttons of our own words ("Usuń", "Anuluj"), the
    // second the default; true when the first closed it. A handler gets
    // Yes | No as the buttons and `yes` as the action, and agrees by
    // answering QMessageBox::Yes.
    static bool ask(QWidget* parent, const QString& text, const QString& title, MessageIcon icon,
                    const QString& yes, const QString& no);

    // While a handler is set, boxes are not shown: the handler gets each one
    // and its return value is the answer. An empty handler restores real boxes.
    static void setHandler(Handler handler);
};

// For tests: records every box shown during its lifetime and answers them,
// first from the queued answers, then with defaultAnswer.
class MessageBoxRecorder {
public:
    explicit MessageBoxRecorder(QMessageBox::StandardButton defaultAnswer = QMessageBox::Ok);
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    std::vector<MessageBox::Shown> shown;
    std::deque<QMessageBox::StandardButton> answers;
    QMessageBox::StandardButton defaultAnswer;
};
