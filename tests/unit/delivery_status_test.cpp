// This month's delivery: the period due, the deadline, the state and the
// exit status of `tarvin status`, from the packages that START and the
// archive directory hold, on a fixed date.
#include <gtest/gtest.h>

#include "package/DeliveryStatus.h"

// Lets googletest print QString values in failure messages as quoted text.
void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// A package row as listPackages gives it: where it is, whether it is whole,
// and the statements inside its archive.
PackageRow package(const QString& id, PackageState state, std::vector<std::pair<QString, QString>> statements)
{
    PackageRow row;
    row.id = id;
    row.state = state;
    // Only a sent package is placed in the archive directory; every other state stays in START.
    row.location = state == PackageState::Sent ? PackageLocation::Archive : PackageLocation::Start;
    // The creation time is read from the identifier: characters 12 to 19 are the date and 20 to 25
    // the time. For kNovemberSent this gives 2026-12-10 09:05:07, the time the expected lines
    // print.
    row.made = QDateTime(QDate::fromString(id.mid(12, 8), QStringLiteral("yyyyMMdd")),
                         QTime::fromString(id.mid(20, 6), QStringLiteral("HHmmss")));
    for (const auto& [kind, yearMonth] : statements) {
        PackageStatement s;
        s.kind = kind;
        // A month is written as yyyy-MM, so 2026-11 yields year 2026 and month 11.
        s.year = yearMonth.left(4).toInt();
        s.month = yearMonth.mid(5, 2).toInt();
        row.statements.push_back(s);
    }
    return row;
}

// An archive of the archive directory that cannot be read.
PackageRow damaged(const QString& id)
{
    // Starts as a sent package with no statements, then gets a directory, a zip flag and the read
    // error, which the damaged-archive lines quote.
    PackageRow row = package(id, PackageState::Sent, {});
    row.directory = QStringLiteral("/dane/fk-archiwum");
    row.hasZip = true;
    row.problem =
        QStringLiteral("Nie można odczytać archiwum /dane/fk-archiwum/%1.zip: To nie jest archiwum zip.").arg(id);
    return row;
}

// These identifiers are ordered by creation time: the older waiting one on 2026-12-09, the sent
// one on 12-10 and the newer waiting one on 12-11. This lets the cases place a waiting package
// before or after the sent one.
const QString kNovemberSent = QStringLiteral("1234567F10EF20261210090507000000");
const QString kNovemberOlderWaiting = QStringLiteral("1234567F10EF20261209080000000000");
const QString kNovemberWaiting = QStringLiteral("1234567F10EF20261211101112000000");
const QString kOctoberSent = QStringLiteral("1234567F10EF20261105080000000000");
const QString kDecemberSent = QStringLiteral("1234567F10EF20270108080000000000");

// One scenario: the date and due day going in, then the expected period, deadline, state, days
// left, exit code and reminder flag. The last field is the whole status line, or null to skip the
// text check.
struct Case {
    const char* name;
    QDate today;
    int dueDay;
    std::vector<PackageRow> packages;
    int year, month;
    QDate deadline;
    DeliveryState state;
    qint64 daysLeft;
    int exitCode;
    bool reminder;
    const char* line;
};

