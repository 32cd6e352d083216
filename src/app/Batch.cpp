#include "app/Batch.h"

#include <unistd.h>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "accountmap/AccountMap.h"
#include "app/FeedOutput.h"
#include "app/TerminalFeedback.h"
#include "changes/DeliveredChanges.h"
#include "fk/windows/WindowsFkSource.h"
#include "package/BuildPackage.h"
#include "package/DeliveryStatus.h"
#include "package/PackageList.h"
#include "package/ResendPackage.h"
#include "package/SendPackage.h"
#include "platform/Clock.h"
#include "platform/SignalCleanup.h"
#include "platform/StartLock.h"
#include "settings/Requests.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsTable.h"
#include "settings/Validation.h"

namespace {

enum ExitCode { kSuccess = 0, kRunFailed = 1, kInvalid = 2 };

const QString kUsage = QStringLiteral(
    "Użycie:\n"
    "  tarvin                      okno programu\n"
    "  tarvin feed --period N [--date RRRR-MM-DD] [--plan] [--balances] [--json] [--quiet]\n"
    "                              zasilenie KVR za okres N (1 = styczeń ... 12 = grudzień);\n"
    "                              bez --date datą wysyłki jest dzień dzisiejszy,\n"
    "                              bez --plan i --balances powstają oba zestawienia;\n"
    "                              --json: wynik i podsumowanie jako jeden obiekt JSON\n"
    "  tarvin account-map [--quiet]\n"
    "                              struktura kont: MapKont.csv i MapKontAll.csv\n"
    "  tarvin packages             zestawy plików w katalogu bieżącym i w archiwum FK:\n"
    "                              identyfikator, data i godzina, stan, okres,\n"
    "                              zestawienia (liczba wierszy), zgodność skrótu MD5\n"
    "  tarvin send [ID]            ponowna wysyłka zestawu oczekującego; bez ID\n"
    "                              wszystkich kompletnych, od najstarszego\n"
    "  tarvin status               stan wysyłki danych za poprzedni miesiąc; kod wyjścia:\n"
    "                              0 wysłane, 1 jeszcze nie wysłane (także gdy nowszy\n"
    "                              zestaw za ten okres czeka na wysyłkę), 3 termin minął\n"
    "  tarvin changes [--json]     co zmieniło się w danych F-K wysłanych miesięcy roku\n"
    "                              budżetowego od ich wysyłki (niczego nie zapisuje);\n"
    "                              kod wyjścia: 0 bez zmian (także gdy nic jeszcze nie\n"
    "                              wysłano), 1 są zmiany, 2 błędne ustawienia, argumenty\n"
    "                              lub nieczytelne dane F-K\n"
    "  tarvin --help               ta pomoc\n"
    "  tarvin --version            wersja programu\n"
    "\n"
    "Program pracuje w katalogu bieżącym, z jego plikiem config_kvr.ini\n"
    "(tworzonym z wartościami domyślnymi, gdy go brak), i tam zapisuje pakiety.\n"
    "Na terminalu postęp jest jednym wierszem; poza terminalem (plik, potok) są tylko\n"
    "etapy, błędy i wynik, a z --quiet tylko błędy i wynik.\n"
    "Kod wyjścia: 0 sukces, 1 nieudane wykonanie (także nieznany, niekompletny\n"
    "lub zmieniony zestaw), 2 błędne ustawienia lub argumenty.\n");

const QString kPeriodMissing = QStringLiteral("Wybierz okres za jaki wygenerować dane.");

struct FeedArguments {
    QString period;  // as given; checked after the settings
    bool periodGiven = false;
    QDate dispatchDate;  // invalid: today
    bool withPlan = false;
    bool withBalances = false;
    bool quiet = false;
};

// What a run needs of the stored passwords.
enum class PasswordUse { None, Feed, Send, FkData };

// Reads config_kvr.ini of START the way the window does at start-up and
// checks it. The account lists get their closing comma for this run; the
// file is not rewritten. Prints what is wrong and gives nothing when the
// settings cannot be used, a stored password that the run needs and that
// does not unprotect included.
std::optional<SettingsState> loadCheckedSettings(const QString& start, TerminalFeedback& terminal,
                                                 PasswordUse use = PasswordUse::None,
                                                 QString* problem = nullptr)
{
    const QString path = start + QStringLiteral("/config_kvr.ini");
    SettingsState state;
    QStringList warnings;
    const bool loaded = loadSettingsFile(path, state, &warnings);
    for (const QString& warning : warnings)
        terminal.printErr(warning);
    if (!loaded) {
        const QString text = QStringLiteral("Nie można odczytać pliku ustawień ") +
                             QDir::toNativeSeparators(path) + QLatin1Char('.');
        terminal.printErr(text);
        if (problem)
            *problem = text;
        return std::nullopt;
    }
    QStringList needed;
    if (use == PasswordUse::Feed)
        needed = passwordsNeededByFeed(state);
    else if (use == PasswordUse::Send)
        needed << QStringLiteral("HASLO");
    else if (use == PasswordUse::FkData && state.isChecked(QStringLiteral("FK_WINDOWS")))
        needed << QStringLiteral("FK_HASLO");
    const QString unusable = needed.isEmpty() ? QString() : unusablePasswordsMessage(state, needed);
    if (!unusable.isEmpty()) {
        terminal.printErr(unusable);
        if (problem)
            *problem = unusable;
        return std::nullopt;
    }
    terminal.printInfo(unusablePasswordsMessage(state));
    const ValidationResult result = checkSettings(state, start);
    for (auto it = result.closedLists.cbegin(); it != result.closedLists.cend(); ++it)
        state.text.insert(it.key(), it.value());
    if (!result.ok()) {
        std::fputs(result.message().toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        if (problem)
            *problem = result.message();
        return std::nullopt;
    }
    return state;
}

// The feed's options, as QCommandLineParser knows them.
const QCommandLineOption kPeriodOption(QStringLiteral("period"), QString(), QStringLiteral("N"));
const QCommandLineOption kDateOption(QStringLiteral("date"), QString(), QStringLiteral("RRRR-MM-DD"));
const QCommandLineOption kPlanOption(QStringLiteral("plan"));
const QCommandLineOption kBalancesOption(QStringLiteral("balances"));
const QCommandLineOption kJsonOption(QStringLiteral("json"));
const QCommandLineOption kQuietOption(QStringLiteral("quiet"));

QString unknownArgumentText(const QString& argument)
{
    return QStringLiteral("Nieznany argument „%1”.").arg(argument);
}

// The dispatch date as given, or why it is none.
QString dateProblem(const QString& value, QDate* date = nullptr)
{
    const QDate parsed = QDate::fromString(value, QStringLiteral("yyyy-MM-dd"));
    if (!parsed.isValid() || value.size() != 10)
        return QStringLiteral("Nieprawidłowa data wysyłki „%1”: podaj ją jako RRRR-MM-DD.").arg(value);
    if (date)
        *date = parsed;
    return {};
}

// A command's arguments through QCommandLineParser: its long options (no
// short ones), at most `positionals` plain arguments, and no "--".
struct CommandLine {
    QCommandLineParser parser;
    bool ok = false;
    bool valueMissingAtEnd = false;  // the last argument is a value option without its value
};

void parseCommand(CommandLine& line, const QStringList& args, const QList<QCommandLineOption>& options,
                  qsizetype positionals = 0)
{
    line.parser.addOptions(options);
    line.ok = line.parser.parse(QStringList{QStringLiteral("tarvin")} + args) &&
              line.parser.positionalArguments().size() <= positionals && !args.contains(QStringLiteral("--"));
}

// When the parser refused the arguments of a command that takes no plain
// argument: the message for the one at fault, the first in the order given.
// The parser says that something is wrong, not which argument; this walks
// the arguments as it does. Values are handed to `checked` on the way, and
// its message counts in their place. A value option at the end without its
// value is handed "" and marked in `line`. Empty when nothing is at fault.
QString firstProblem(CommandLine& line, const QStringList& args, const QList<QCommandLineOption>& options,
                     const std::function<QString(const QString& name, const QString& value)>& checked = {})
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        // No plain arguments, no "--", no short options.
        if (!arg.startsWith(QLatin1String("--")) || arg == QLatin1String("--"))
            return unknownArgumentText(arg);
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        const QString name = arg.mid(2, eq < 0 ? -1 : eq - 2);
        const auto option = std::find_if(options.cbegin(), options.cend(), [&](const QCommandLineOption& o) {
            return o.names().contains(name);
        });
        if (option == options.cend())
            return unknownArgumentText(arg);
        if (option->valueName().isEmpty()) {
            if (eq >= 0)
                return unknownArgumentText(arg);
            continue;
        }
        QString value;
        if (eq >= 0) {
            value = arg.mid(eq + 1);
        } else if (i + 1 < args.size()) {
            value = args.at(++i);
        } else {
            line.valueMissingAtEnd = true;
            return checked ? checked(name, QString()) : unknownArgumentText(arg);
        }
        if (checked) {
            if (const QString problem = checked(name, value); !problem.isEmpty())
                return problem;
        }
    }
    return {};
}

