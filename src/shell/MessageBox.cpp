#include "shell/MessageBox.h"

#include <QPushButton>

namespace {

MessageBox::Handler& currentHandler()
{
    static MessageBox::Handler handler;
    return handler;
}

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

}  // namespace

QMessageBox::StandardButton MessageBox::show(QWidget* parent, const QString& text, const QString& title,
                                             MessageIcon icon, QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton)
{
    if (currentHandler())
        return currentHandler()(Shown{text, title, icon, buttons, QString()});

    QMessageBox box(toQt(icon), title, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

bool MessageBox::showWithAction(QWidget* parent, const QString& text, const QString& title, MessageIcon icon,
                                const QString& action)
{
    if (currentHandler())
        return currentHandler()(Shown{text, title, icon, QMessageBox::Ok, action}) == kActionAnswer;

    QMessageBox box(toQt(icon), title, text, QMessageBox::Ok, parent);
    QPushButton* extra = box.addButton(action, QMessageBox::ActionRole);
    extra->setObjectName(QStringLiteral("btnPodsumowanie"));
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    return box.clickedButton() == extra;
}

void MessageBox::setHandler(Handler handler)
{
    currentHandler() = std::move(handler);
}

MessageBoxRecorder::MessageBoxRecorder(QMessageBox::StandardButton defaultAnswer)
    : defaultAnswer(defaultAnswer)
{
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
    MessageBox::setHandler({});
}