TEST(DeliveryStatusTest, StateDaysAndExitCode)
{
    const auto stk = [](const char* ym) { return std::make_pair(QStringLiteral("STK"), QString::fromLatin1(ym)); };
    const auto pbd = [](const char* ym) { return std::make_pair(QStringLiteral("PBD"), QString::fromLatin1(ym)); };
    // The period due is the month before today. Its deadline is the due day in today's month, cut
    // to the month's last day, so 31 gives 30 November or 28 February, and January gives December
    // of the year before. daysLeft is the deadline minus today, so 17 December against a 14
    // December deadline is -3.
    const Case cases[] = {
        {"nothing made, deadline passed", QDate(2026, 12, 17), 14, {}, 2026, 11, QDate(2026, 12, 14),
         DeliveryState::NotMade, -3, 3, true,
         "Dane za listopad 2026 (okres 11), termin wysyłki 2026-12-14: nie wygenerowany; termin minął 3 dni temu."},
        {"the deadline day itself", QDate(2026, 12, 14), 14, {}, 2026, 11, QDate(2026, 12, 14),
         DeliveryState::NotMade, 0, 1, true,
         "Dane za listopad 2026 (okres 11), termin wysyłki 2026-12-14: nie wygenerowany; termin upływa dzisiaj."},
        {"a day after it", QDate(2026, 12, 15), 14, {}, 2026, 11, QDate(2026, 12, 14), DeliveryState::NotMade, -1,
         3, true,
         "Dane za listopad 2026 (okres 11), termin wysyłki 2026-12-14: nie wygenerowany; termin minął 1 dzień temu."},
        {"three days ahead: reminded", QDate(2026, 12, 11), 14, {}, 2026, 11, QDate(2026, 12, 14),
         DeliveryState::NotMade, 3, 1, true,
         "Dane za listopad 2026 (okres 11), termin wysyłki 2026-12-14: nie wygenerowany; pozostały 3 dni do "
         "terminu."},
        {"four days ahead: not yet reminded", QDate(2026, 12, 10), 14, {}, 2026, 11, QDate(2026, 12, 14),
         DeliveryState::NotMade, 4, 1, false, nullptr},
        {"January: December of the year before", QDate(2027, 1, 2), 14, {}, 2026, 12, QDate(2027, 1, 14),
         DeliveryState::NotMade, 12, 1, false,
         "Dane za grudzień 2026 (okres 12), termin wysyłki 2027-01-14: nie wygenerowany; pozostało 12 dni do "
         "terminu."},
        {"January, December sent", QDate(2027, 1, 20), 14, {package(kDecemberSent, PackageState::Sent, {stk("2026-12")})},
         2026, 12, QDate(2027, 1, 14), DeliveryState::Sent, -6, 0, false,
         "Dane za grudzień 2026 (okres 12), termin wysyłki 2027-01-14: wysłany: zestaw "
         "1234567F10EF20270108080000000000 z 2027-01-08 08:00:00."},
        {"31 in a 30-day month", QDate(2026, 11, 8), 31, {}, 2026, 10, QDate(2026, 11, 30), DeliveryState::NotMade,
         22, 1, false, nullptr},
        {"31 in February", QDate(2027, 2, 27), 31, {}, 2027, 1, QDate(2027, 2, 28), DeliveryState::NotMade, 1, 1,
         true,
         "Dane za styczeń 2027 (okres 1), termin wysyłki 2027-02-28: nie wygenerowany; pozostał 1 dzień do "
         "terminu."},
        {"sent, after the deadline", QDate(2026, 12, 17), 14,
         {package(kNovemberSent, PackageState::Sent, {pbd("2026-01"), stk("2026-11")})}, 2026, 11,
         QDate(2026, 12, 14), DeliveryState::Sent, -3, 0, false,
         "Dane za listopad 2026 (okres 11), termin wysyłki 2026-12-14: wysłany: zestaw "
         "1234567F10EF20261210090507000000 z 2026-12-10 09:05:07."},
        {"waiting in START", QDate(2026, 12, 12), 14,
         {package(kNovemberWaiting, PackageState::Waiting, {stk("2026-11")})}, 2026, 11, QDate(2026, 12, 14),
         DeliveryState::Waiting, 2, 1, true,
         "Dane za listopad 2026 (okres 11), termin wysyłki 2026-12-14: zestaw oczekuje na wysyłkę: zestaw "
         "1234567F10EF20261211101112000000 z 2026-12-11 10:11:12; pozostały 2 dni do terminu."},
        {"sent, and a newer package for the month waits: not delivered", QDate(2026, 12, 12), 14,
         {package(kNovemberWaiting, PackageState::Waiting, {stk("2026-11")}),
          package(kNovemberSent, PackageState::Sent, {stk("2026-11")})},
         2026, 11, QDate(2026, 12, 14), DeliveryState::Sent, 2, 1, true,
         "Dane za listopad 2026 (okres 11), termin wysyłki 2026-12-14: wysłany: zestaw "
         "1234567F10EF20261210090507000000 z 2026-12-10 09:05:07; nowszy zestaw za ten okres z 2026-12-11 "
         "10:11:12 oczekuje na wysyłkę; pozostały 2 dni do terminu."},
        {"sent, a newer one waits, the deadline passed", QDate(2026, 12, 17), 14,
         {package(kNovemberWaiting, PackageState::Waiting, {pbd("2026-01"), stk("2026-11")}),
          package(kNovemberSent, PackageState::Sent, {stk("2026-11")})},
         2026, 11, QDate(2026, 12, 14), DeliveryState::Sent, -3, 3, true, nullptr},
        {"sent, an older one still waits: delivered", QDate(2026, 12, 12), 14,
         {package(kNovemberSent, PackageState::Sent, {stk("2026-11")}),
          package(kNovemberOlderWaiting, PackageState::Waiting, {stk("2026-11")})},
         2026, 11, QDate(2026, 12, 14), DeliveryState::Sent, 2, 0, false,
         "Dane za listopad 2026 (okres 11), termin wysyłki 2026-12-14: wysłany: zestaw "
         "1234567F10EF20261210090507000000 z 2026-12-10 09:05:07."},
        {"sent, a newer one for another month waits: delivered", QDate(2026, 12, 12), 14,
         {package(kNovemberWaiting, PackageState::Waiting, {stk("2026-10")}),
          package(kNovemberSent, PackageState::Sent, {stk("2026-11")})},
         2026, 11, QDate(2026, 12, 14), DeliveryState::Sent, 2, 0, false, nullptr},
        {"sent, a newer incomplete one: delivered", QDate(2026, 12, 12), 14,
         {package(kNovemberWaiting, PackageState::Incomplete, {stk("2026-11")}),
          package(kNovemberSent, PackageState::Sent, {stk("2026-11")})},
         2026, 11, QDate(2026, 12, 14), DeliveryState::Sent, 2, 0, false, nullptr},
        {"only a damaged archive: the state cannot be told", QDate(2026, 12, 17), 14,
         {damaged(kNovemberSent)}, 2026, 11, QDate(2026, 12, 14), DeliveryState::Unknown, -3, 3, true,
         "Dane za listopad 2026 (okres 11), termin wysyłki 2026-12-14: nie można ustalić: w katalogu archiwum "
         "nie można odczytać archiwum 1234567F10EF20261210090507000000.zip, a innego zestawu za ten okres nie "
         "ma; termin minął 3 dni temu."},
        {"a damaged archive and a waiting package", QDate(2026, 12, 12), 14,
         {package(kNovemberWaiting, PackageState::Waiting, {stk("2026-11")}), damaged(kNovemberSent)}, 2026, 11,
         QDate(2026, 12, 14), DeliveryState::Waiting, 2, 1, true, nullptr},
        {"a damaged archive beside the sent one", QDate(2026, 12, 12), 14,
         {damaged(kNovemberWaiting), package(kNovemberSent, PackageState::Sent, {stk("2026-11")})}, 2026, 11,
         QDate(2026, 12, 14), DeliveryState::Sent, 2, 0, false, nullptr},
        {"sent for another month", QDate(2026, 12, 20), 14,
         {package(kOctoberSent, PackageState::Sent, {stk("2026-10")})}, 2026, 11, QDate(2026, 12, 14),
         DeliveryState::NotMade, -6, 3, true, nullptr},
        {"the plan alone is no delivery", QDate(2026, 12, 1), 14,
         {package(kNovemberSent, PackageState::Sent, {pbd("2026-11")})}, 2026, 11, QDate(2026, 12, 14),
         DeliveryState::NotMade, 13, 1, false, nullptr},
        {"an incomplete package waits for nothing", QDate(2026, 12, 1), 14,
         {package(kNovemberWaiting, PackageState::Incomplete, {stk("2026-11")})}, 2026, 11, QDate(2026, 12, 14),
         DeliveryState::NotMade, 13, 1, false, nullptr},
    };
    // Only a sent package holding an STK statement for the period delivers it; a plan statement
    // alone, another month or an incomplete package does not. A waiting package made after the
    // sent one for the same period keeps the state Sent but leaves the period undelivered. An
    // older waiting package, or one for another month, changes nothing.
    for (const Case& c : cases) {
        // Each failure names its case, since all the cases share one loop.
        SCOPED_TRACE(c.name);
        // A damaged archive gives Unknown only when no other package for the period exists; beside
        // a sent or waiting package, that package decides the state.
        const DeliveryStatus status = deliveryStatus(c.today, c.dueDay, c.packages);
        EXPECT_EQ(status.year, c.year);
        EXPECT_EQ(status.month, c.month);
        EXPECT_EQ(status.deadline, c.deadline);
        EXPECT_EQ(status.state, c.state);
        EXPECT_EQ(status.daysLeft, c.daysLeft);
        // In these cases the code is 0 when the period is delivered, 1 when it is not and daysLeft
        // is zero or more, and 3 once the deadline has passed.
        EXPECT_EQ(deliveryExitCode(status), c.exitCode);
        // A reminder is due when the period is not delivered and at most 3 days remain, and that
        // includes any passed deadline. Four days ahead gives none, and neither does a delivered
        // period.
        EXPECT_EQ(status.reminderDue(), c.reminder);
        // Cases with a null line check only the fields and codes, not the text.
        if (c.line) {
            EXPECT_EQ(deliveryStatusLine(status), QString::fromUtf8(c.line));
        }
    }
}

