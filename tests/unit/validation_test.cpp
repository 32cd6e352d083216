/*
 * Tests checkSettings, which checks a SettingsState against a start directory and returns a
 * ValidationResult of failures, each with a page, a field and a one-line text. Each case starts
 * from a state that passes every rule and changes it through a callback. runCases then compares
 * the ok flag, the numbered message and the page/field list, in order. Separate tests cover an
 * archive path that resolves to the start directory, and the server and port-range rules that
 * apply only while sending is on. Others cover every rule failing in one message, and the closing
 * comma added to account lists through closedLists.
 */
#include "settings/Validation.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <vector>

#include "settings/SettingsTable.h"

// gtest finds a PrintTo overload for the printed type, so failed QString comparisons print quoted
// text instead of raw bytes.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The defaults with the four directories filled in: every rule passes.
SettingsState validState()
{
    // Defaults alone fail the directory rules, so the four paths are filled so that a case reports
    // only what its change breaks; the paths need not exist.
    SettingsState s = defaultSettingsState();
    s.text["FK_KATALOG"] = "/dane/fk";
    s.text["FK_ARCH"] = "/dane/fk-archiwum";
    s.text["PLACE_KATALOG"] = "/dane/place";
    s.text["PLACE_ARCH"] = "/dane/place-archiwum";
    return s;
}

struct Case {
    const char* what;
    // Applied to a fresh valid state; it may replace the whole state, as the "nothing filled in"
    // case does.
    std::function<void(SettingsState&)> change;
    QString message;             // all lines, numbered from 0
    QStringList pagesAndFields;  // "page/field" of each failure
};

// Runs the cases against START `start`.
void runCases(const std::vector<Case>& cases, const QString& start)
{
    // Each case starts from validState, so no change leaks into the next row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsState state = validState();
        c.change(state);
        const ValidationResult result = checkSettings(state, start);
        // ok() must be true exactly when no message is expected.
        EXPECT_EQ(result.ok(), c.message.isEmpty());
        EXPECT_EQ(result.message(), c.message);
        QStringList pagesAndFields;
        for (const ValidationFailure& f : result.failures) {
            pagesAndFields << f.page + "/" + f.field;
            // A failure's text carries no index or line break; message() puts its number before it
            // and "\n" after, giving "0. …\n1. …\n".
            EXPECT_TRUE(f.text.startsWith(". ") && !f.text.contains('\n')) << f.text.toStdString();
        }
        // The order matters: failures must come in rule order, not grouped by page.
        EXPECT_EQ(pagesAndFields, c.pagesAndFields);
    }
}

