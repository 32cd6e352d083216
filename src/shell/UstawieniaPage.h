#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class UstawieniaPage;
}

// The "Ustawienia" page (tbsUstawienia): the sending options (chbFTP and
// the SFTP fields), the KVR interface version, the budget year, the
// voivodeship and the unit's number. Its controls keep their names
// (chbFTP, edtUzytkownik, edtHaslo1, ...) as object names; the window finds
// them by those names and reads and fills them as settings. The form is
// UstawieniaPage.ui.
class UstawieniaPage : public QWidget {
    Q_OBJECT

public:
    explicit UstawieniaPage(QWidget* parent = nullptr);
    ~UstawieniaPage() override;

private:
    std::unique_ptr<Ui::UstawieniaPage> m_ui;
};