// An archive that cannot be read is named, whatever the state.
TEST(DeliveryStatusTest, DamagedArchivesAreNamed)
{
    const auto stk = std::make_pair(QStringLiteral("STK"), QStringLiteral("2026-11"));
    // The damaged archive is reported even though the sent package already delivers November.
    const DeliveryStatus status = deliveryStatus(
        QDate(2026, 12, 12), 14, {damaged(kNovemberWaiting), package(kNovemberSent, PackageState::Sent, {stk})});
    ASSERT_EQ(status.damaged.size(), 1u);
    EXPECT_EQ(status.damaged[0].id, kNovemberWaiting);
    // The line joins the identifier, the archive path built from the row's directory, and the
    // row's problem text.
    EXPECT_EQ(deliveryDamagedLines(status),
              QStringList{"Uszkodzone archiwum zestawu " + kNovemberWaiting +
                          " w katalogu archiwum FK (/dane/fk-archiwum/" + kNovemberWaiting +
                          ".zip): Nie można odczytać archiwum /dane/fk-archiwum/" + kNovemberWaiting +
                          ".zip: To nie jest archiwum zip."});
    // With no packages the damaged list is empty.
    EXPECT_TRUE(deliveryDamagedLines(deliveryStatus(QDate(2026, 12, 12), 14, {})).isEmpty());
}