// 1..12, or 0 when the text is no period.
int periodOf(const FeedArguments& args)
{
    if (!args.periodGiven || args.period.isEmpty())
        return 0;
    for (const QChar c : args.period) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    }
    bool ok = false;
    const int period = args.period.toInt(&ok, 10);
    return ok && period >= 1 && period <= 12 ? period : 0;
}

// The arguments after "feed". Gives an error text for the terminal when
// they cannot be understood; a missing or bad period is left to the run.
QString parseFeedArguments(const QStringList& args, FeedArguments& out)
{
    const QList<QCommandLineOption> options = {kPeriodOption,   kDateOption, kPlanOption,
                                               kBalancesOption, kJsonOption, kQuietOption};
    CommandLine line;
    parseCommand(line, args, options);
    if (!line.ok) {
        // A --period at the end, without its number, gives no period.
        const QString problem =
            firstProblem(line, args, options, [](const QString& name, const QString& value) {
                return name == kDateOption.names().constFirst() ? dateProblem(value) : QString();
            });
        if (!problem.isEmpty())
            return problem;
    } else {
        for (const QString& value : line.parser.values(kDateOption)) {
            if (const QString problem = dateProblem(value); !problem.isEmpty())
                return problem;
        }
    }
    const QCommandLineParser& parser = line.parser;
    out.periodGiven = parser.isSet(kPeriodOption) && !line.valueMissingAtEnd;
    out.period = out.periodGiven ? parser.value(kPeriodOption) : QString();
    if (parser.isSet(kDateOption))
        dateProblem(parser.value(kDateOption), &out.dispatchDate);
    out.withPlan = parser.isSet(kPlanOption);
    out.withBalances = parser.isSet(kBalancesOption);
    out.quiet = parser.isSet(kQuietOption);
    return {};
}

