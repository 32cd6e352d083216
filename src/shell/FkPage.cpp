#include "shell/FkPage.h"

#include "settings/SettingsTable.h"
#include "shell/SettingsFields.h"
#include "ui_FkPage.h"

FkPage::FkPage(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::FkPage>())
{
    m_ui->setupUi(this);
    for (QLineEdit* edit :
         {m_ui->edtUzytkownikFK, m_ui->edtHasloFK, m_ui->edtFK, m_ui->edtArchFK, m_ui->edtGenWyd,
          m_ui->edtGenDoch, m_ui->edtGenPlan, m_ui->edtGenZan, m_ui->edtGenOper, m_ui->edtGenCzesc})
        guardSettingsEdit(edit);
    showPasswordsAsHashes(this, {m_ui->edtHasloFK});
    // The forms know point sizes only; these two are a size in pixels.
    m_ui->edtDzienFK->setFont(arial(12));
    m_ui->gbxGenKont->setFont(arial(12));
    // The status line's messages may be longer than the page is wide: they
    // must not widen the page (in a small window the page scrolls, and a
    // wider page would push "Przerwij" out of sight).
    m_ui->lblFK->setSizePolicy(QSizePolicy::Ignored, m_ui->lblFK->sizePolicy().verticalPolicy());
    fillDropDown(m_ui->cmbKodFK, charStandardItems());
    fillDropDown(m_ui->cmbOkresFK, periodItems());
}

FkPage::~FkPage() = default;