TEST(DeliveryStatusTest, PolishCountsOfDays)
{
    // Per these cases, 2 to 4 and 22 take pozostały while 5, 12, 14 and 25 take pozostało; an
    // earlier case gives pozostał for 1. A past deadline reads termin minął with the number of
    // days.
    const std::pair<int, const char*> cases[] = {
        {2, "pozostały 2 dni do terminu"},   {4, "pozostały 4 dni do terminu"},
        {5, "pozostało 5 dni do terminu"},   {12, "pozostało 12 dni do terminu"},
        {14, "pozostało 14 dni do terminu"}, {22, "pozostały 22 dni do terminu"},
        {25, "pozostało 25 dni do terminu"}, {-2, "termin minął 2 dni temu"},
    };
    for (const auto& [days, text] : cases) {
        // Only daysLeft is filled in; the text is built from it alone.
        DeliveryStatus status;
        status.daysLeft = days;
        EXPECT_EQ(deliveryDaysText(status), QString::fromUtf8(text)) << days;
    }
}

TEST(DeliveryStatusTest, DayOfTheMonthSetting)
{
    // Due days from 1 to 31 are accepted; zero, 32, empty, non-numeric and negative text give no
    // value.
    EXPECT_EQ(deliveryDay(QStringLiteral("14")), 14);
    EXPECT_EQ(deliveryDay(QStringLiteral("1")), 1);
    EXPECT_EQ(deliveryDay(QStringLiteral("31")), 31);
    for (const char* bad : {"0", "32", "", "x", "-1"})
        EXPECT_FALSE(deliveryDay(QString::fromLatin1(bad)).has_value()) << bad;
}

}  // namespace