int runFeed(const QStringList& args, TerminalFeedback& terminal)
{
    FeedArguments feed;
    const QString problem = parseFeedArguments(args, feed);
    // With --json the object comes whatever the outcome, refused arguments
    // included: it is looked for as given.
    const bool json = args.contains(QStringLiteral("--json"));
    const QString start = QDir::currentPath();
    FeedSummary summary;

    // From here on Ctrl+C, SIGTERM and SIGHUP end the run through its error
    // exit, and the result is printed all the same. Should the run be stuck
    // where it cannot notice (a read that does not return), the handler
    // prints these last words instead.
    InterruptibleRun run;
    const auto prepareLastWords = [&] {
        run.setLastWords(json ? STDOUT_FILENO : STDERR_FILENO, [&](int signalNumber) {
            const QString text = feedEndedText(signalNumber, summary.packageId, start);
            if (json)
                return feedJsonBytes(summary, periodOf(feed), false, text);
            return QByteArray("\n") + text.toLocal8Bit() + '\n';
        });
    };
    prepareLastWords();

    // The run's end: the result (JSON or the terminal's lines), with the
    // interruption said when there was one. Gives the exit status; an
    // interrupted run that failed ends by SIGTERM or SIGHUP as it would have.
    // What changed in the months delivered before this one (--json only).
    QJsonObject changesSinceDelivery;
    const auto finish = [&](bool ok, int exitCode, QString message) {
        InterruptibleRun::claimOutput();
        if (const int signalNumber = interruptSignal()) {
            const QString said = ok ? QStringLiteral(
                                          "Sygnał przerwania nadszedł, gdy zestaw był już gotowy: "
                                          "zasilenie zakończyło się pomyślnie.")
                                    : feedInterruptedText(signalNumber);
            message += (message.isEmpty() ? QString() : QStringLiteral("\n")) + said;
            terminal.printErr(said);
        }
        if (json)
            printFeedJson(summary, periodOf(feed), ok, message, changesSinceDelivery);
        else
            printFeedSummary(terminal, summary);
        if (!ok)
            InterruptibleRun::endAsSignalled();
        return exitCode;
    };
    const auto refuse = [&](const QString& text) { return finish(false, kInvalid, text); };

    if (!problem.isEmpty()) {
        terminal.printErr(problem + QStringLiteral("\nPomoc: tarvin --help"));
        return refuse(problem);
    }
    terminal.setQuiet(feed.quiet);

    // One run at a time in START, for the whole feed.
    const StartLock lock(start);
    if (!lock.acquired()) {
        terminal.printErr(lock.refusal());
        return finish(false, kRunFailed, lock.refusal());
    }
    QString settingsProblem;
    const std::optional<SettingsState> state =
        loadCheckedSettings(start, terminal, PasswordUse::Feed, &settingsProblem);
    if (!state)
        return refuse(settingsProblem);

    const int period = periodOf(feed);
    if (period == 0) {
        terminal.printErr(kPeriodMissing);
        return refuse(kPeriodMissing);
    }

    PackageRequest request = feedRequestFrom(*state, start);
    request.period = period;
    request.dispatchDate = feed.dispatchDate;
    request.withPlan = feed.withPlan || !feed.withBalances;
    request.withBalances = feed.withBalances || !feed.withPlan;

    // Interrupted before anything was made: nothing is begun.
    if (interruptRequested())
        return finish(false, kRunFailed, QString());

    // The Windows edition's connection lives as long as the run.
    FkDatabase database;
    const SystemClock clock;
    if (json) {
        JsonFeedFeedback feedback(terminal);
        IdentifierWatch watch(feedback, summary, prepareLastWords);
        const bool ok = buildPackage(request, watch, clock, &database, &summary);
        // The comparison only reads, and whatever it meets is said in its
        // own key: it never changes the feed's outcome.
        if (!interruptRequested())
            changesSinceDelivery = changesSinceDeliveryJson(request, terminal, &database);
        return finish(ok, ok ? kSuccess : kRunFailed, feedback.finalMessage());
    }
    IdentifierWatch watch(terminal, summary, prepareLastWords);
    const bool ok = buildPackage(request, watch, clock, &database, &summary);
    return finish(ok, ok ? kSuccess : kRunFailed, QString());
}

