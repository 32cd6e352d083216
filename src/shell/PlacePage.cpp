/*
 * Builds the payroll page from its form, limits both directory fields to storable characters and
 * fills the character-standard list with none chosen.
 */
#include "shell/PlacePage.h"

#include "settings/SettingsTable.h"
#include "shell/SettingsFields.h"
#include "ui_PlacePage.h"

PlacePage::PlacePage(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::PlacePage>())
{
    m_ui->setupUi(this);
    guardSettingsEdit(m_ui->edtPlace);
    guardSettingsEdit(m_ui->edtPlaceArch);
    fillDropDown(m_ui->cmbKodPlace, charStandardItems());
}

PlacePage::~PlacePage() = default;