TEST(Validation, RulesReportEveryFailureInOrder)
{
    const QString portFormat = ". Numer portu ma nie prawidłowy format.";
    const QString passwords = ". Wprowadzone hasła się nie zgadzają lub jedno z nich jest puste.";
    // Expected messages are built by putting the failure's index before the shared texts above, so
    // "0" + portFormat + "\n" is a one-failure message.
    const std::vector<Case> cases = {
        {"all fields valid", [](SettingsState&) {}, "", {}},
        {"empty FK directory and empty year",
         [](SettingsState& s) {
             // The FK directory is numbered before the year: numbering follows rule order, not the
             // field's page.
             s.text["FK_KATALOG"] = "";
             s.text["ROK"] = "";
         },
         "0. Ścieżka katalogu FK nie może pusta.\n1. Rok nie może pusty.\n",
         {"tbsFK/edtFK", "tbsUstawienia/edtRok"}},
        {"user name and both passwords empty",
         [](SettingsState& s) { s.text["USER"] = ""; },
         "",
         {}},
        {"only repeated password, no user name: both problems at once",
         [](SettingsState& s) {
             // An empty user name fails only when a password is given, and a lone repeated
             // password also fails the password rule, so both lines appear.
             s.text["USER"] = "";
             s.passwordRepeat = "tajne";
         },
         "0. Nazwa użytkownika nie może pusta.\n1" + passwords + "\n",
         {"tbsUstawienia/edtUzytkownik", "tbsUstawienia/edtHaslo1"}},
        {"same passwords without user name",
         [](SettingsState& s) {
             s.text["USER"] = "";
             s.text["HASLO"] = "tajne";
             s.passwordRepeat = "tajne";
         },
         "0. Nazwa użytkownika nie może pusta.\n",
         {"tbsUstawienia/edtUzytkownik"}},
        {"only repeated password, with user name",
         [](SettingsState& s) { s.passwordRepeat = "tajne"; },
         "0" + passwords + "\n",
         {"tbsUstawienia/edtHaslo1"}},
        {"passwords differ in letter case",
         [](SettingsState& s) {
             // Passwords are compared with letter case, so "Tajne" and "tajne" differ.
             s.text["HASLO"] = "Tajne";
             s.passwordRepeat = "tajne";
         },
         "0" + passwords + "\n",
         {"tbsUstawienia/edtHaslo1"}},
        {"same passwords with user name",
         [](SettingsState& s) {
             s.text["HASLO"] = "tajne";
             s.passwordRepeat = "tajne";
         },
         "",
         {}},
        {"port with a letter",
         [](SettingsState& s) { s.text["PORT_FTP"] = "x1"; },
         "0" + portFormat + "\n",
         {"tbsUstawienia/edtPort"}},
        {"port with a blank",
         [](SettingsState& s) { s.text["PORT_FTP"] = " 21"; },
         "0" + portFormat + "\n",
         {"tbsUstawienia/edtPort"}},
        {"port that is only a sign",
         [](SettingsState& s) { s.text["PORT_FTP"] = "-"; },
         "0" + portFormat + "\n",
         {"tbsUstawienia/edtPort"}},
        {"port 0", [](SettingsState& s) { s.text["PORT_FTP"] = "0"; }, "", {}},
        {"port -5", [](SettingsState& s) { s.text["PORT_FTP"] = "-5"; }, "", {}},
        {"port +22", [](SettingsState& s) { s.text["PORT_FTP"] = "+22"; }, "", {}},
        {"empty port",
         [](SettingsState& s) { s.text["PORT_FTP"] = ""; },
         "0. Numer portu nie może pusty.\n",
         {"tbsUstawienia/edtPort"}},
        {"voivodeship --- brak",
         [](SettingsState& s) { s.index["KOD_WOJ"] = 0; },
         "0. Kod województwa nie został wybrany.\n",
         {"tbsUstawienia/cmbWoj"}},
        {"no voivodeship selected",
         [](SettingsState& s) { s.index["KOD_WOJ"] = -1; },
         "0. Kod województwa nie został wybrany.\n",
         {"tbsUstawienia/cmbWoj"}},
        {"unit number of blanks only",
         [](SettingsState& s) { s.text["NUMER_JEDN"] = "       "; },
         "0. Numer jednostki nie może pusty.\n",
         {"tbsUstawienia/edtNumerJedn"}},
        {"unit number with one digit", [](SettingsState& s) { s.text["NUMER_JEDN"] = "     7 "; }, "", {}},
        {"nothing filled in",
         [](SettingsState& s) { s = SettingsState(); },
         "0. Ścieżka katalogu FK nie może pusta.\n"
         "1. Ścieżka archiwizacji FK nie może pusta.\n"
         "2. Ścieżka katalogu kadry i płace nie może pusta.\n"
         "3. Ścieżka archiwizacji kadry i płace nie może pusta.\n"
         "4. Numer portu nie może pusty.\n"
         "5. Kod województwa nie został wybrany.\n"
         "6. Numer jednostki nie może pusty.\n"
         "7. Rok nie może pusty.\n"
         "8. Konto wydatków nie może puste.\n"
         "9. Konto dochodów nie może puste.\n"
         "10. Konto planu nie może puste.\n"
         "11. Konto zaangażowania nie może puste.\n",
         {"tbsFK/edtFK", "tbsFK/edtArchFK", "tbsPlace/edtPlace", "tbsPlace/edtPlaceArch",
          "tbsUstawienia/edtPort", "tbsUstawienia/cmbWoj", "tbsUstawienia/edtNumerJedn",
          "tbsUstawienia/edtRok", "tbsFK/edtGenWyd", "tbsFK/edtGenDoch", "tbsFK/edtGenPlan",
          "tbsFK/edtGenZan"}},
    };

    // An existing temporary directory serves as the start directory and is removed when it goes
    // out of scope.
    QTemporaryDir start;
    ASSERT_TRUE(start.isValid());
    runCases(cases, start.path());
}