// START's checked settings for a command that takes no arguments but
// --quiet. Prints what is wrong and gives nothing when another argument is
// given or the settings cannot be used.
std::optional<SettingsState> settingsWithoutArguments(const QStringList& args, TerminalFeedback& terminal)
{
    const QList<QCommandLineOption> options = {kQuietOption};
    CommandLine line;
    parseCommand(line, args, options);
    if (!line.ok) {
        terminal.printErr(firstProblem(line, args, options) + QStringLiteral("\nPomoc: tarvin --help"));
        return std::nullopt;
    }
    terminal.setQuiet(line.parser.isSet(kQuietOption));
    return loadCheckedSettings(QDir::currentPath(), terminal);
}

int runAccountMap(const QStringList& args, TerminalFeedback& terminal)
{
    const QString start = QDir::currentPath();
    const StartLock lock(start);
    if (!lock.acquired()) {
        terminal.printErr(lock.refusal());
        return kRunFailed;
    }
    const std::optional<SettingsState> state = settingsWithoutArguments(args, terminal);
    if (!state)
        return kInvalid;

    const AccountMapRequest request = accountMapRequestFrom(*state, start);

    const int records = iFKGenKont(request, terminal);
    if (records < 0)
        return kRunFailed;
    terminal.printOut(QStringLiteral("Zapisano MapKont.csv i MapKontAll.csv w %1; rekordów planu kont: %2.")
                          .arg(QDir::toNativeSeparators(start))
                          .arg(records));
    return kSuccess;
}

