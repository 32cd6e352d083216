#pragma once

#include <QWidget>

#include "package/DeliveryStatus.h"

class QLabel;
class QPushButton;

// What the "Start" page's box (gbxStart) shows: the period whose data is due
// this month, the deadline, whether it was sent (and whether a newer package
// for it waits), is waiting in START or has not been made, the archives that
// cannot be read, the days left, and a button that opens the "Fin-księg"
// page with that period chosen. The words say it all; the colour of the
// state only helps. When the budget year of the settings is not the year of
// that period, a warning says so: the statements would carry the wrong year.
class StartPage : public QWidget {
    Q_OBJECT

public:
    explicit StartPage(QWidget* parent = nullptr);

    // budgetYear: the text of the year field (setting ROK).
    void display(const DeliveryStatus& status, const QString& budgetYear);
    const DeliveryStatus& status() const { return m_status; }

    QLabel* lblStartOkres = nullptr;
    QLabel* lblStartTermin = nullptr;
    QLabel* lblStartStan = nullptr;
    QLabel* lblStartDni = nullptr;
    QLabel* lblStartRok = nullptr;  // the warning about the budget year; hidden when it fits
    // The archives of the archive directory that cannot be read; hidden when none.
    QLabel* lblStartUszkodzone = nullptr;
    QPushButton* btnStartFK = nullptr;

Q_SIGNALS:
    // The button: prepare the data of that month on the "Fin-księg" page.
    void feedRequested(int month);

private:
    DeliveryStatus m_status;
};
