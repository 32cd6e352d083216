#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

// The bottom row of a read-only viewer: one "Zamknij" button (objectName
// "btnZamknij") that closes the dialog. The button is given in *button.
inline QDialogButtonBox* closeButtonRow(QDialog* dialog, QPushButton** button)
{
    auto* buttons = new QDialogButtonBox(dialog);
    *button = buttons->addButton(QStringLiteral("Zamknij"), QDialogButtonBox::RejectRole);
    (*button)->setObjectName(QStringLiteral("btnZamknij"));
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}
