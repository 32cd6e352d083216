#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

#include "package/PackageList.h"

// This month's delivery: the period due is the previous calendar month, and
// its data must be sent by day FK_DZIEN of the current month (the month's
// last day when it has fewer days). Delivered means the FK archive directory
// holds a sent package with the balances statement of that month.

enum class DeliveryState {
    Sent,     // "wysłany"
    Waiting,  // "zestaw oczekuje na wysyłkę": a complete package for it waits in START
    NotMade,  // "nie wygenerowany"
};

struct DeliveryStatus {
    int year = 0;  // the period due
    int month = 0;
    QDate deadline;
    DeliveryState state = DeliveryState::NotMade;
    QString packageId;    // the package sent, or the one waiting; empty for NotMade
    QDateTime made;       // when that package was made (read from its identifier)
    qint64 daysLeft = 0;  // to the deadline; 0 on the day itself, negative once it has passed

    bool delivered() const { return state == DeliveryState::Sent; }
    bool deadlinePassed() const { return !delivered() && daysLeft < 0; }
    // Worth a reminder: not delivered, and the deadline at most three days away or passed.
    bool reminderDue() const { return !delivered() && daysLeft <= 3; }
};

// Exit status of `tarvin status`: 0 delivered, 1 not yet delivered with the
// deadline still ahead (or today), 3 the deadline has passed.
enum DeliveryExitCode { kDeliveryDone = 0, kDeliveryPending = 1, kDeliveryLate = 3 };
int deliveryExitCode(const DeliveryStatus& status);

// The day of the month setting as a day, or nothing when it is no day (1 to 31).
std::optional<int> deliveryDay(const QString& setting);

// The state on `today` with the deadline on `dueDay` (1 to 31), from the
// packages of START and the archive directory (listPackages).
DeliveryStatus deliveryStatus(const QDate& today, int dueDay, const std::vector<PackageRow>& packages);
// The same from what START and the archive directory (setting FK_ARCH) hold
// now. Only the names of the statements in each archive are read: nothing is
// unpacked or digested, so that years of packages do not slow a start.
DeliveryStatus deliveryStatus(const QDate& today, int dueDay, const QString& startDir,
                              const QString& archiveSetting);

// Why the data of the period due would carry another year than its own:
// the budget year setting (ROK, its text) is not the period's year. Empty
// when it is.
QString budgetYearWarning(const DeliveryStatus& status, const QString& budgetYear);

// The words for people.
QString deliveryPeriodText(const DeliveryStatus& status);  // "listopad 2026"
QString deliveryStateText(const DeliveryStatus& status);   // "wysłany", "zestaw oczekuje na wysyłkę", ...
// "wysłany: zestaw ID z 2026-12-10 09:05:07", the waiting one likewise, or "nie wygenerowany".
QString deliveryStateDetail(const DeliveryStatus& status);
// "pozostały 3 dni", "termin upływa dzisiaj", "termin minął 2 dni temu";
// empty once delivered.
QString deliveryDaysText(const DeliveryStatus& status);
// Everything in one line, for the batch mode and the notification area.
QString deliveryStatusLine(const DeliveryStatus& status);