// Every package of START and the archive directory, one line each.
int runPackages(const QStringList& args, TerminalFeedback& terminal)
{
    const QString start = QDir::currentPath();
    const std::optional<SettingsState> state = settingsWithoutArguments(args, terminal);
    if (!state)
        return kInvalid;
    for (const PackageRow& row : listPackages(start, state->textOf(QStringLiteral("FK_ARCH"))))
        terminal.printOut(packageLine(row));
    return kSuccess;
}

// This month's delivery in one line; the exit status says it to a
// scheduled job: 0 delivered, 1 not yet (deadline ahead), 3 deadline passed.
int runStatus(const QStringList& args, TerminalFeedback& terminal)
{
    const QString start = QDir::currentPath();
    const std::optional<SettingsState> state = settingsWithoutArguments(args, terminal);
    if (!state)
        return kInvalid;
    const std::optional<int> day = deliveryDay(state->textOf(QStringLiteral("FK_DZIEN")));
    if (!day) {
        terminal.printErr(
            QStringLiteral("Dzień wysyłki danych (Wysyłka do dnia) musi być liczbą od 1 do 31."));
        return kInvalid;
    }
    const DeliveryStatus status =
        deliveryStatus(SystemClock().today(), *day, start, state->textOf(QStringLiteral("FK_ARCH")));
    terminal.printOut(deliveryStatusLine(status));
    // An archive that cannot be read is never passed over in silence.
    for (const QString& line : deliveryDamagedLines(status))
        terminal.printErr(line);
    const QString yearWarning = budgetYearWarning(status, state->textOf(QStringLiteral("ROK")));
    if (!yearWarning.isEmpty())
        terminal.printErr(yearWarning);
    return deliveryExitCode(status);
}

// What changed in the FK data of the delivered months since they were
// sent. Reads only: no START lock (like `packages` and `status`), nothing
// written. 0 nothing changed (or nothing delivered yet), 1 something
// changed, 2 bad arguments or settings, or FK data or a delivered archive
// that cannot be read.
int runChanges(const QStringList& args, TerminalFeedback& terminal)
{
    const QList<QCommandLineOption> options = {kJsonOption, kQuietOption};
    CommandLine line;
    parseCommand(line, args, options);
    if (!line.ok) {
        terminal.printErr(firstProblem(line, args, options) + QStringLiteral("\nPomoc: tarvin --help"));
        return kInvalid;
    }
    const bool json = line.parser.isSet(kJsonOption);
    terminal.setQuiet(line.parser.isSet(kQuietOption));
    const QString start = QDir::currentPath();
    const std::optional<SettingsState> state = loadCheckedSettings(start, terminal, PasswordUse::FkData);
    if (!state)
        return kInvalid;
    ChangesResult result;
    try {
        FkDatabase database;
        result = findChanges(changesRequestFrom(*state, start), terminal, &database);
    } catch (const TarvinError& e) {
        terminal.printErr(QStringLiteral("Nie można porównać danych F-K z wysłanymi: ") + e.text());
        return kInvalid;
    }
    for (const QString& note : result.notes)
        terminal.printErr(note);
    if (json) {
        const QByteArray bytes = QJsonDocument(changesJson(result)).toJson(QJsonDocument::Compact) + '\n';
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
    } else {
        for (const AccountChange& change : result.changes)
            terminal.printOut(changeLine(change));
        terminal.printOut(changesCountLine(result));
    }
    return result.changes.empty() ? kSuccess : kRunFailed;
}

