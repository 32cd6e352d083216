#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class PlacePage;
}

// The "Płace" page (tbsPlace): the payroll data and archive directories and
// the payroll's character standard. Its controls keep their names
// (edtPlace, btnPlace, edtPlaceArch, btnPlaceArch, cmbKodPlace) as object
// names; the window finds them by those names and reads and fills them as
// settings. The form is PlacePage.ui.
class PlacePage : public QWidget {
    Q_OBJECT

public:
    explicit PlacePage(QWidget* parent = nullptr);
    ~PlacePage() override;

private:
    std::unique_ptr<Ui::PlacePage> m_ui;
};