// The archive directory must not be START, however it is written: sent
// packages would stay where waiting ones lie.
TEST(Validation, ArchiveDirectoryMustNotBeStart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString start = dir.filePath("start");
    // Builds start/arch inside the temporary directory, plus a link beside start that points at
    // it, so each way of naming start can be tried.
    ASSERT_TRUE(QDir().mkpath(start + "/arch"));
    ASSERT_TRUE(QFile::link(start, dir.filePath("link-to-start")));
    // The message shows start with native separators, so the expected line must be built the same
    // way.
    const QString line = "0. Ścieżka archiwizacji FK nie może wskazywać katalogu startowego programu (" +
                         QDir::toNativeSeparators(start) + ").\n";
    // Returns a case callback that sets FK_ARCH; the path is captured by value because the
    // callback is called after archive returns.
    const auto archive = [](const QString& path) {
        return [path](SettingsState& s) { s.text["FK_ARCH"] = path; };
    };
    runCases(
        {
            {"\".\"", archive("."), line, {"tbsFK/edtArchFK"}},
            {"\"./\"", archive("./"), line, {"tbsFK/edtArchFK"}},
            {"START's absolute path", archive(start), line, {"tbsFK/edtArchFK"}},
            {"START through a subdirectory and back", archive("arch/.."), line, {"tbsFK/edtArchFK"}},
            {"START through a link", archive(dir.filePath("link-to-start")), line, {"tbsFK/edtArchFK"}},
            {"START through a missing directory", archive("brak/.."), line, {"tbsFK/edtArchFK"}},
            {"a directory in START", archive("arch"), "", {}},
            {"a directory not made yet", archive("archiwum"), "", {}},
            {"START's parent", archive(".."), "", {}},
        },
        start);
}

// With sending on, the server must be named and the port must be one the
// client can reach; with sending off neither is looked at.
TEST(Validation, SendingNeedsAServerAndAPortFrom1To65535)
{
    QTemporaryDir start;
    ASSERT_TRUE(start.isValid());
    const QString server = ". Nazwa serwera SFTP nie może być pusta.";
    const QString range = ". Numer portu musi być liczbą od 1 do 65535.";
    // The callbacks keep the const char* pointers, which point at string literals that live for
    // the whole program.
    const auto sending = [](const char* serverName, const char* port) {
        return [serverName, port](SettingsState& s) {
            s.bWyslijFTP = true;
            s.text["SERVER_FTP"] = QString::fromUtf8(serverName);
            s.text["PORT_FTP"] = QString::fromUtf8(port);
        };
    };
    const auto notSending = [](const char* serverName, const char* port) {
        return [serverName, port](SettingsState& s) {
            s.bWyslijFTP = false;
            s.text["SERVER_FTP"] = QString::fromUtf8(serverName);
            s.text["PORT_FTP"] = QString::fromUtf8(port);
        };
    };
    runCases(
        {
            {"sending, server and port 22", sending("kvr.example.pl", "22"), "", {}},
            {"sending, port 1", sending("kvr", "1"), "", {}},
            {"sending, port 65535", sending("kvr", "65535"), "", {}},
            {"sending, port +22", sending("kvr", "+22"), "", {}},
            {"sending, empty server", sending("", "22"), "0" + server + "\n", {"tbsUstawienia/edtFTP"}},
            {"sending, port 0", sending("kvr", "0"), "0" + range + "\n", {"tbsUstawienia/edtPort"}},
            {"sending, port -5", sending("kvr", "-5"), "0" + range + "\n", {"tbsUstawienia/edtPort"}},
            {"sending, port 65536", sending("kvr", "65536"), "0" + range + "\n", {"tbsUstawienia/edtPort"}},
            {"sending, port 99999", sending("kvr", "99999"), "0" + range + "\n", {"tbsUstawienia/edtPort"}},
            {"sending, port beyond any int",
             sending("kvr", "99999999999999999999"),
             "0" + range + "\n",
             {"tbsUstawienia/edtPort"}},
            {"sending, port with a letter: the format line alone",
             sending("kvr", "2x"),
             "0. Numer portu ma nie prawidłowy format.\n",
             {"tbsUstawienia/edtPort"}},
            {"not sending: server and range unchecked", notSending("", "99999"), "", {}},
            {"not sending: port 0", notSending("", "0"), "", {}},
        },
        start.path());
}

