#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "package/PackageList.h"

// This month's delivery: the period due is the previous calendar month, and
// its data must be sent by day FK_DZIEN of the current month (the month's
// last day when it has fewer days). Delivered means the FK archive directory
// holds a sent package with the balances statement of that month.

enum class DeliveryState {
    Sent,     // "wysłany" (a newer package for it may wait: see newerWaitingId)
    Waiting,  // "zestaw oczekuje na wysyłkę": a complete package for it waits in START
    NotMade,  // "nie wygenerowany"
    Unknown,  // nothing readable for it, but an archive in the archive directory cannot be read
};

// An archive in the archive directory that cannot be read: it may be the
// month's sent package, so it is never passed over in silence.
struct DamagedArchive {
    QString id;
    QString zipPath;  // absolute
    QString problem;  // why it cannot be read
};

struct DeliveryStatus {
    int year = 0;  // the period due
    int month = 0;
    QDate deadline;
    DeliveryState state = DeliveryState::NotMade;
    QString packageId;    // the package sent, or the one waiting; empty for NotMade and Unknown
    QDateTime made;       // when that package was made (read from its identifier)
    qint64 daysLeft = 0;  // to the deadline; 0 on the day itself, negative once it has passed
    // Sent, and a complete package for the same period made later waits in
    // START (a corrected month not delivered yet): its identifier and time.
    QString newerWaitingId;
    QDateTime newerWaitingMade;
    std::vector<DamagedArchive> damaged;  // newest first

    // The newest package for the period was delivered.
    bool delivered() const { return state == DeliveryState::Sent && newerWaitingId.isEmpty(); }
    bool deadlinePassed() const { return !delivered() && daysLeft < 0; }
    // Worth a reminder: not delivered, and the deadline at most three days away or passed.
    bool reminderDue() const { return !delivered() && daysLeft <= 3; }
};

// Exit status of `tarvin status`: 0 delivered, 1 not yet delivered (or a
// newer package for the period waits, or the state cannot be told) with the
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
// "wysłany: zestaw ID z 2026-12-10 09:05:07", with "; nowszy zestaw za ten
// okres z 2026-12-11 08:00:00 oczekuje na wysyłkę" when one waits; the
// waiting one likewise; "nie wygenerowany"; or, when only a damaged archive
// could tell, that the state cannot be told.
QString deliveryStateDetail(const DeliveryStatus& status);
// One line per damaged archive ("Nie można odczytać archiwum ... : ...");
// empty when there is none.
QStringList deliveryDamagedLines(const DeliveryStatus& status);
// "pozostały 3 dni", "termin upływa dzisiaj", "termin minął 2 dni temu";
// empty once delivered.
QString deliveryDaysText(const DeliveryStatus& status);
// Everything in one line, for the batch mode and the notification area.
QString deliveryStatusLine(const DeliveryStatus& status);
