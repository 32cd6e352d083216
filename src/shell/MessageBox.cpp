/*
 * Routes every message box through one shared handler. When a handler is set, show, showWithAction
 * and ask build a Shown record and return what it answers, without any dialog. Otherwise they run
 * a modal QMessageBox on the stack. showWithAction and ask turn the answer back into a bool:
 * kActionAnswer or Yes means the extra or first button. MessageBoxRecorder installs a handler when
 * built and clears it when destroyed, so a second recorder replaces the first one's handler.
 */
#include "shell/MessageBox.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QPushButton>

namespace {

// A function-local static, built on first use and shared by every call; an empty std::function
// means real boxes are shown.
MessageBox::Handler& currentHandler()
{
    static MessageBox::Handler handler;
    return handler;
}

// None, and any value the switch does not list, falls through to NoIcon.
QMessageBox::Icon toQt(MessageIcon icon)
{
    switch (icon) {
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

// Details behind a button of our own words: Qt's own button says
// "Show Details..." in English.
void setDetails(QMessageBox& box, const QString& details)
{
    // Without details there is no details toggle to relabel.
    if (details.isEmpty())
        return;
    box.setDetailedText(details);
    // The toggle is looked for among the ActionRole buttons; showWithAction's own extra button has
    // that role too and is skipped by its object name.
    for (QAbstractButton* button : box.buttons()) {
        if (box.buttonRole(button) != QMessageBox::ActionRole || button->objectName() == QLatin1String("btnPodsumowanie"))
            continue;
        button->setObjectName(QStringLiteral("btnSzczegoly"));
        const auto label = [button] {
            // The connection is queued, so this runs after Qt has set its own "Hide…" or "Show…"
            // text, and the Polish label follows the real state.
            const bool shown = button->text().startsWith(QLatin1String("Hide"));
            button->setText(shown ? QStringLiteral("Ukryj szczegóły") : QStringLiteral("Pokaż szczegóły"));
        };
        // Qt sets its own text on every click; ours follows it.
        QObject::connect(button, &QAbstractButton::clicked, button, label, Qt::QueuedConnection);
        button->setText(QStringLiteral("Pokaż szczegóły"));
        // Qt sized it for its own, shorter words.
        const QFontMetrics metrics(button->font());
        button->setMinimumWidth(metrics.horizontalAdvance(QStringLiteral("Pokaż szczegóły")) + 24);
    }
}

}  // namespace

QMessageBox::StandardButton MessageBox::show(QWidget* parent, const QString& text, const QString& title,
                                             MessageIcon icon, QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton, const QString& details)
{
    // A test handler answers instead of a box; defaultButton is not passed to it, and the action
    // is empty because this box has none.
    if (currentHandler())
        return currentHandler()(Shown{text, title, icon, buttons, QString(), details});

    QMessageBox box(toQt(icon), title, text, buttons, parent);
    setDetails(box, details);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    // exec returns the StandardButton value of the button that closed the box, cast back here.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

bool MessageBox::showWithAction(QWidget* parent, const QString& text, const QString& title, MessageIcon icon,
                                const QString& action, const QString& details)
{
    // Only kActionAnswer (Apply) counts as pressing the extra button; any other answer, Ok
    // included, counts as OK.
    if (currentHandler())
        return currentHandler()(Shown{text, title, icon, QMessageBox::Ok, action, details}) == kActionAnswer;

    QMessageBox box(toQt(icon), title, text, QMessageBox::Ok, parent);
    QPushButton* extra = box.addButton(action, QMessageBox::ActionRole);
    // The object name marks this button so setDetails keeps its action text instead of relabelling
    // it.
    extra->setObjectName(QStringLiteral("btnPodsumowanie"));
    setDetails(box, details);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    // clickedButton is used because an added ActionRole button has no standard value for exec to
    // return.
    return box.clickedButton() == extra;
}

bool MessageBox::ask(QWidget* parent, const QString& text, const QString& title, MessageIcon icon,
                     const QString& yes, const QString& no)
{
    if (currentHandler()) {
        // The handler gets the yes text as the action; the no text is not passed.
        const Shown shown{text, title, icon, QMessageBox::Yes | QMessageBox::No, yes, QString()};
        return currentHandler()(shown) == QMessageBox::Yes;
    }

    QMessageBox box(toQt(icon), title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.button(QMessageBox::Yes)->setText(yes);
    box.button(QMessageBox::No)->setText(no);
    // No is both the default and the escape button, so neither Enter nor Escape confirms.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void MessageBox::setHandler(Handler handler)
{
    currentHandler() = std::move(handler);
}

MessageBoxRecorder::MessageBoxRecorder(QMessageBox::StandardButton defaultAnswer)
    : defaultAnswer(defaultAnswer)
{
    // Each box is recorded first, then answered from the front of answers, then by defaultAnswer;
    // e.g. answers {No} with defaultAnswer Ok gives No, then Ok, Ok.
    MessageBox::setHandler([this](const MessageBox::Shown& box) {
        shown.push_back(box);
        if (answers.empty())
            return this->defaultAnswer;
        const QMessageBox::StandardButton answer = answers.front();
        answers.pop_front();
        return answer;
    });
}

MessageBoxRecorder::~MessageBoxRecorder()
{
    // Clears whatever handler is installed, even one set after this recorder.
    MessageBox::setHandler({});
}