// Sends one waiting package again, or every complete one, oldest first,
// stopping at the first that fails.
int runSend(const QStringList& args, TerminalFeedback& terminal)
{
    // No options, at most one identifier; what else is given is refused
    // naming the last argument.
    CommandLine line;
    parseCommand(line, args, {}, 1);
    if (!line.ok || line.parser.positionalArguments().contains(QStringLiteral("-"))) {
        terminal.printErr(unknownArgumentText(args.last()) + QStringLiteral("\nPomoc: tarvin --help"));
        return kInvalid;
    }
    const QString start = QDir::currentPath();
    const StartLock lock(start);
    if (!lock.acquired()) {
        terminal.printErr(lock.refusal());
        return kRunFailed;
    }
    const std::optional<SettingsState> state = loadCheckedSettings(start, terminal, PasswordUse::Send);
    if (!state)
        return kInvalid;
    const PackageRequest request = sendingRequestFrom(*state, start);
    if (!request.send) {
        terminal.printErr(
            QStringLiteral("Wysyłka na FTP jest wyłączona w ustawieniach (Wysyłka na FTP); "
                           "włącz ją, aby wysłać zestaw."));
        return kInvalid;
    }

    QStringList ids;
    const std::vector<PackageRow> rows = listPackages(start, request.archiveDir);
    if (!line.parser.positionalArguments().isEmpty()) {
        const QString id = line.parser.positionalArguments().constFirst();
        const bool waiting = std::any_of(rows.begin(), rows.end(), [&](const PackageRow& row) {
            return row.id == id && row.location == PackageLocation::Start;
        });
        const auto sent = std::find_if(rows.begin(), rows.end(), [&](const PackageRow& row) {
            return row.id == id && row.state == PackageState::Sent;
        });
        if (!waiting && sent != rows.end()) {
            terminal.printErr(
                QStringLiteral("Zestaw plików %1 został już wysłany; leży w katalogu archiwum %2.")
                    .arg(id, QDir::toNativeSeparators(sent->directory)));
            return kRunFailed;
        }
        ids << id;
    } else {
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            if (it->state == PackageState::Waiting)
                ids << it->id;
        }
        if (ids.isEmpty()) {
            terminal.printOut(QStringLiteral("Brak zestawów oczekujących na wysyłkę w katalogu %1.")
                                  .arg(QDir::toNativeSeparators(start)));
            return kSuccess;
        }
    }
    for (const QString& id : ids) {
        if (!resendPackage(request, id, terminal))
            return kRunFailed;
    }
    return kSuccess;
}

}  // namespace

bool isBatchInvocation(int argc, char** argv)
{
    if (argc < 2)
        return false;
    const QString first = QString::fromLocal8Bit(argv[1]);
    // Options of the window's toolkit (-platform, -style, ...) leave the window in charge.
    return !first.startsWith(QLatin1Char('-')) || first == QLatin1String("--help") ||
           first == QLatin1String("-h") || first == QLatin1String("--version");
}

void useInstalledClient()
{
    const QString programDir = QCoreApplication::applicationDirPath();
    setInstalledClientDirectories(
        {programDir + QStringLiteral("/../lib/tarvin"), programDir + QStringLiteral("/../bin")});
}

int runBatch(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);
    useInstalledClient();

    TerminalFeedback terminal;
    if (args.isEmpty()) {
        terminal.printErr(kUsage);
        return kInvalid;
    }
    // The program's own options come before the command; what follows the
    // command is the command's.
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    parser.addOptions({help, version});
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    parser.parse(QStringList{QStringLiteral("tarvin")} + args);
    // The first option given decides; what comes after it is not looked at.
    if (!parser.optionNames().isEmpty()) {
        if (version.names().contains(parser.optionNames().constFirst())) {
            terminal.printOut(QStringLiteral("tarvin " TARVIN_VERSION));
            return kSuccess;
        }
        std::fputs(kUsage.toLocal8Bit().constData(), stdout);
        return kSuccess;
    }
    QStringList commandArgs = parser.positionalArguments();
    if (commandArgs.isEmpty()) {
        terminal.printErr(kUsage);
        return kInvalid;
    }
    const QString command = commandArgs.takeFirst();
    // A run ended by a signal leaves no transfer script; Ctrl+C ends a
    // running outside program through the run's error exit.
    installSignalCleanup(true);
    removeLeftoverScript(QDir::currentPath());
    if (command == QLatin1String("feed"))
        return runFeed(commandArgs, terminal);
    if (command == QLatin1String("account-map"))
        return runAccountMap(commandArgs, terminal);
    if (command == QLatin1String("packages"))
        return runPackages(commandArgs, terminal);
    if (command == QLatin1String("status"))
        return runStatus(commandArgs, terminal);
    if (command == QLatin1String("send"))
        return runSend(commandArgs, terminal);
    if (command == QLatin1String("changes"))
        return runChanges(commandArgs, terminal);
    terminal.printErr(QStringLiteral("Nieznane polecenie „%1”.\n\n").arg(command) + kUsage);
    return kInvalid;
}
