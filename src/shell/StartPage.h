#pragma once

#include <QWidget>
#include <memory>

#include "package/DeliveryStatus.h"

namespace Ui {
class StartPage;
}

// The "Start" page (tbsStart). What its box (gbxStart) shows: the period whose data is due
// this month, the deadline, whether it was sent (and whether a newer package
// for it waits), is waiting in START or has not been made, the archives that
// cannot be read, the days left, and a button that opens the "Fin-księg"
// page with that period chosen. The words say it all; the colour of the
// state only helps. When the budget year of the settings is not the year of
// that period, a warning says so: the statements would carry the wrong year.
// Its controls keep their names (lblStartOkres, lblStartStan, btnStartFK,
// ...) as object names. The form is StartPage.ui.
class StartPage : public QWidget {
    Q_OBJECT

public:
    explicit StartPage(QWidget* parent = nullptr);
    ~StartPage() override;

    // budgetYear: the text of the year field (setting ROK).
    void display(const DeliveryStatus& status, const QString& budgetYear);
    const DeliveryStatus& status() const { return m_status; }

Q_SIGNALS:
    // The button: prepare the data of that month on the "Fin-księg" page.
    void feedRequested(int month);

private:
    std::unique_ptr<Ui::StartPage> m_ui;
    DeliveryStatus m_status;
};
