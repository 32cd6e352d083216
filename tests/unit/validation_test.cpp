#include "settings/Validation.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "settings/SettingsTable.h"

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The defaults with the four directories filled in: every rule passes.
SettingsState validState()
{
    SettingsState s = defaultSettingsState();
    s.text["edtFK"] = "/dane/fk";
    s.text["edtArchFK"] = "/dane/fk-archiwum";
    s.text["edtPlace"] = "/dane/place";
    s.text["edtPlaceArch"] = "/dane/place-archiwum";
    return s;
}

struct Case {
    const char* what;
    std::function<void(SettingsState&)> change;
    QString message;             // all lines, numbered from 0
    QStringList pagesAndFields;  // "page/field" of each failure
};

TEST(Validation, RulesReportEveryFailureInOrder)
{
    const QString portFormat = ". Numer portu ma nie prawidłowy format.";
    const QString passwords = ". Wprowadzone hasła się nie zgadzają lub jedno z nich jest puste.";
    const std::vector<Case> cases = {
        {"all fields valid", [](SettingsState&) {}, "", {}},
        {"empty FK directory and empty year",
         [](SettingsState& s) {
             s.text["edtFK"] = "";
             s.text["edtRok"] = "";
         },
         "0. Ścieżka katalogu FK nie może pusta.\n1. Rok nie może pusty.\n",
         {"tbsFK/edtFK", "tbsUstawienia/edtRok"}},
        {"user name and both passwords empty",
         [](SettingsState& s) { s.text["edtUzytkownik"] = ""; },
         "",
         {}},
        {"only repeated password, no user name",
         [](SettingsState& s) {
             s.text["edtUzytkownik"] = "";
             s.text["edtHaslo2"] = "tajne";
         },
         "0. Nazwa użytkownika nie może pusta.\n",
         {"tbsUstawienia/edtUzytkownik"}},
        {"only repeated password, with user name",
         [](SettingsState& s) { s.text["edtHaslo2"] = "tajne"; },
         "0" + passwords + "\n",
         {"tbsUstawienia/edtHaslo1"}},
        {"passwords differ in letter case",
         [](SettingsState& s) {
             s.text["edtHaslo1"] = "Tajne";
             s.text["edtHaslo2"] = "tajne";
         },
         "0" + passwords + "\n",
         {"tbsUstawienia/edtHaslo1"}},
        {"same passwords with user name",
         [](SettingsState& s) {
             s.text["edtHaslo1"] = "tajne";
             s.text["edtHaslo2"] = "tajne";
         },
         "",
         {}},
        {"port with a letter",
         [](SettingsState& s) { s.text["edtPort"] = "x1"; },
         "0" + portFormat + "\n",
         {"tbsUstawienia/edtPort"}},
        {"port with a blank",
         [](SettingsState& s) { s.text["edtPort"] = " 21"; },
         "0" + portFormat + "\n",
         {"tbsUstawienia/edtPort"}},
        {"port that is only a sign",
         [](SettingsState& s) { s.text["edtPort"] = "-"; },
         "0" + portFormat + "\n",
         {"tbsUstawienia/edtPort"}},
        {"port 0", [](SettingsState& s) { s.text["edtPort"] = "0"; }, "", {}},
        {"port -5", [](SettingsState& s) { s.text["edtPort"] = "-5"; }, "", {}},
        {"port +22", [](SettingsState& s) { s.text["edtPort"] = "+22"; }, "", {}},
        {"empty port",
         [](SettingsState& s) { s.text["edtPort"] = ""; },
         "0. Numer portu nie może pusty.\n",
         {"tbsUstawienia/edtPort"}},
        {"voivodeship --- brak",
         [](SettingsState& s) { s.index["cmbWoj"] = 0; },
         "0. Kod województwa nie został wybrany.\n",
         {"tbsUstawienia/cmbWoj"}},
        {"no voivodeship selected",
         [](SettingsState& s) { s.index["cmbWoj"] = -1; },
         "0. Kod województwa nie został wybrany.\n",
         {"tbsUstawienia/cmbWoj"}},
        {"unit number of blanks only",
         [](SettingsState& s) { s.text["edtNumerJedn"] = "       "; },
         "0. Numer jednostki nie może pusty.\n",
         {"tbsUstawienia/edtNumerJedn"}},
        {"unit number with one digit", [](SettingsState& s) { s.text["edtNumerJedn"] = "     7 "; }, "", {}},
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

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsState state = validState();
        c.change(state);
        const ValidationResult result = checkSettings(state);
        EXPECT_EQ(result.ok(), c.message.isEmpty());
        EXPECT_EQ(result.message(), c.message);
        QStringList pagesAndFields;
        for (const ValidationFailure& f : result.failures) {
            pagesAndFields << f.page + "/" + f.field;
            EXPECT_TRUE(f.text.startsWith(". ") && !f.text.contains('\n')) << f.text.toStdString();
        }
        EXPECT_EQ(pagesAndFields, c.pagesAndFields);
    }
}

TEST(Validation, AccountListsGetTheirClosingComma)
{
    SettingsState state = validState();
    state.text["edtGenWyd"] = "1300";
    state.text["edtGenDoch"] = "1301,";
    state.text["edtGenPlan"] = "";
    state.text["edtGenZan"] = "998,99";
    const ValidationResult result = checkSettings(state);

    const QHash<QString, QString> expected = {{"edtGenWyd", "1300,"}, {"edtGenZan", "998,99,"}};
    EXPECT_EQ(result.closedLists, expected);
    EXPECT_EQ(result.message(), "0. Konto planu nie może puste.\n");

    state.text["edtGenPlan"] = "998";
    EXPECT_EQ(checkSettings(state).closedLists.value("edtGenPlan"), "998,");
    EXPECT_TRUE(checkSettings(state).ok()) << "a list without its comma is completed, not reported";
}

}  // namespace
