/*
 * Builds the settings page from its generated form, then prepares its controls: each listed line
 * edit passes through guardSettingsEdit, the version field takes the tooltip background, the
 * password fields go to showPasswordsAsHashes and the voivodeship drop-down is filled.
 */
#include "shell/UstawieniaPage.h"

#include <QPalette>

#include "settings/SettingsTable.h"
#include "shell/SettingsFields.h"
#include "ui_UstawieniaPage.h"

UstawieniaPage::UstawieniaPage(QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::UstawieniaPage>())
{
    // Must run first: it creates every m_ui control that the steps below use.
    m_ui->setupUi(this);
    for (QLineEdit* edit : {m_ui->edtUzytkownik, m_ui->edtHaslo1, m_ui->edtHaslo2, m_ui->edtFTP,
                            m_ui->edtSciezkaFTP, m_ui->edtPort, m_ui->edtWersjaKVR, m_ui->edtRok})
        guardSettingsEdit(edit);
    {
        // The version is shown, never typed: it keeps the colour of a hint.
        QPalette p = m_ui->edtWersjaKVR->palette();
        p.setColor(QPalette::Base, p.color(QPalette::ToolTipBase));
        m_ui->edtWersjaKVR->setPalette(p);
    }
    showPasswordsAsHashes(this, {m_ui->edtHaslo1, m_ui->edtHaslo2});
    fillDropDown(m_ui->cmbWoj, voivodeshipItems());
}

UstawieniaPage::~UstawieniaPage() = default;
