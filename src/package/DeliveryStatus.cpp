/*
 * Works out whether last month's feed was delivered, and turns that status into Polish text and an
 * exit code. The list overload of deliveryStatus picks the newest sent and the newest waiting
 * package that hold last month's balances and collects every damaged archive. The other overload
 * first lists START and the archive directory by names only. The text functions build on each
 * other: deliveryStatusLine joins the period, the month, the deadline, deliveryStateDetail and
 * deliveryDaysText.
 */
#include "package/DeliveryStatus.h"

#include <QDir>
#include <QStringList>

#include "settings/SettingsTable.h"

namespace {

// The deadline is always written as yyyy-MM-dd, for example 2026-03-10.
QString dateText(const QDate& date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// Polish counts of days: 1 dzień, 2-4 dni (but 12-14 dni), 5 dni.
QString daysText(qint64 days)
{
    // Every count other than 1 uses the same plural form. Only the verb in remainingText varies
    // further.
    if (days == 1)
        return QStringLiteral("1 dzień");
    return QStringLiteral("%1 dni").arg(days);
}

// "pozostał 1 dzień", "pozostały 3 dni", "pozostało 5 dni".
QString remainingText(qint64 days)
{
    // The middle form is used when the last digit is 2 to 4, except for 12 to 14. For example, 22
    // gives last 2 and lastTwo 22, so "pozostały". 12 gives lastTwo 12, so "pozostało". 5 gives
    // "pozostało".
    const qint64 lastTwo = days % 100;
    const qint64 last = days % 10;
    QString verb;
    if (days == 1)
        verb = QStringLiteral("pozostał");
    else if (last >= 2 && last <= 4 && !(lastTwo >= 12 && lastTwo <= 14))
        verb = QStringLiteral("pozostały");
    else
        verb = QStringLiteral("pozostało");
    return verb + QLatin1Char(' ') + daysText(days);
}

}  // namespace

// A Sent package with a newer one waiting is not delivered, so it gives pending, or late once the
// deadline has passed.
int deliveryExitCode(const DeliveryStatus& status)
{
    if (status.delivered())
        return kDeliveryDone;
    return status.deadlinePassed() ? kDeliveryLate : kDeliveryPending;
}

// Surrounding spaces are ignored, so " 7 " gives 7. "0", "32" and any non-number give nothing.
std::optional<int> deliveryDay(const QString& setting)
{
    bool ok = false;
    const int day = setting.trimmed().toInt(&ok, 10);
    if (!ok || day < 1 || day > 31)
        return std::nullopt;
    return day;
}

DeliveryStatus deliveryStatus(const QDate& today, int dueDay, const std::vector<PackageRow>& packages)
{
    DeliveryStatus status;
    // addMonths(-1) crosses years: on 2026-01-15 the period due is December 2025.
    const QDate previous = today.addMonths(-1);
    status.year = previous.year();
    status.month = previous.month();
    // The due day is clamped to the current month. For example, dueDay 31 on 2026-02-10 gives
    // 2026-02-28, and daysLeft is 18.
    status.deadline = QDate(today.year(), today.month(), qBound(1, dueDay, today.daysInMonth()));
    status.daysLeft = today.daysTo(status.deadline);

    // The list is newest first: the newest package of each kind counts.
    const PackageRow* sent = nullptr;
    const PackageRow* waiting = nullptr;
    // The first row of each state found is kept, which relies on the list being newest first.
    // Damaged archives are collected before the period filter, so damaged archives of any period
    // are listed.
    for (const PackageRow& row : packages) {
        if (row.location == PackageLocation::Archive && row.hasZip && !row.problem.isEmpty())
            status.damaged.push_back({row.id, row.zipPath(), row.problem});
        if (!row.hasBalancesFor(status.year, status.month))
            continue;
        if (row.state == PackageState::Sent && !sent)
            sent = &row;
        else if (row.state == PackageState::Waiting && !waiting)
            waiting = &row;
    }
    // Sent takes precedence over Waiting, and Waiting over Unknown. With none of them, the state
    // stays NotMade.
    if (sent) {
        status.state = DeliveryState::Sent;
        status.packageId = sent->id;
        status.made = sent->made;
        // A package made after the one delivered is the newer truth of the
        // month, and it has not been delivered.
        if (waiting && waiting->made > sent->made) {
            status.newerWaitingId = waiting->id;
            status.newerWaitingMade = waiting->made;
        }
    } else if (waiting) {
        status.state = DeliveryState::Waiting;
        status.packageId = waiting->id;
        status.made = waiting->made;
    } else if (!status.damaged.empty()) {
        // An archive that cannot be read may be the month's sent package.
        status.state = DeliveryState::Unknown;
    }
    return status;
}

DeliveryStatus deliveryStatus(const QDate& today, int dueDay, const QString& startDir,
                              const QString& archiveSetting)
{
    return deliveryStatus(today, dueDay, listPackages(startDir, archiveSetting, PackageDetail::Names));
}

// The year setting must be a number equal to the period's year. An empty setting and a different
// year each get their own sentence, both followed by the same advice.
QString budgetYearWarning(const DeliveryStatus& status, const QString& budgetYear)
{
    bool number = false;
    if (budgetYear.toInt(&number) == status.year && number)
        return {};
    const QString advice =
        QStringLiteral(" Przed przygotowaniem danych popraw pole „Rok” na stronie Ustawienia.");
    if (budgetYear.isEmpty())
        return QStringLiteral("Uwaga: w ustawieniach nie podano roku, a dane są za %1.")
                   .arg(deliveryPeriodText(status)) +
               advice;
    return QStringLiteral("Uwaga: w ustawieniach jest rok %1, a dane są za %2: zestawienia dostałyby rok %1.")
               .arg(budgetYear, deliveryPeriodText(status)) +
           advice;
}

QString deliveryPeriodText(const DeliveryStatus& status)
{
    // The feed's own month names ("Listopad"), as a sentence has them.
    const QStringList& months = periodItems();
    // The month number is used as the index into periodItems. If it falls outside the list, only
    // the year is shown.
    if (status.month < 1 || status.month >= months.size())
        return QString::number(status.year);
    return months.at(status.month).toLower() + QLatin1Char(' ') + QString::number(status.year);
}

QString deliveryStateText(const DeliveryStatus& status)
{
    // NotMade breaks out of the switch, as does any value outside the enum, and both fall through
    // to the final text.
    switch (status.state) {
        case DeliveryState::Sent:
            return QStringLiteral("wysłany");
        case DeliveryState::Waiting:
            return QStringLiteral("zestaw oczekuje na wysyłkę");
        case DeliveryState::Unknown:
            return QStringLiteral("nie można ustalić");
        case DeliveryState::NotMade:
            break;
    }
    return QStringLiteral("nie wygenerowany");
}

QString deliveryStateDetail(const DeliveryStatus& status)
{
    const QString timeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    if (status.state == DeliveryState::NotMade)
        return deliveryStateText(status);
    if (status.state == DeliveryState::Unknown) {
        // Each damaged archive is named as ID.zip. One archive takes the singular noun and more
        // take the plural, joined with ", ".
        QStringList ids;
        for (const DamagedArchive& archive : status.damaged)
            ids << archive.id + QStringLiteral(".zip");
        return deliveryStateText(status) +
               QStringLiteral(
                   ": w katalogu archiwum nie można odczytać %1 %2, a innego zestawu za ten "
                   "okres nie ma")
                   .arg(ids.size() == 1 ? QStringLiteral("archiwum") : QStringLiteral("archiwów"),
                        ids.join(QStringLiteral(", ")));
    }
    QString text = deliveryStateText(status) + QStringLiteral(": zestaw ") + status.packageId;
    // The time is added only when `made` is valid, because it was read from the identifier.
    if (status.made.isValid())
        text += QStringLiteral(" z ") + status.made.toString(timeFormat);
    if (!status.newerWaitingId.isEmpty())
        text += QStringLiteral("; nowszy zestaw za ten okres z %1 oczekuje na wysyłkę")
                    .arg(status.newerWaitingMade.toString(timeFormat));
    return text;
}

QStringList deliveryDamagedLines(const DeliveryStatus& status)
{
    QStringList lines;
    for (const DamagedArchive& archive : status.damaged) {
        QString problem = archive.problem;
        // A full stop is added only if the problem text does not already end in one, so each line
        // ends in exactly one.
        if (!problem.endsWith(QLatin1Char('.')))
            problem += QLatin1Char('.');
        lines << QStringLiteral("Uszkodzone archiwum zestawu %1 w katalogu archiwum FK (%2): %3")
                     .arg(archive.id, QDir::toNativeSeparators(archive.zipPath), problem);
    }
    return lines;
}

QString deliveryDaysText(const DeliveryStatus& status)
{
    // Once delivered, there is nothing to count down.
    if (status.delivered())
        return {};
    if (status.daysLeft > 0)
        return remainingText(status.daysLeft) + QStringLiteral(" do terminu");
    if (status.daysLeft == 0)
        return QStringLiteral("termin upływa dzisiaj");
    // A negative daysLeft is shown as a positive count, so -2 gives "termin minął 2 dni temu".
    return QStringLiteral("termin minął ") + daysText(-status.daysLeft) + QStringLiteral(" temu");
}

QString deliveryStatusLine(const DeliveryStatus& status)
{
    // Each arg() fills the lowest marker still left: the period text fills %1, the month number
    // fills %2, and the deadline and the detail fill %3 and %4.
    QString line = QStringLiteral("Dane za %1 (okres %2), termin wysyłki %3: %4")
                       .arg(deliveryPeriodText(status))
                       .arg(status.month)
                       .arg(dateText(status.deadline), deliveryStateDetail(status));
    const QString days = deliveryDaysText(status);
    if (!days.isEmpty())
        line += QStringLiteral("; ") + days;
    return line + QLatin1Char('.');
}
