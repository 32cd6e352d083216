// Files that other programs wrote, damaged: the FK balances file (kso.dbf,
// the one written by GDAL) and the settings file. A damaged FK file ends the
// export with a message that names it; a damaged settings file loads what
// can be loaded, without a message and without a crash.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <random>

#include "DbfWriter.h"
#include "TestSupport.h"
#include "package/ExportStatement.h"
#include "settings/SettingsFile.h"

namespace {

// The GDAL kso.dbf: a header of 32 + 27 * 32 + 1 = 897 bytes, records of
// 1 + 30 + 26 * 15 = 421 bytes, 6 records and the end-of-file byte.
constexpr int kHeader = 897;
constexpr int kRecord = 421;
const QByteArray kGoodSettingsLine = "sROK^2024^edtRok\r\n";

QByteArray withRecordCount(QByteArray bytes, int count)
{
    bytes[4] = char(count);
    return bytes;
}

// A settings value a megabyte long on a line of the file.
QByteArray megabyteLine(const QByteArray& key, const QByteArray& control)
{
    return key + "^" + QByteArray(1 << 20, 'x') + "^" + control + "\r\n";
}

QByteArray randomBytes(int size)
{
    std::mt19937 generator(20100816);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(generator() & 0xFF);
    return bytes;
}

struct Damaged {
    const char* what;
    const char* file;  // "kso.dbf" or "config_kvr.ini"
    std::function<QByteArray(const QByteArray& good)> damage;
    // kso.dbf: the text after "PRZEGRYWANIE BŁAD" with %1 for the file's
    // path. config_kvr.ini: empty, there is no message.
    const char* message;
    // config_kvr.ini: the settings that must come out of the file.
    std::function<void(const SettingsState&)> check = {};
};

void PrintTo(const Damaged& c, std::ostream* os)
{
    *os << c.what;
}

class DamagedInput : public ::testing::TestWithParam<Damaged> {
protected:
    void SetUp() override { ASSERT_TRUE(m_root.isValid()); }

    void exportWithDamagedBalances()
    {
        const QString fk = m_root.filePath("fk");
        const QString start = m_root.filePath("start");
        QDir().mkpath(fk);
        QDir().mkpath(start + "/ID");
        writeFileBytes(fk + "/kpk.dbf", readFileBytes(fixturePath("dos/gdal/kpk.dbf")));
        const QByteArray good = readFileBytes(fixturePath("dos/gdal/kso.dbf"));
        ASSERT_EQ(good.size(), kHeader + 6 * kRecord + 1);
        writeFileBytes(fk + "/kso.dbf", GetParam().damage(good));

        const ExportSettings settings = smallDosFkSettings(start, fk);
        RecordingFeedback feedback;

        EXPECT_EQ(exportStatement(settings, "ID", "EFSTK2010-03-01", 3, "STK", feedback, nullptr), 0);
        ASSERT_EQ(feedback.messages.size(), 1u);
        EXPECT_EQ(feedback.messages[0].text.toStdString(),
                  (QStringLiteral("PRZEGRYWANIE BŁAD") +
                   QString::fromUtf8(GetParam().message).arg(QDir::toNativeSeparators(fk + "/kso.dbf")))
                      .toStdString());
        EXPECT_EQ(feedback.messages[0].icon, MessageIcon::Error);
    }

    void loadDamagedSettings()
    {
        const QString path = m_root.filePath("config_kvr.ini");
        writeFileBytes(path, GetParam().damage(defaultSettingsFile()));
        SettingsState state = defaultSettingsState();
        ASSERT_TRUE(loadSettingsFile(path, state));
        GetParam().check(state);

        // Whatever was loaded is saved whole and loads back the same.
        QBuffer saved;
        saved.open(QIODevice::WriteOnly);
        ASSERT_TRUE(writeSettings(saved, state));
        writeFileBytes(path, saved.data());
        SettingsState again = defaultSettingsState();
        ASSERT_TRUE(loadSettingsFile(path, again));
        EXPECT_EQ(again.text, state.text);
        EXPECT_EQ(again.index, state.index);
        EXPECT_EQ(again.checked, state.checked);
    }

