/*
 * Builds a fixed-size modal dialog: an icon beside three bold labels in a sunken panel, three
 * plain lines below them, and a centred OK button that accepts. Each time the dialog is shown,
 * showEvent moves it to the centre of the primary screen.
 */
#include "shell/TfrmAboutBox.h"

#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "shell/ShellIcon.h"

namespace {

// Sets an object name so the label can be looked up by name. Bold is applied to the label's own
// font, so its family and size stay.
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, bool bold)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    if (bold) {
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
    }
    return label;
}

}  // namespace

TfrmAboutBox::TfrmAboutBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAboutBox"));
    setWindowTitle(QStringLiteral("O programie"));
    setWindowIcon(tarvinIcon());
    // These flags leave out the minimise and maximise buttons. Together with setFixedSize, the
    // dialog cannot be resized.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(true);
    setFixedSize(298, 218);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    ProgramIcon = new QLabel(panel);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    // A 48-pixel pixmap centred in a 52-pixel box leaves 2 pixels on each side.
    ProgramIcon->setPixmap(tarvinIcon().pixmap(48, 48));
    ProgramIcon->setFixedSize(52, 52);
    ProgramIcon->setAlignment(Qt::AlignCenter);

    ProductName = makeLabel(panel, "ProductName", QStringLiteral("Tarvin"), true);
    lblFirma = makeLabel(panel, "lblFirma", QStringLiteral("Lindar spółka z o. o."), true);
    lblWWW = makeLabel(panel, "lblWWW", QStringLiteral("www.lindar.pl"), true);
    Version = makeLabel(panel, "Version", QStringLiteral("Wersja 1.0.1.15"), false);
    Copyright = makeLabel(panel, "Copyright", QStringLiteral("Wszelkie prawa zastrzeżone"), false);
    Comments = makeLabel(panel, "Comments", QStringLiteral("System przesyłania danych do KVR"), false);
    Comments->setWordWrap(true);

    auto* top = new QGridLayout(panel);
    top->setContentsMargins(8, 8, 8, 8);
    top->setHorizontalSpacing(10);
    top->setVerticalSpacing(4);
    // The icon spans rows 0–2 next to the three bold lines; the lines below span both columns.
    top->addWidget(ProgramIcon, 0, 0, 3, 1, Qt::AlignTop);
    top->addWidget(ProductName, 0, 1);
    top->addWidget(lblFirma, 1, 1);
    top->addWidget(lblWWW, 2, 1);
    top->addWidget(Version, 3, 0, 1, 2);
    top->addWidget(Copyright, 4, 0, 1, 2);
    top->addWidget(Comments, 5, 0, 1, 2);
    top->setColumnStretch(1, 1);
    // The empty row 6 takes the spare height, so the text stays at the top of the panel.
    top->setRowStretch(6, 1);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    OKButton->setFixedSize(75, 25);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    // A stretch on each side centres the button.
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    layout->addWidget(panel, 1);
    layout->addLayout(buttons);
}

void TfrmAboutBox::showEvent(QShowEvent* e)
{
    // Centred on the screen, not on the main window.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // frameGeometry includes the window frame, so the whole window is centred and not just its
        // contents.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    // The base handler runs after the move, so the dialog appears already in place.
    QDialog::showEvent(e);
}
