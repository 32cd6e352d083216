#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class FkPage;
}

// The "Fin-księg" page (tbsFK): the FK settings (gbxFK), the feed of one
// period with its progress (gbxZasilSTK) and the account map on the panel
// that a package run repaints (pnlWyslijFK with gbxGenKont). Its controls
// keep their names (edtFK, cmbOkresFK, pgbFK, btnPrzerwij, lblFK, ...) as
// object names; the window finds them by those names, reads and fills them
// as settings and runs the feed and the account map from them. The form is
// FkPage.ui.
class FkPage : public QWidget {
    Q_OBJECT

public:
    explicit FkPage(QWidget* parent = nullptr);
    ~FkPage() override;

private:
    std::unique_ptr<Ui::FkPage> m_ui;
};