// Every problem in one message, in rule order, the first field at fault
// named first.
TEST(Validation, EveryNewRuleTogetherInOneMessage)
{
    QTemporaryDir start;
    ASSERT_TRUE(start.isValid());
    runCases({{"all at once",
               [](SettingsState& s) {
                   // Setting "." makes the archive path the start directory, so the first line
                   // names the start path in native form.
                   s.text["FK_ARCH"] = ".";
                   s.text["USER"] = "";
                   s.text["HASLO"] = "tajne";
                   // One character differs from HASLO, so the password rule fails even though both
                   // are filled.
                   s.passwordRepeat = "tajme";
                   s.bWyslijFTP = true;
                   s.text["SERVER_FTP"] = "";
                   s.text["PORT_FTP"] = "99999";
                   s.text["ROK"] = "";
               },
               "0. Ścieżka archiwizacji FK nie może wskazywać katalogu startowego programu (" +
                   QDir::toNativeSeparators(start.path()) +
                   ").\n"
                   "1. Nazwa użytkownika nie może pusta.\n"
                   "2. Wprowadzone hasła się nie zgadzają lub jedno z nich jest puste.\n"
                   "3. Nazwa serwera SFTP nie może być pusta.\n"
                   "4. Numer portu musi być liczbą od 1 do 65535.\n"
                   "5. Rok nie może pusty.\n",
               {"tbsFK/edtArchFK", "tbsUstawienia/edtUzytkownik", "tbsUstawienia/edtHaslo1",
                "tbsUstawienia/edtFTP", "tbsUstawienia/edtPort", "tbsUstawienia/edtRok"}}},
             start.path());
}

TEST(Validation, AccountListsGetTheirClosingComma)
{
    SettingsState state = validState();
    // Without a closing comma this list is completed to "1300," in closedLists.
    state.text["FK_WYD"] = "1300";
    // Already closed, so it is absent from closedLists.
    state.text["FK_DOCH"] = "1301,";
    // An empty list is reported as a failure and gets no comma.
    state.text["FK_PLAN"] = "";
    state.text["FK_ZAN"] = "998,99";
    // An empty start path leaves the archive rule without a failure here.
    const ValidationResult result = checkSettings(state, QString());

    const QHash<QString, QString> expected = {{"FK_WYD", "1300,"}, {"FK_ZAN", "998,99,"}};
    EXPECT_EQ(result.closedLists, expected);
    EXPECT_EQ(result.message(), "0. Konto planu nie może puste.\n");

    state.text["FK_PLAN"] = "998";
    // A single item without its comma also comes back closed.
    EXPECT_EQ(checkSettings(state, QString()).closedLists.value("FK_PLAN"), "998,");
    EXPECT_TRUE(checkSettings(state, QString()).ok())
        << "a list without its comma is completed, not reported";
}

}  // namespace
