/*
 * Checks that each builder turns a settings file loaded from disk into the right request or export
 * parameters: export settings, a sending request, a feed request and an account-map request. Every
 * test loads the same complete file through `loaded()`, which writes it to a temporary path and
 * runs `loadSettingsFile` on it. The test then lists field by field what the builder must carry.
 * `expectFields` reads each field through a lambda and reports any mismatch under the field's
 * setting name. Where one builder must agree with another, the expected value is taken from that
 * other builder's result rather than written out.
 */
#include "settings/Requests.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <vector>

#include "settings/SettingsFile.h"

namespace {

// Every setting with a value of its own, as a settings file holds it.
const QByteArray kSettingsFile =
    "sUSER^uzytkownik-sftp^edtUzytkownik\r\n"
    "sHASLO^haslo-sftp^edtHaslo1\r\n"
    "sSERVER_FTP^kvr.example.pl^edtFTP\r\n"
    "sSCIEZKA_FTP^/kvr/we^edtSciezkaFTP\r\n"
    "iPORT_FTP^2222^edtPort\r\n"
    "sWERSJA_KVR^11^edtWersjaKVR\r\n"
    "sKOD_WOJ^B - podlaskie^cmbWoj\r\n"
    "sNUMER_JEDN^1234567^edtNumerJedn\r\n"
    "iFK_DZIEN^20^edtDzienFK\r\n"
    "sFK_KATALOG^/dane/fk^edtFK\r\n"
    "sFK_ARCH^/dane/fk-archiwum^edtArchFK\r\n"
    "iFK_KOD^1^cmbKodFK\r\n"
    "sPLACE_KATALOG^/dane/place^edtPlace\r\n"
    "sPLACE_ARCH^/dane/place-archiwum^edtPlaceArch\r\n"
    "iPLACE_KOD^0^cmbKodPlace\r\n"
    "sROK^2025^edtRok\r\n"
    "iWYSLIJFTP^1^chbFTP\r\n"
    "iFK_WINDOWS^1^chbWindows\r\n"
    "iFK_DOD_ZNAK^1^chbDodNumer\r\n"
    "iFK_WYD^1300,1310,^edtGenWyd\r\n"
    "iFK_DOCH^1301,^edtGenDoch\r\n"
    "iFK_PLAN^998,997,^edtGenPlan\r\n"
    "iFK_ZAN^996,^edtGenZan\r\n"
    "sFK_CZESC^42^edtGenCzesc\r\n"
    "sFK_OPER^Zofia^edtGenOper\r\n"
    "sFK_UZYTKOWNIK^KSIEGOWA^edtUzytkownikFK\r\n"
    "sFK_HASLO^haslo-fk^edtHasloFK\r\n";

// Writes the given bytes to a fresh temporary file, loads them into a new state and returns that
// state by value. The temporary directory is removed on return, so nothing may keep the path.
SettingsState loaded(const QByteArray& bytes)
{
    // The directory lives only for this call; the state is filled from the file before the
    // directory is removed.
    QTemporaryDir dir;
    const QString path = dir.filePath("config_kvr.ini");
    QFile file(path);
    // A short write would make the loaded state differ from the bytes, so the write is checked
    // alongside the open.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    SettingsState state;
    EXPECT_TRUE(loadSettingsFile(path, state));
    return state;
}

// One expectation: the name reported on failure, a lambda that reads the value under test, and the
// text it must equal.
struct Field {
    const char* what;
    // The lambdas capture the test's locals by reference, so they are called only inside
    // `expectFields`, while those locals still exist.
    std::function<QString()> actual;
    QString expected;
};

// Compares every field, converting both sides to std::string so googletest prints readable text,
// and tags each failure with the field's name. It does not stop at the first mismatch.
void expectFields(const std::vector<Field>& fields)
{
    for (const Field& f : fields)
        EXPECT_EQ(f.actual().toStdString(), f.expected.toStdString()) << f.what;
}

// Turns a flag into "1" or "0", the form the settings file uses, so flags can be compared as text.
QString yesNo(bool flag)
{
    return flag ? "1" : "0";
}

TEST(Requests, TheExportReadsEachOfItsSettings)
{
    const SettingsState state = loaded(kSettingsFile);
    const ExportSettings s = exportSettingsFrom(state, "/start");
    expectFields({
        {"START", [&] { return s.startDir; }, "/start"},
        {"FK_WINDOWS", [&] { return yesNo(s.windowsEdition); }, "1"},
        {"ROK", [&] { return s.year; }, "2025"},
        {"FK_WYD", [&] { return s.listWyd; }, "1300,1310,"},
        {"FK_DOCH", [&] { return s.listDoch; }, "1301,"},
        {"FK_PLAN", [&] { return s.listPlan; }, "998,997,"},
        {"FK_ZAN", [&] { return s.listZan; }, "996,"},
        {"FK_CZESC", [&] { return s.partNumber; }, "42"},
        {"FK_KATALOG", [&] { return s.fkDirectory; }, "/dane/fk"},
        {"iKodFK", [&] { return QString::number(s.charStandard); }, "1"},
        {"FK_UZYTKOWNIK", [&] { return s.fkUser; }, "KSIEGOWA"},
        {"FK_HASLO", [&] { return s.fkPassword; }, "haslo-fk"},
    });
}

// A sending request holds the send flag, the SFTP connection and the archive directory. The export
// part, the unit number and the period stay empty or zero, even though the file has values for
// them.
TEST(Requests, SendingTakesTheFlagTheSftpSettingsAndTheArchiveOnly)
{
    const SettingsState state = loaded(kSettingsFile);
    const PackageRequest r = sendingRequestFrom(state, "/start");
    expectFields({
        {"START", [&] { return r.exportSettings.startDir; }, "/start"},
        {"WYSLIJFTP", [&] { return yesNo(r.send); }, "1"},
        {"USER", [&] { return r.sftp.user; }, "uzytkownik-sftp"},
        {"HASLO", [&] { return r.sftp.password; }, "haslo-sftp"},
        {"SERVER_FTP", [&] { return r.sftp.server; }, "kvr.example.pl"},
        {"PORT_FTP", [&] { return r.sftp.port; }, "2222"},
        {"SCIEZKA_FTP", [&] { return r.sftp.remoteDir; }, "/kvr/we"},
        {"FK_ARCH", [&] { return r.archiveDir; }, "/dane/fk-archiwum"},
        // Nothing of the export or of the run.
        {"FK_KATALOG", [&] { return r.exportSettings.fkDirectory; }, ""},
        {"NUMER_JEDN", [&] { return r.unitNumber; }, ""},
        {"period", [&] { return QString::number(r.period); }, "0"},
    });
}

// The feed's sending part and export part are checked against what `sendingRequestFrom` and
// `exportSettingsFrom` build from the same state. This way the feed stays equal to them whatever
// they return.
TEST(Requests, AFeedHasTheSendingPartTheExportAndTheLoadedIdentity)
{
    const SettingsState state = loaded(kSettingsFile);
    const PackageRequest r = feedRequestFrom(state, "/start");
    const PackageRequest sending = sendingRequestFrom(state, "/start");
    const ExportSettings exportSettings = exportSettingsFrom(state, "/start");
    expectFields({
        {"sNumerJedn", [&] { return r.unitNumber; }, "1234567"},
        {"sWersja", [&] { return r.version; }, "11"},
        {"WYSLIJFTP", [&] { return yesNo(r.send); }, yesNo(sending.send)},
        {"HASLO", [&] { return r.sftp.password; }, sending.sftp.password},
        {"FK_ARCH", [&] { return r.archiveDir; }, sending.archiveDir},
        {"FK_KATALOG", [&] { return r.exportSettings.fkDirectory; }, exportSettings.fkDirectory},
        {"FK_HASLO", [&] { return r.exportSettings.fkPassword; }, exportSettings.fkPassword},
        {"START", [&] { return r.exportSettings.startDir; }, "/start"},
        // The period, the date and the kinds are the caller's.
        {"period", [&] { return QString::number(r.period); }, "0"},
        {"date", [&] { return yesNo(r.dispatchDate.isValid()); }, "0"},
        {"kinds", [&] { return yesNo(r.withPlan || r.withBalances); }, "0"},
    });
}

TEST(Requests, TheAccountMapReadsEachOfItsSettings)
{
    const SettingsState state = loaded(kSettingsFile);
    const AccountMapRequest r = accountMapRequestFrom(state, "/start");
    expectFields({
        {"START", [&] { return r.startDir; }, "/start"},
        {"FK_KATALOG", [&] { return r.fkDirectory; }, "/dane/fk"},
        {"iKodFK", [&] { return QString::number(r.charStandard); }, "1"},
        {"FK_WYD", [&] { return r.listWyd; }, "1300,1310,"},
        {"FK_DOCH", [&] { return r.listDoch; }, "1301,"},
        {"FK_PLAN", [&] { return r.listPlan; }, "998,997,"},
        {"FK_ZAN", [&] { return r.listZan; }, "996,"},
        {"FK_OPER", [&] { return r.operatorName; }, "Zofia"},
        {"FK_CZESC", [&] { return r.partNumber; }, "42"},
    });
}

// iKodFK is the number loaded at start-up, even one the list cannot show.
TEST(Requests, TheCharacterStandardIsTheLoadedMember)
{
    // Changes only the FK_KOD value to 5 and leaves every other line as in the full file.
    QByteArray bytes = kSettingsFile;
    bytes.replace("iFK_KOD^1^", "iFK_KOD^5^");
    const SettingsState state = loaded(bytes);
    // 5 is outside the combo's range, so the index map holds -1, while the loaded member keeps 5.
    // Both builders must read the member, not the index.
    EXPECT_EQ(state.index.value("FK_KOD"), -1);
    EXPECT_EQ(exportSettingsFrom(state, "/start").charStandard, 5);
    EXPECT_EQ(accountMapRequestFrom(state, "/start").charStandard, 5);
}

}  // namespace
