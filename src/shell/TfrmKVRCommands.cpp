// The window's commands and the handlers of its settings fields.
#include <QCheckBox>
#include <QFrame>
#include <QPushButton>

#include "shell/TfrmAboutBox.h"
#include "shell/TfrmKVR.h"

void TfrmKVR::actUstawienieChangeExecute()
{
    if (!handlersActive())
        return;
    btnZatwierdz->setEnabled(true);
}

void TfrmKVR::chbFTPClick()
{
    if (!handlersActive())
        return;
    if (pnlZatwierdz->isVisible()) {
        btnZatwierdz->setEnabled(true);
        setFtpFieldsEnabled(chbFTP->isChecked());
    }
}

void TfrmKVR::HelpAbout1Execute()
{
    if (!m_aboutBox)
        m_aboutBox = new TfrmAboutBox(this);
    m_aboutBox->exec();
}

// Confirming the settings.
void TfrmKVR::actZatwierdzExecute() {}

// The directory chooser of the four "..." buttons.
void TfrmKVR::actKatalogExecute(QObject* sender)
{
    (void)sender;
}

// The feed of one period.
void TfrmKVR::actZasilFKExecute() {}

// The account map.
void TfrmKVR::actFKGenKontExecute() {}
