/*
 * Tests the settings file format and its password protection end to end. Covered are the default
 * file written on first start, how each line is parsed into the text, index and check-box maps and
 * the loaded members, and what a save writes back. Also covered: how a stored password behaves
 * against each state of the per-user key, and how failures are reported while the old file stays
 * as it was. A global environment points XDG_CONFIG_HOME at a temporary directory for the whole
 * run, so the key is created there and never in the user's home. Tests that need a key of their
 * own switch that variable through `OwnConfigHome` for their scope and restore it afterwards.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <memory>
#include <utility>
#include <vector>

#include "FailDevice.h"
#include "TestSupport.h"
#include "platform/Win1250.h"
#include "settings/PasswordProtection.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsTable.h"

// Lets googletest print a QString as quoted text in failure messages instead of as raw bytes.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The per-user key lives in a configuration directory of the test's own.
class ConfigHome : public ::testing::Environment {
public:
    // Runs once before any test. Setting the variable here means every key created during the run
    // goes into the temporary directory.
    void SetUp() override
    {
        m_dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_dir->isValid());
        // `encodeName` gives the path in the file system's encoding, which is the form an
        // environment variable must hold.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->path()));
    }
    void TearDown() override { m_dir.reset(); }
    // Reads the variable as it stands now. Inside an `OwnConfigHome` scope it therefore names that
    // scope's directory, not the global one.
    static QString path() { return qEnvironmentVariable("XDG_CONFIG_HOME"); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Registering at static initialisation makes googletest own the environment and call SetUp before
// the first test; the returned pointer is not otherwise needed.
[[maybe_unused]] ::testing::Environment* const kConfigHome =
    ::testing::AddGlobalTestEnvironment(new ConfigHome);

// Splits on LF only, so each line keeps its CR. For example, "a\r\nb\r\n" splits into "a\r", "b\r"
// and "", and the trailing empty piece is dropped, giving 2 lines. That is why comparisons below
// append "\r".
QList<QByteArray> linesOf(const QByteArray& bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Runs `writeSettings` into an in-memory buffer and returns the bytes, so a save can be inspected
// without touching the disk.
QByteArray saved(const SettingsState& state)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(writeSettings(buffer, state));
    return buffer.data();
}

// A setting's value (by setting name) or a member as text: combos as their index, check
// boxes as "1"/"0", "<none>" when the state does not hold it.
QString shown(const SettingsState& s, const QString& name)
{
    // Loaded members are matched by their own names first, so they can be compared alongside
    // settings that share a value. After them, the text map wins over the index map, and the index
    // map over the check boxes.
    if (name == "sWersja")
        return s.sWersja;
    if (name == "sNumerJedn")
        return s.sNumerJedn;
    if (name == "iKodFK")
        return QString::number(s.iKodFK);
    if (name == "iKodPlace")
        return QString::number(s.iKodPlace);
    if (name == "bWyslijFTP")
        return s.bWyslijFTP ? "1" : "0";
    if (name == "sendFlagLoaded")
        return s.sendFlagLoaded ? "1" : "0";
    if (name == "passwordRepeat")
        return s.passwordRepeat;
    if (s.text.contains(name))
        return s.text.value(name);
    if (s.index.contains(name))
        return QString::number(s.index.value(name));
    if (s.checked.contains(name))
        return s.checked.value(name) ? "1" : "0";
    return "<none>";
}

// The 26 default lines that are fixed text, each ending in CRLF. The FK password line is left out
// because its protected value changes with every nonce.
const QByteArray kDefaultLinesWithoutFkPassword =
    "sUSER^userKVR^edtUzytkownik\r\n"
    "sHASLO^^edtHaslo1\r\n"
    "sSERVER_FTP^^edtFTP\r\n"
    "sSCIEZKA_FTP^^edtSciezkaFTP\r\n"
    "iPORT_FTP^21^edtPort\r\n"
    "sWERSJA_KVR^10^edtWersjaKVR\r\n"
    "sKOD_WOJ^B - podlaskie^cmbWoj\r\n"
    "sNUMER_JEDN^1000000^edtNumerJedn\r\n"
    "iFK_DZIEN^14^edtDzienFK\r\n"
    "sFK_KATALOG^^edtFK\r\n"
    "sFK_ARCH^^edtArchFK\r\n"
    "iFK_KOD^2^cmbKodFK\r\n"
    "sPLACE_KATALOG^^edtPlace\r\n"
    "sPLACE_ARCH^^edtPlaceArch\r\n"
    "iPLACE_KOD^2^cmbKodPlace\r\n"
    "sROK^2010^edtRok\r\n"
    "iWYSLIJFTP^0^chbFTP\r\n"
    "iFK_WINDOWS^0^chbWindows\r\n"
    "iFK_DOD_ZNAK^1^chbDodNumer\r\n"
    "iFK_WYD^1300,^edtGenWyd\r\n"
    "iFK_DOCH^1301,^edtGenDoch\r\n"
    "iFK_PLAN^998,^edtGenPlan\r\n"
    "iFK_ZAN^998,^edtGenZan\r\n"
    "sFK_CZESC^85^edtGenCzesc\r\n"
    "sFK_OPER^Operator^edtGenOper\r\n"
    "sFK_UZYTKOWNIK^SYSDBA^edtUzytkownikFK\r\n";

// The FK password line of a default file must hold "masterkey", protected.
void expectProtectedFkPassword(const QByteArray& line)
{
    // ASSERTs stop this helper alone, so the later expectations never slice a line of the wrong
    // shape.
    ASSERT_TRUE(line.startsWith("sFK_HASLO^")) << line.toStdString();
    ASSERT_TRUE(line.endsWith("^edtHasloFK\r")) << line.toStdString();
    // Cuts out the value between the prefix "sFK_HASLO^" (10 characters) and the suffix
    // "^edtHasloFK\r" (12 characters).
    const QString value = QString::fromLatin1(line.mid(10, line.size() - 10 - 12));
    EXPECT_FALSE(value.contains("masterkey"));
    // The value must not be the password in the clear, yet it must unprotect with the current key
    // to the expected default.
    EXPECT_EQ(unprotectPassword(value), std::optional<QString>("masterkey"));
}

TEST(SettingsFile, DefaultFileHoldsEveryDefaultAndTheFkPasswordProtected)
{
    const QByteArray bytes = defaultSettingsFile();
    const QList<QByteArray> lines = linesOf(bytes);
    // 27 lines in all: the 26 fixed lines plus the protected FK password line last.
    ASSERT_EQ(lines.size(), 27);
    QByteArray withoutFkPassword;
    // Rebuilds the fixed part with the LF that `linesOf` removed, so it compares byte for byte
    // with the constant.
    for (int i = 0; i < 26; ++i)
        withoutFkPassword += lines[i] + "\n";
    EXPECT_EQ(withoutFkPassword, kDefaultLinesWithoutFkPassword);
    expectProtectedFkPassword(lines[26]);
    EXPECT_TRUE(bytes.endsWith("\r\n"));
}

// The file does not exist yet, so loading must create it with the defaults, then load them as if
// it had been read.
TEST(SettingsFile, FirstStartCreatesTheDefaultFileAndLoadsTheDefaults)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("config_kvr.ini");
    SettingsState state;
    ASSERT_TRUE(loadSettingsFile(path, state));

    const QList<QByteArray> lines = linesOf(readFileBytes(path));
    ASSERT_EQ(lines.size(), 27);
    // `join('\n')` puts back the LF between the first 26 lines and "\n" adds the last one's,
    // matching the constant's CRLF line ends.
    EXPECT_EQ(lines.mid(0, 26).join('\n') + "\n", kDefaultLinesWithoutFkPassword);
    expectProtectedFkPassword(lines[26]);

    // The default file's values as the loaded state shows them. Combo settings appear as their
    // index: the voivodeship text becomes index 1, and the character standard value 2 is index 2.
    const std::vector<std::pair<QString, QString>> expected = {
        {"USER", "userKVR"},
        {"HASLO", ""},
        {"passwordRepeat", ""},
        {"PORT_FTP", "21"},
        {"WERSJA_KVR", "10"},
        {"sWersja", "10"},
        {"KOD_WOJ", "1"},  // "B - podlaskie"
        {"NUMER_JEDN", "1000000"},
        {"sNumerJedn", "1000000"},
        {"FK_DZIEN", "14"},
        {"FK_KOD", "2"},  // "Latin"
        {"iKodFK", "2"},
        {"PLACE_KOD", "2"},
        {"iKodPlace", "2"},
        {"ROK", "2010"},
        {"WYSLIJFTP", "0"},
        {"bWyslijFTP", "0"},
        {"sendFlagLoaded", "1"},
        {"FK_WINDOWS", "0"},
        {"FK_DOD_ZNAK", "1"},
        {"FK_WYD", "1300,"},
        {"FK_DOCH", "1301,"},
        {"FK_PLAN", "998,"},
        {"FK_ZAN", "998,"},
        {"FK_CZESC", "85"},
        {"FK_OPER", "Operator"},
        {"FK_UZYTKOWNIK", "SYSDBA"},
        {"FK_HASLO", "masterkey"},
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(shown(state, name), value) << name.toStdString();

    // Whatever loading the created file yields must equal the built-in default state in all three
    // maps.
    const SettingsState defaults = defaultSettingsState();
    EXPECT_EQ(state.text, defaults.text);
    EXPECT_EQ(state.index, defaults.index);
    EXPECT_EQ(state.checked, defaults.checked);
}

// One line-parsing rule: its name for the trace, the file bytes, the expected `shown()` values,
// and optionally one line the following save must contain.
struct LoadCase {
    const char* what;
    QByteArray file;
    std::vector<std::pair<QString, QString>> expected;  // shown(...) after loading
    QByteArray savedLine = {};                          // a line the next save writes
};

TEST(SettingsFile, LoadingFollowsTheRulesOfEachKindOfControl)
{
    // 306 characters of path, so the whole line is well past 255 characters; the case checks that
    // such a line is neither cut nor dropped.
    const QString longPath = "/dane/" + QString(300, 'k');
    const std::vector<LoadCase> cases = {
        {"voivodeship in other letter case", "sKOD_WOJ^b - PODLASKIE^cmbWoj\r\n", {{"KOD_WOJ", "1"}}},
        {"voivodeship with Polish letters in other case",
         win1250::encode("sKOD_WOJ^E - ŁÓDZKIE^cmbWoj\r\n"),
         {{"KOD_WOJ", "4"}}},
        {"unknown voivodeship", "sKOD_WOJ^X - nieznane^cmbWoj\r\n", {{"KOD_WOJ", "-1"}}, "sKOD_WOJ^^cmbWoj"},
        {"empty send flag",
         "iWYSLIJFTP^^chbFTP\r\n",
         {{"WYSLIJFTP", "1"}, {"bWyslijFTP", "1"}, {"sendFlagLoaded", "1"}}},
        {"send flag other than 0", "iWYSLIJFTP^nie^chbFTP\r\n", {{"WYSLIJFTP", "1"}, {"bWyslijFTP", "1"}}},
        {"last occurrence wins",
         "iWYSLIJFTP^1^chbFTP\r\niWYSLIJFTP^0^chbFTP\r\n",
         {{"WYSLIJFTP", "0"}, {"bWyslijFTP", "0"}}},
        {"no send flag line", "sROK^2030^edtRok\r\n", {{"sendFlagLoaded", "0"}, {"ROK", "2030"}}},
        {"character standard 1", "iFK_KOD^1^cmbKodFK\r\n", {{"FK_KOD", "1"}, {"iKodFK", "1"}}},
        {"character standard out of range",
         "iFK_KOD^5^cmbKodFK\r\n",
         {{"FK_KOD", "-1"}, {"iKodFK", "5"}},
         "iFK_KOD^-1^cmbKodFK"},
        {"character standard negative",
         "iPLACE_KOD^-1^cmbKodPlace\r\n",
         {{"PLACE_KOD", "-1"}, {"iKodPlace", "-1"}}},
        {"character standard not a number",
         "iPLACE_KOD^abc^cmbKodPlace\r\niFK_KOD^^cmbKodFK\r\n",
         {{"PLACE_KOD", "-1"}, {"iKodPlace", "0"}, {"FK_KOD", "-1"}, {"iKodFK", "0"}},
         "iPLACE_KOD^-1^cmbKodPlace"},
        {"no second separator", "sUSER^nowy\r\n", {{"USER", ""}}},
        {"key in other letter case", "suser^inny^edtUzytkownik\r\n", {{"USER", "userKVR"}}},
        {"unknown key and line without separator",
         "sNIEZNANY^x^edtX\r\nbez separatora\r\n\r\n",
         {{"sNIEZNANY", "<none>"}, {"edtX", "<none>"}, {"USER", "userKVR"}}},
        {"extra fields after the control", "sROK^2031^edtRok^zbedne\r\n", {{"ROK", "2031"}}},
        {"LF line ends, no final line end",
         "sROK^2024^edtRok\nsFK_CZESC^12^edtGenCzesc",
         {{"ROK", "2024"}, {"FK_CZESC", "12"}}},
        {"Windows-1250 text",
         win1250::encode("sFK_KATALOG^/dane/Księgowość^edtFK\r\n"),
         {{"FK_KATALOG", "/dane/Księgowość"}}},
        {"line longer than 255 characters",
         win1250::encode("sFK_KATALOG^" + longPath + "^edtFK\r\n"),
         {{"FK_KATALOG", longPath}},
         win1250::encode("sFK_KATALOG^" + longPath + "^edtFK")},
        {"copies of version and unit number",
         "sWERSJA_KVR^11^edtWersjaKVR\r\nsNUMER_JEDN^1234567^edtNumerJedn\r\n",
         {{"WERSJA_KVR", "11"}, {"sWersja", "11"}, {"NUMER_JEDN", "1234567"}, {"sNumerJedn", "1234567"}}},
        {"check boxes",
         "iFK_WINDOWS^1^chbWindows\r\niFK_DOD_ZNAK^0^chbDodNumer\r\n",
         {{"FK_WINDOWS", "1"}, {"FK_DOD_ZNAK", "0"}}},
        {"password stored in the clear",
         "sHASLO^tajne^edtHaslo1\r\n",
         {{"HASLO", "tajne"}, {"passwordRepeat", "tajne"}}},
    };

    // Each case starts from the defaults, so a setting missing from the file keeps its default
    // value, as the unknown-key and other-case-key cases expect.
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath("config_kvr.ini");
        writeFileBytes(path, c.file);
        SettingsState state = defaultSettingsState();
        // Cleared so that a case can see whether the file's send-flag line set it: it stays "0"
        // when the file has no such line.
        state.sendFlagLoaded = false;
        ASSERT_TRUE(loadSettingsFile(path, state));
        for (const auto& [name, value] : c.expected)
            EXPECT_EQ(shown(state, name), value) << name.toStdString();

        const QList<QByteArray> lines = linesOf(saved(state));
        // A save writes all 27 lines whatever the loaded file held, whether it had fewer lines,
        // unknown keys or duplicates.
        EXPECT_EQ(lines.size(), 27);
        if (!c.savedLine.isEmpty()) {
            // A case's `savedLine` shows how a value the load could not place is written back. For
            // example, an unknown voivodeship is saved with an empty value, and a character
            // standard of 5 is saved as -1.
            EXPECT_TRUE(lines.contains(c.savedLine + "\r")) << saved(state).toStdString();
        }
    }
}

// Sets every kind of value away from its default, saves it to a real file and loads it back into a
// fresh state, which must equal the one saved.
TEST(SettingsFile, SavedSettingsLoadBackTheSame)
{
    SettingsState state = defaultSettingsState();
    state.text["USER"] = "jednostka7";
    // The caret is the field separator and ł is outside ASCII, yet the password loads back the
    // same because it is stored protected.
    state.text["HASLO"] = "Hasło^ z daszkiem";
    state.passwordRepeat = "Hasło^ z daszkiem";
    state.text["SERVER_FTP"] = "kvr.example.pl";
    state.text["SCIEZKA_FTP"] = "/kvr/przychodzące";
    state.text["PORT_FTP"] = "2222";
    state.text["NUMER_JEDN"] = "1234567";
    state.text["FK_DZIEN"] = "20";
    state.text["FK_KATALOG"] = "/dane/fk";
    state.text["FK_ARCH"] = "/dane/fk-archiwum";
    state.text["PLACE_KATALOG"] = "/dane/płace";
    state.text["PLACE_ARCH"] = "/dane/płace-archiwum";
    state.text["ROK"] = "2025";
    state.text["FK_WYD"] = "1300,1310,";
    state.text["FK_OPER"] = "Zofia Żółkiewska";
    state.text["FK_UZYTKOWNIK"] = "KSIEGOWA";
    state.text["FK_HASLO"] = "fk-hasło";
    state.index["KOD_WOJ"] = 16;
    state.index["FK_KOD"] = 1;
    state.index["PLACE_KOD"] = 0;
    state.checked["WYSLIJFTP"] = true;
    state.checked["FK_WINDOWS"] = true;
    state.checked["FK_DOD_ZNAK"] = false;

    QTemporaryDir dir;
    const QString path = dir.filePath("config_kvr.ini");
    ASSERT_TRUE(saveSettingsFile(path, state));
    const QByteArray bytes = readFileBytes(path);
    // Neither password appears in the clear in the file bytes.
    EXPECT_FALSE(bytes.contains(win1250::encode("Hasło"))) << "passwords are not stored in the clear";
    EXPECT_FALSE(bytes.contains("fk-has"));
    // Equal counts of CRLF and LF mean every line ends in CRLF and no bare LF was written.
    EXPECT_EQ(bytes.count("\r\n"), 27);
    EXPECT_EQ(bytes.count('\n'), 27);

    SettingsState loaded;
    ASSERT_TRUE(loadSettingsFile(path, loaded));
    EXPECT_EQ(loaded.text, state.text);
    EXPECT_EQ(loaded.index, state.index);
    EXPECT_EQ(loaded.checked, state.checked);
    EXPECT_EQ(loaded.sNumerJedn, "1234567");
    EXPECT_EQ(loaded.iKodFK, 1);
    EXPECT_EQ(loaded.iKodPlace, 0);
    EXPECT_TRUE(loaded.bWyslijFTP);

    // Saving with a protected password created the per-user key. Its directory must be readable
    // only by the owner (0700) and the key file by the owner alone (0600).
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(ConfigHome::path() + "/tarvin").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(ConfigHome::path() + "/tarvin/secret.key").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Through `writeSettings`, carets, CR and LF inside a value are dropped, so a value can neither
// add a field nor start a line.
TEST(SettingsFile, ValuesNeverBreakTheLineFormat)
{
    SettingsState state = defaultSettingsState();
    state.text["SCIEZKA_FTP"] = "/kvr^/we\r\njście";
    state.text["USER"] = "a\nsROK^1999";
    const QByteArray bytes = saved(state);
    EXPECT_EQ(linesOf(bytes).size(), 27);
    EXPECT_TRUE(bytes.contains(win1250::encode("sSCIEZKA_FTP^/kvr/wejście^edtSciezkaFTP\r\n")));
    // The injected "sROK^1999" becomes part of the USER value, and ROK keeps its default 2010.
    EXPECT_TRUE(bytes.contains("sUSER^asROK1999^edtUzytkownik\r\n"));
    EXPECT_TRUE(bytes.contains("sROK^2010^edtRok\r\n"));
}

// The line of a key in the file, line end included ("" when missing).
QByteArray lineOfKey(const QByteArray& file, const QByteArray& key)
{
    // The key either starts the file or follows an LF. When neither holds, `indexOf` gives -1, so
    // `at` is 0 and the check below returns the empty result.
    const qsizetype at = file.startsWith(key + "^") ? 0 : file.indexOf("\n" + key + "^") + 1;
    if (at < 0 || (at == 0 && !file.startsWith(key + "^")))
        return {};
    // Takes the line through its CRLF: from `at` up to the position of the next "\r\n" plus its 2
    // bytes.
    return file.mid(at, file.indexOf("\r\n", at) + 2 - at);
}

// Runs the body with the per-user key in a configuration directory of its own.
class OwnConfigHome {
public:
    // Saves the current value first, then points the variable at this object's own temporary
    // directory.
    OwnConfigHome() : m_previous(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
    }
    // Restores the saved value before the members are destroyed, so the directory is removed only
    // after the variable stops naming it.
    ~OwnConfigHome() { qputenv("XDG_CONFIG_HOME", m_previous); }
    // Not copyable, so the variable cannot be restored twice or restored out of order.
    OwnConfigHome(const OwnConfigHome&) = delete;
    OwnConfigHome& operator=(const OwnConfigHome&) = delete;
    QString keyPath() const { return m_dir.path() + "/tarvin/secret.key"; }

private:
    QByteArray m_previous;
    QTemporaryDir m_dir;
};

// An editor may save the file with a UTF-8 byte order mark in front, or
// paste lines that carry one: it is no part of a key. The next save writes
// the file as the program always does, without it.
TEST(SettingsFile, AByteOrderMarkIsIgnoredAndNotWrittenBack)
{
    OwnConfigHome home;
    QTemporaryDir dir;
    const QString path = dir.filePath("config_kvr.ini");
    // The three bytes of a UTF-8 byte order mark.
    const QByteArray bom("\xEF\xBB\xBF");
    // Marks appear at the file's start, doubled before a line, and inside a value, to test each
    // place separately.
    writeFileBytes(path, bom + "sUSER^kvr^edtUzytkownik\r\n" + bom + bom + "sROK^2011^edtRok\r\n" +
                             "sFK_OPER^" + bom + "Kowalski^edtGenOper\r\n");
    SettingsState state;
    ASSERT_TRUE(loadSettingsFile(path, state));
    EXPECT_EQ(state.textOf("USER"), "kvr");
    EXPECT_EQ(state.textOf("ROK"), "2011");
    // Inside a value it is the value's own (three Windows-1250 characters).
    EXPECT_EQ(state.textOf("FK_OPER"), QString::fromUtf8("ď»żKowalski"));

    // The value is replaced by hand, so the save below has no mark left to write except one it
    // would add itself.
    state.text["FK_OPER"] = "Kowalski";
    QString error;
    ASSERT_TRUE(saveSettingsFile(path, state, error)) << error.toStdString();
    const QByteArray after = readFileBytes(path);
    EXPECT_TRUE(after.startsWith("sUSER^kvr^edtUzytkownik\r\n")) << after.left(40).toStdString();
    // No mark anywhere, neither in front of the file nor before the line that carried two.
    EXPECT_FALSE(after.contains(bom));
    EXPECT_TRUE(after.contains("\r\nsROK^2011^edtRok\r\n"));
}

// A password in the clear is a password, whatever its length and alphabet:
// Base64 text long enough to hold a sealed box included.
TEST(SettingsFile, UnmarkedValuesArePlainPasswordsOfAnyLength)
{
    OwnConfigHome home;
    // A key now exists, so every value below is judged against a working key rather than a missing
    // one.
    ASSERT_FALSE(protectPassword("klucz").isEmpty());  // a key exists, as after any save
    // Lengths on both sides of 53 and 54 give Base64 text as long as protected values can be, so
    // length alone must not make a value look protected.
    for (const int length : {20, 53, 54, 60, 90}) {
        QByteArray raw;
        // The 68 bytes are arbitrary, and their Base64 text serves only as password text made of
        // the Base64 alphabet.
        for (int i = 0; i < 68; ++i)
            raw.append(char(i * 37 + 11));
        const QString plain = QString::fromLatin1(raw.toBase64().left(length));
        SCOPED_TRACE(length);
        const StoredPassword opened = openStoredPassword(plain);
        EXPECT_EQ(opened.kind, StoredPassword::Kind::Plain);
        EXPECT_FALSE(opened.marked);
        EXPECT_EQ(opened.password, plain);
        EXPECT_EQ(unprotectPassword(plain), std::nullopt) << "nothing to unprotect";

        QTemporaryDir dir;
        const QString path = dir.filePath("config_kvr.ini");
        writeFileBytes(path, "sHASLO^" + plain.toLatin1() + "^edtHaslo1\r\n");
        SettingsState state;
        ASSERT_TRUE(loadSettingsFile(path, state));
        EXPECT_EQ(state.textOf("HASLO"), plain);
        // A plain password that loads as itself is usable, so nothing is reported.
        EXPECT_TRUE(state.unusablePasswords().isEmpty());
    }
}

TEST(SettingsFile, ProtectedValuesCarryTheMarker)
{
    OwnConfigHome home;
    const QString marked = protectPassword("tajne");
    EXPECT_TRUE(marked.startsWith(protectedValueMarker())) << marked.toStdString();
    EXPECT_EQ(unprotectPassword(marked), std::optional<QString>("tajne"));
    // Each protection uses a new nonce, so protecting the same password twice gives different
    // text.
    EXPECT_NE(protectPassword("tajne"), marked) << "a fresh nonce every time";
    // An empty password stays empty in both directions, so an empty field is never protected.
    EXPECT_EQ(protectPassword(""), "");
    EXPECT_EQ(unprotectPassword(""), std::optional<QString>(""));
    // Each of these must fail to unprotect: plain text, a protected value cut short, non-ASCII
    // text, a protected value with a character appended, and the marker in front of short Base64
    // text.
    for (const QString& stored : {QString("tajne"), QString("QUJD"), marked.left(marked.size() - 4),
                                  QString("zażółć"), marked + "!", protectedValueMarker() + "QUJD"})
        EXPECT_EQ(unprotectPassword(stored), std::nullopt) << stored.toStdString();
}

// Every state of the per-user key against every form of a stored password:
// a protected value that does not unprotect is never used, its line is kept
// as it is by a save, and the same key restored opens it again.
TEST(SettingsFile, StoredPasswordAgainstEveryStateOfTheKey)
{
    enum class Key { Fine, Missing, Damaged, Other };
    // Unmarked: the Base64 text of a protected value without its marker,
    // which is a plain password like any other.
    enum class Value { Marked, Unmarked, Plain };
    struct Case {
        Key key;
        Value value;
        const char* loaded;   // the field after loading; nullptr: the stored text itself
        const char* problem;  // part of the reason; "" when the password is used
    };
    // Twelve cases, four key states times three stored forms. Only a marked value depends on the
    // key: with a fine key it opens, and with any other key state it loads empty with a reason.
    const std::vector<Case> cases = {
        {Key::Fine, Value::Marked, "tajne", ""},
        {Key::Fine, Value::Unmarked, nullptr, ""},
        {Key::Fine, Value::Plain, "tajne", ""},
        {Key::Missing, Value::Marked, "", "brak pliku klucza ochrony haseł "},
        {Key::Missing, Value::Unmarked, nullptr, ""},
        {Key::Missing, Value::Plain, "tajne", ""},
        {Key::Damaged, Value::Marked, "", "jest uszkodzony lub nieczytelny"},
        {Key::Damaged, Value::Unmarked, nullptr, ""},
        {Key::Damaged, Value::Plain, "tajne", ""},
        {Key::Other, Value::Marked, "", "hasło zabezpieczono innym kluczem"},
        {Key::Other, Value::Unmarked, nullptr, ""},
        {Key::Other, Value::Plain, "tajne", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "key " << int(c.key) << ", value " << int(c.value));
        OwnConfigHome home;
        const QString marked = protectPassword("tajne");
        // Kept so the original key can be written back at the end of the case.
        const QByteArray key = readFileBytes(home.keyPath());
        // A working key file is 32 bytes long.
        ASSERT_EQ(key.size(), 32);
        // Unmarked is the marked text with its marker removed, so it has the same Base64 body but
        // is read as a plain password.
        const QString stored = c.value == Value::Marked     ? marked
                               : c.value == Value::Unmarked ? marked.mid(protectedValueMarker().size())
                                                            : QString("tajne");
        switch (c.key) {
            case Key::Fine:
                break;
            case Key::Missing:
                ASSERT_TRUE(QFile::remove(home.keyPath()));
                break;
            case Key::Damaged:
                // Too short to be a key.
                writeFileBytes(home.keyPath(), "krotki");
                break;
            case Key::Other:
                // The right length but not the key that protected the value.
                writeFileBytes(home.keyPath(), QByteArray(32, 'Q'));
                break;
        }

        QTemporaryDir dir;
        const QString path = dir.filePath("config_kvr.ini");
        const QByteArray line = "sHASLO^" + stored.toLatin1() + "^edtHaslo1\r\n";
        writeFileBytes(path, line + "sROK^2010^edtRok\r\n");
        SettingsState state;
        ASSERT_TRUE(loadSettingsFile(path, state));
        const QString loaded = c.loaded ? QString::fromUtf8(c.loaded) : stored;
        EXPECT_EQ(state.textOf("HASLO"), loaded);
        // The repeat field loads the same value, so the two never differ right after a load.
        EXPECT_EQ(state.passwordRepeat, loaded);
        const QString message = unusablePasswordsMessage(state);
        if (QByteArray(c.problem).isEmpty()) {
            EXPECT_TRUE(state.unusablePasswords().isEmpty());
            EXPECT_EQ(message, "");
        } else {
            EXPECT_EQ(state.unusablePasswords(), QStringList{"HASLO"});
            EXPECT_TRUE(message.contains(QString::fromUtf8(c.problem))) << message.toStdString();
            EXPECT_TRUE(message.contains("hasło serwera SFTP")) << message.toStdString();
            EXPECT_TRUE(message.contains("Wprowadź hasło ponownie")) << message.toStdString();
            EXPECT_TRUE(message.contains(QDir::toNativeSeparators(home.keyPath()))) << message.toStdString();
            // Asked about FK_HASLO alone, which loaded without trouble, the message is empty even
            // though HASLO is unusable.
            EXPECT_EQ(unusablePasswordsMessage(state, {"FK_HASLO"}), "");
        }

        // A save while the field is untouched.
        state.text["ROK"] = "2011";
        QString error;
        const bool saved = saveSettingsFile(path, state, error);
        const QByteArray after = readFileBytes(path);
        // Saving must protect a plain password. With a damaged key that cannot be done, so the
        // save fails, with the file's path and the key's condition in the error, and leaves the
        // line unchanged. A missing key does not fail this way.
        if (c.value != Value::Marked && c.key == Key::Damaged) {
            // The plain password must be protected, and the key is damaged.
            EXPECT_FALSE(saved);
            EXPECT_TRUE(
                error.startsWith("Nie można zapisać pliku ustawień " + QDir::toNativeSeparators(path)))
                << error.toStdString();
            EXPECT_TRUE(error.contains("jest uszkodzony lub nieczytelny")) << error.toStdString();
            EXPECT_EQ(lineOfKey(after, "sHASLO"), line);
            continue;
        }
        ASSERT_TRUE(saved) << error.toStdString();
        EXPECT_TRUE(after.contains("sROK^2011^edtRok\r\n"));
        const bool protectedStored = c.value == Value::Marked;
        // A marked value that did not open is written back byte for byte, so the password is not
        // lost while the key is wrong.
        if (protectedStored && loaded.isEmpty()) {
            EXPECT_EQ(lineOfKey(after, "sHASLO"), line) << "kept as stored";
        } else if (c.value == Value::Marked) {
            EXPECT_EQ(lineOfKey(after, "sHASLO"), line) << "never protected a second time";
        } else {
            // Protected now, with the marker; it opens to the same password.
            const QByteArray first = lineOfKey(after, "sHASLO");
            // Cuts out the value between "sHASLO^" (7 characters) and "^edtHaslo1\r\n" (12
            // characters).
            const QString value = QString::fromLatin1(first.mid(7, first.size() - 7 - 12));
            EXPECT_TRUE(value.startsWith(protectedValueMarker())) << first.toStdString();
            EXPECT_EQ(unprotectPassword(value), std::optional<QString>(loaded));
        }

        // The original key restored: a value that was kept opens again.
        if (protectedStored && loaded.isEmpty()) {
            writeFileBytes(home.keyPath(), key);
            SettingsState again;
            ASSERT_TRUE(loadSettingsFile(path, again));
            EXPECT_EQ(again.textOf("HASLO"), "tajne");
            EXPECT_TRUE(again.unusablePasswords().isEmpty());
        }
    }
}

// A new password typed over one that did not unprotect replaces it; the
// stored one is no longer kept.
TEST(SettingsFile, ANewPasswordReplacesOneThatDidNotUnprotect)
{
    OwnConfigHome home;
    const QString marked = protectPassword("stare");
    // With the key gone, the stored value can no longer be unprotected, so it loads as unusable.
    ASSERT_TRUE(QFile::remove(home.keyPath()));
    QTemporaryDir dir;
    const QString path = dir.filePath("config_kvr.ini");
    writeFileBytes(path, "sHASLO^" + marked.toLatin1() + "^edtHaslo1\r\n");
    SettingsState state;
    ASSERT_TRUE(loadSettingsFile(path, state));
    ASSERT_EQ(state.unusablePasswords(), QStringList{"HASLO"});

    state.text["HASLO"] = "nowe";
    state.passwordRepeat = "nowe";
    QString error;
    ASSERT_TRUE(saveSettingsFile(path, state, error)) << error.toStdString();
    // The unusable list is cleared by the save once a new password is typed over the field.
    EXPECT_TRUE(state.unusablePasswords().isEmpty());
    EXPECT_FALSE(readFileBytes(path).contains(marked.toLatin1()));

    // Cleared afterwards: saved empty, not the old value.
    state.text["HASLO"] = "";
    state.passwordRepeat = "";
    ASSERT_TRUE(saveSettingsFile(path, state, error)) << error.toStdString();
    EXPECT_EQ(lineOfKey(readFileBytes(path), "sHASLO"), "sHASLO^^edtHaslo1\r\n");
}

// When no key can be made (no configuration directory can be created), the
// first start still writes the defaults, its password lines empty, and says
// why.
TEST(SettingsFile, FirstStartWithoutAKeyWritesTheDefaultsWithEmptyPasswords)
{
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    QTemporaryDir dir;
    // A regular file placed where the configuration directory's parent should be, so no key
    // directory can be created below it.
    writeFileBytes(dir.filePath("plik"), "to nie katalog");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("plik/config")));

    const QString path = dir.filePath("start/config_kvr.ini");
    QDir().mkpath(dir.filePath("start"));
    SettingsState state;
    QStringList warnings;
    const bool loaded = loadSettingsFile(path, state, &warnings);
    // Restored straight after the load, before any ASSERT can end the test with the variable still
    // changed.
    qputenv("XDG_CONFIG_HOME", previous);

    ASSERT_TRUE(loaded);
    const QList<QByteArray> lines = linesOf(readFileBytes(path));
    ASSERT_EQ(lines.size(), 27);
    EXPECT_EQ(lines.mid(0, 26).join('\n') + "\n", kDefaultLinesWithoutFkPassword);
    // Without a key, the FK password line is written empty rather than holding the default in the
    // clear.
    EXPECT_EQ(lines[26], "sFK_HASLO^^edtHasloFK\r");
    EXPECT_EQ(state.textOf("FK_HASLO"), "");
    EXPECT_EQ(state.textOf("USER"), "userKVR");
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith("Plik ustawień " + path + " utworzono z pustymi hasłami"))
        << warnings[0].toStdString();
    EXPECT_TRUE(warnings[0].contains("Nie można utworzyć klucza ochrony haseł")) << warnings[0].toStdString();

    // A START where the file cannot be created is said too.
    SettingsState none;
    QStringList noFile;
    // The "brak" directory does not exist, so the file cannot be created. The load fails with
    // exactly one warning that names the path.
    EXPECT_FALSE(loadSettingsFile(dir.filePath("brak/config_kvr.ini"), none, &noFile));
    ASSERT_EQ(noFile.size(), 1);
    EXPECT_TRUE(
        noFile[0].startsWith("Nie można utworzyć pliku ustawień " + dir.filePath("brak/config_kvr.ini")))
        << noFile[0].toStdString();
}

// `unstorableCharacter` returns the first character the file cannot hold, or "" when there is
// none. Letters outside Windows-1250, a character outside the BMP, the caret and LF are all named.
TEST(SettingsFile, CharactersTheFileCannotHoldAreNamed)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {"/dane/fk", ""}, {"/dane/Księgowość – €", ""}, {"/home/ана/fk", "а"},
        {"a^b", "^"},     {"wiersz\ndrugi", "\n"},      {"x\U0001F600y", "\U0001F600"},
        {"ÿ", "ÿ"},
    };
    for (const auto& [value, bad] : cases)
        EXPECT_EQ(unstorableCharacter(value), bad) << value.toStdString();
    EXPECT_EQ(unstorableCharacterMessage("а"),
              "Znaku „а” nie można zapisać w pliku ustawień (Windows-1250).");

    // Nothing is saved that would come back as "?".
    QTemporaryDir dir;
    const QString path = dir.filePath("config_kvr.ini");
    writeFileBytes(path, "sROK^2001^edtRok\r\n");
    SettingsState state = defaultSettingsState();
    state.text["FK_KATALOG"] = "/home/ана/fk";
    QString error;
    EXPECT_FALSE(saveSettingsFile(path, state, error));
    // The error names the setting's key and the character that cannot be saved.
    EXPECT_TRUE(error.contains("sFK_KATALOG zawiera znak „а”")) << error.toStdString();
    EXPECT_EQ(readFileBytes(path), "sROK^2001^edtRok\r\n");
}

TEST(SettingsFile, FailedWriteReportsFailureAndKeepsTheOldFile)
{
    const SettingsState state = defaultSettingsState();
    const qint64 whole = saved(state).size();
    // Capacities below the full size make the write fail, from nothing written, through partway,
    // to one byte short.
    for (const qint64 capacity : {qint64(0), qint64(40), whole - 1}) {
        FailDevice device(capacity);
        EXPECT_FALSE(writeSettings(device, state)) << capacity;
    }
    // Exactly the full size is enough, so the check does not demand spare room.
    FailDevice roomy(whole);
    EXPECT_TRUE(writeSettings(roomy, state));

    QTemporaryDir dir;
    const QString path = dir.filePath("config_kvr.ini");
    const QByteArray old = "sROK^2001^edtRok\r\n";
    writeFileBytes(path, old);

    // The disk takes only the first 100 bytes of any file.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    // SIGXFSZ is ignored, so a write past the limit fails with an error instead of ending the test
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = limit;
    // 100 bytes is less than the 27-line file, so the save must fail partway through writing.
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = saveSettingsFile(path, state);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(readFileBytes(path), old);
    // Hidden files are listed too: after the failure, only the old settings file may remain in the
    // directory.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"config_kvr.ini"});

    // The directory "brak" does not exist, so the save fails before writing.
    EXPECT_FALSE(saveSettingsFile(dir.filePath("brak/config_kvr.ini"), state));

    // Each failure says why, naming the file.
    SettingsState copy = state;
    QString error;
    ::setrlimit(RLIMIT_FSIZE, &small);
    std::signal(SIGXFSZ, SIG_IGN);
    EXPECT_FALSE(saveSettingsFile(path, copy, error));
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(error.startsWith("Nie można zapisać pliku ustawień " + path + ": ")) << error.toStdString();
    // Some reason must follow the colon; the error is longer than the prefix followed by a bare
    // full stop.
    EXPECT_GT(error.size(), ("Nie można zapisać pliku ustawień " + path + ": .").size());

    const QString standing = dir.filePath("katalog/config_kvr.ini");
    // `mkpath` on the whole path makes a directory named config_kvr.ini where the file should be.
    ASSERT_TRUE(QDir().mkpath(standing));
    EXPECT_FALSE(saveSettingsFile(standing, copy, error));
    EXPECT_EQ(error, "Nie można zapisać pliku ustawień " + standing + ": w miejscu pliku jest katalog.");
}

// A load that fails must change nothing in the state passed in, whether the path is a directory or
// lies in a directory that does not exist.
TEST(SettingsFile, UnreadableFileLeavesTheStateAsItWas)
{
    QTemporaryDir dir;
    SettingsState state = defaultSettingsState();
    state.text["ROK"] = "2099";
    // A directory where the file should be: it can be neither created nor read.
    ASSERT_TRUE(QDir(dir.path()).mkdir("config_kvr.ini"));
    EXPECT_FALSE(loadSettingsFile(dir.filePath("config_kvr.ini"), state));
    EXPECT_FALSE(loadSettingsFile(dir.filePath("brak/config_kvr.ini"), state));
    EXPECT_EQ(state.text.value("ROK"), "2099");
    // The failed load did not create the missing directory either.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("brak")));
}

}  // namespace