    QTemporaryDir m_root;
};

TEST_P(DamagedInput, EndsWithAMessageNamingTheFileOrLoadsWhatCanBeLoaded)
{
    if (QByteArray(GetParam().file) == "kso.dbf")
        exportWithDamagedBalances();
    else
        loadDamagedSettings();
}

// The other settings of the file still count.
void yearAndDefaults(const SettingsState& state)
{
    EXPECT_EQ(state.textOf("ROK"), "2024");
    EXPECT_EQ(state.textOf("USER"), "userKVR");
    EXPECT_EQ(state.index.value("FK_KOD"), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedInput,
    ::testing::Values(
        Damaged{"BalancesCutInTheMiddleOfARecord", "kso.dbf",
                [](const QByteArray& b) { return b.left(kHeader + 2 * kRecord + 200); },
                "Plik %1 jest uszkodzony: nagłówek podaje 6 rekordów, a plik mieści tylko 2."},
        Damaged{"HeaderClaimsMoreRecordsThanTheFileHolds", "kso.dbf",
                [](const QByteArray& b) { return withRecordCount(b, 9); },
                "Plik %1 jest uszkodzony: nagłówek podaje 9 rekordów, a plik mieści tylko 6."},
        Damaged{"FieldLengthsAboveTheRecordLength", "kso.dbf",
                [](QByteArray b) {
                    b[32 + 16] = char(31);  // SYM_KONTA: 31 bytes instead of 30
                    return b;
                },
                "Plik %1 jest uszkodzony: długości pól (razem 422 B) nie zgadzają się z długością "
                "rekordu (421 B)."},
        Damaged{"RecordLengthAboveTheFieldLengths", "kso.dbf",
                [](QByteArray b) {
                    b[10] = char((kRecord + 4) & 0xFF);
                    return b;
                },
                "Plik %1 jest uszkodzony: długości pól (razem 421 B) nie zgadzają się z długością "
                "rekordu (425 B)."},
        Damaged{"EmptyBalances", "kso.dbf", [](const QByteArray&) { return QByteArray(); },
                "Plik %1 jest pusty."},
        Damaged{"SettingsOfBinaryBytes", "config_kvr.ini",
                [](const QByteArray& good) {
                    return randomBytes(64 * 1024) + "\n" + good + randomBytes(4096) + "\r\n" +
                           kGoodSettingsLine + randomBytes(333);
                },
                "", yearAndDefaults},
        Damaged{"SettingsWithABinaryValue", "config_kvr.ini",
                [](const QByteArray& good) {
                    const QByteArray value("kvr\0\x81\x98\xff.pl", 10);
                    return good + "sSERVER_FTP^" + value + "^edtFTP\r\n" + kGoodSettingsLine;
                },
                "",
                [](const SettingsState& state) {
                    yearAndDefaults(state);
                    // NUL and the bytes that the code page leaves undefined included.
                    EXPECT_EQ(state.textOf("SERVER_FTP"), QStringLiteral("kvr") + QChar(0) + QChar(0x81) +
                                                          QChar(0x98) + QChar(0x2D9) + QStringLiteral(".pl"));
                }},
        Damaged{"SettingsWithADamagedProtectedPassword", "config_kvr.ini",
                [](const QByteArray& good) {
                    return good + "sHASLO^$tv1$QUJD\rRUZH^edtHaslo1\r\n" + kGoodSettingsLine;
                },
                "",
                [](const SettingsState& state) {
                    yearAndDefaults(state);
                    // Never used, and never a reason for a save to fail.
                    EXPECT_EQ(state.textOf("HASLO"), "");
                    EXPECT_EQ(state.unusablePasswords(), QStringList{"HASLO"});
                }},
        Damaged{"SettingsWithAMegabyteLine", "config_kvr.ini",
                [](const QByteArray& good) {
                    return good + megabyteLine("sFK_OPER", "edtGenOper") + kGoodSettingsLine;
                },
                "",
                [](const SettingsState& state) {
                    yearAndDefaults(state);
                    // Taken whole: a value is never cut.
                    EXPECT_EQ(state.textOf("FK_OPER"), QString(1 << 20, 'x'));
                }},
        Damaged{"SettingsWithAMegabyteOfNoLineEnd", "config_kvr.ini",
                [](const QByteArray& good) { return good + kGoodSettingsLine + QByteArray(1 << 20, '^'); },
                "", yearAndDefaults}),
    [](const ::testing::TestParamInfo<Damaged>& info) { return std::string(info.param.what); });

}  // namespace
