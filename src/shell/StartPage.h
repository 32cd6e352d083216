#pragma once

#include <QWidget>
#include <memory>

#include "changes/DeliveredChanges.h"
#include "package/DeliveryStatus.h"

class QPushButton;

namespace Ui {
class StartPage;
}

// The "Start" page (tbsStart). What its box (gbxStart) shows: the period whose data is due
// this month, the deadline, whether it was sent (and whether a newer package
// for it waits), is waiting in START or has not been made, the archives that
// cannot be read, the days left, and the next step: "Wyślij zestaw" when a
// complete package for the period waits (sent as "Wyślij ponownie" sends it,
// with the progress bar and "Przerwij" below the button), "Przygotuj dane
// za <miesiąc rok>" (the "Fin-księg" page with that period chosen) when
// none does, and nothing once the month is delivered. The words say it all;
// the colour of the state only helps. Below, what became of the months of
// the year delivered before: that a check runs, that they have not changed
// since they were sent, or which changed, with "Pokaż zmiany" (the table of
// the changes) and "Przygotuj ponownie dane za <miesiąc>" for each changed
// month (the "Fin-księg" page with that period chosen). When the budget year of the settings is not the year
// of that period, a warning says so: the statements would carry the wrong year. Its controls keep their names
// (lblStartOkres, lblStartStan, btnStartFK,
// ...) as object names. The form is StartPage.ui.
class StartPage : public QWidget {
    Q_OBJECT

public:
    explicit StartPage(QWidget* parent = nullptr);
    ~StartPage() override;

    // budgetYear: the text of the year field (setting ROK); sendingOn: the
    // send flag as the settings stand (a waiting package cannot be sent
    // without it, and the page says so).
    void display(const DeliveryStatus& status, const QString& budgetYear, bool sendingOn);
    const DeliveryStatus& status() const { return m_status; }
    // The package "Wyślij zestaw" sends; empty when none waits.
    QString waitingPackage() const { return m_waitingId; }

    // What changed in the delivered months: checking, the outcome of the
    // last check (null: none yet), or both (a check of new inputs runs).
    void displayChanges(const ChangesOutcome* outcome, bool checking);
    // "Pokaż zmiany": the table of the changes shown last, in a modal window.
    void showChanges();

Q_SIGNALS:
    // "Przygotuj dane za ...": prepare the data of that month on the "Fin-księg" page.
    void feedRequested(int month);
    // "Wyślij zestaw": send the package of that identifier that waits in START.
    void sendRequested(const QString& packageId);

private:
    std::unique_ptr<Ui::StartPage> m_ui;
    DeliveryStatus m_status;
    QString m_waitingId;
    std::optional<ChangesResult> m_changes;  // as shown; empty when none are
    std::vector<QPushButton*> m_againButtons;
};
