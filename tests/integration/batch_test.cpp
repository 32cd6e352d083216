// The batch mode of the real program, run in a temporary START.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <map>

#include "BatchRunner.h"
#include "DbfWriter.h"
#include "PackageFixture.h"
#include "SftpTestServer.h"
#include "TestSupport.h"
#include "settings/PasswordProtection.h"

void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

// A settings file with every line; `changes` replaces values by key.
QByteArray settingsFile(const std::map<QString, QString>& changes)
{
    return batchSettingsFile(changes);
}

void writeFk(const QString& dir)
{
    writeDbf(dir + "/kpk.dbf", {{"SYM_KONTA", 'C', 30}, {"NAZW_KONTA", 'C', 40}},
             {{{"1300-750-75411-4210", "Zakup materialow"}}, {{"998-750-75411-4210", "Plan wydatkow"}}});
    const std::vector<DbfFieldSpec> fields = balanceFields();
    std::vector<DbfRecordSpec> records;
    for (const QByteArray account : {"1300-750-75411-4210", "998-750-75411-4210"}) {
        DbfRecordSpec r;
        r.values.push_back(account);
        for (int i = 0; i < 26; ++i)
            r.values.push_back(QByteArray::number(10 + i) + ".00");
        records.push_back(r);
    }
    writeDbf(dir + "/kso.dbf", fields, records);
}

class BatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        start = dir.path() + "/start";
        fk = dir.path() + "/fk";
        QDir().mkpath(start);
        writeFk(fk);
    }

    void writeSettings(std::map<QString, QString> changes = {})
    {
        changes.emplace("sFK_KATALOG", fk);
        writeFileBytes(start + "/config_kvr.ini", settingsFile(changes));
    }

    Result tarvin(const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", dir.path() + "/config");
        env.insert("LC_ALL", "C.UTF-8");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(start);
        p.start(QStringLiteral(TARVIN_TARVIN_PATH), args);
        EXPECT_TRUE(p.waitForFinished(120000));
        Result r;
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    static QStringList entries(const QString& path)
    {
        return QDir(path).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    QStringList packageFiles() const
    {
        return QDir(start).entryList({"*.zip", "*.md5", "*.sem"}, QDir::Files, QDir::Name);
    }

    QTemporaryDir dir;
    QString start, fk;
};

TEST_F(BatchTest, VersionAndHelp)
{
    const Result version = tarvin({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "tarvin 1.0.1.15\n");

    const Result help = tarvin({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("tarvin feed --period N")) << help.out.toStdString();

    EXPECT_EQ(tarvin({"frob"}).exitCode, 2);
    EXPECT_EQ(tarvin({"feed", "--period", "7", "--colour"}).exitCode, 2);
    EXPECT_EQ(tarvin({"account-map", "extra"}).exitCode, 2);
    EXPECT_FALSE(QFileInfo::exists(start + "/config_kvr.ini"));
}

// The program's options come before the command, and the first decides.
TEST_F(BatchTest, HelpAndVersionAsTheFirstArgument)
{
    const QString help = tarvin({"--help"}).out;
    ASSERT_TRUE(help.startsWith("Użycie:\n")) << help.toStdString();
    const QString version = "tarvin 1.0.1.15\n";
    struct Case {
        QStringList args;
        QString out;
    };
    for (const Case& c : std::vector<Case>{{{"-h"}, help},
                                           {{"--help", "extra"}, help},
                                           {{"--help", "--version"}, help},
                                           {{"--version", "--help"}, version},
                                           {{"--version", "feed"}, version}}) {
        const Result r = tarvin(c.args);
        EXPECT_EQ(r.exitCode, 0) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.out, c.out) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.err, "") << c.args.join(' ').toStdString();
    }
    const Result unknown = tarvin({"frob", "--help"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, "Nieznane polecenie „frob”.\n\n" + help);
}

// A refused argument is named as it was given, the first one at fault; a
// bad dispatch date is told in its own words, in its place among them.
TEST_F(BatchTest, TheArgumentAtFaultIsNamed)
{
    const QString help = "\nPomoc: tarvin --help\n";
    const auto unknown = [&](const QString& argument) {
        return "Nieznany argument „" + argument + "”." + help;
    };
    const auto badDate = [&](const QString& value) {
        return "Nieprawidłowa data wysyłki „" + value + "”: podaj ją jako RRRR-MM-DD." + help;
    };
    struct Case {
        QStringList args;
        QString err;
    };
    const std::vector<Case> cases{
        {{"feed", "--plan=1"}, unknown("--plan=1")},
        {{"feed", "--period", "3", "--"}, unknown("--")},
        {{"feed", "-p", "3"}, unknown("-p")},
        {{"feed", "-period=3"}, unknown("-period=3")},
        {{"feed", "extra", "--bogus"}, unknown("extra")},
        {{"feed", "--help"}, unknown("--help")},
        {{"feed", "--bogus", "--date", "x"}, unknown("--bogus")},
        {{"feed", "--date", "x", "--bogus"}, badDate("x")},
        {{"feed", "--date", "2026-01-01", "--date", "2026-02-30", "--bogus"}, badDate("2026-02-30")},
        {{"feed", "--date", "--period"}, badDate("--period")},
        {{"feed", "--period", "7", "--date"}, badDate("")},
        {{"feed", "--period", "7", "--date=2026-1-01"}, badDate("2026-1-01")},
        {{"account-map", "--quiet=1"}, unknown("--quiet=1")},
        {{"status", "--quiet", "x"}, unknown("x")},
        {{"packages", "-"}, unknown("-")},
        {{"packages", "--"}, unknown("--")},
        // `send` names the last argument.
        {{"send", "a", "b"}, unknown("b")},
        {{"send", "--bogus", "a"}, unknown("a")},
        {{"send", "--"}, unknown("--")},
        {{"send", "-"}, unknown("-")},
    };
    for (const Case& c : cases) {
        const Result r = tarvin(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.err, c.err) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.out, "") << c.args.join(' ').toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(start + "/config_kvr.ini")) << "refused before the settings are read";
}

TEST_F(BatchTest, FeedMakesOnePackage)
{
    writeSettings();
    const Result r = tarvin({"feed", "--period", "7", "--date", "2010-08-16"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    const QStringList files = packageFiles();
    ASSERT_EQ(files.size(), 3) << files.join(' ').toStdString();
    const QString id = QFileInfo(files.first()).completeBaseName();
    EXPECT_TRUE(QRegularExpression("^1234567F10EF20100816\\d{6}000000$").match(id).hasMatch())
        << id.toStdString();
    EXPECT_EQ(files, QStringList({id + ".md5", id + ".sem", id + ".zip"}));
    // The result, then what each statement carries and what was left out.
    EXPECT_EQ(r.out,
              "Wygenerowano zestaw plików w " + start + " o nazwie " + id +
                  "\nZestawienie PBD EFPBD2010-01-01.csv: wierszy 2; obroty Wn 210.00, obroty Ma 378.00, "
                  "saldo Wn 230.00, saldo Ma 400.00, kwota planu budżetu -170.00"
                  "\nZestawienie STK EFSTK2010-07-01.csv: wierszy 2; obroty Wn 210.00, obroty Ma 378.00, "
                  "saldo Wn 230.00, saldo Ma 400.00, saldo konta -170.00"
                  "\nPominięte rekordy: brak.\n");
    EXPECT_TRUE(r.err.contains("Tworzenie pliku archiwum " + id + ".zip. Podpisywanie algorytmem MD5\n"));
    EXPECT_FALSE(QFileInfo::exists(start + "/" + id));
}

// Standard error here is a pipe: the stage texts, the errors and the result,
// and not one progress line.
TEST_F(BatchTest, ThroughAPipeThereAreNoProgressLinesAndQuietLeavesTheResult)
{
    writeSettings();
    const Result r = tarvin({"feed", "--period", "7", "--date", "2010-08-16"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains('%')) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains('\r'));
    EXPECT_TRUE(r.err.contains(". Podpisywanie algorytmem MD5\n")) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("Wygenerowano zestaw plików w ")) << r.out.toStdString();

    const Result quiet = tarvin({"feed", "--quiet", "--period", "7", "--date", "2010-08-17"});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err.toStdString();
    EXPECT_EQ(quiet.err, "");
    EXPECT_TRUE(quiet.out.startsWith("Wygenerowano zestaw plików w ")) << quiet.out.toStdString();

    const Result map = tarvin({"account-map", "--quiet"});
    ASSERT_EQ(map.exitCode, 0) << map.err.toStdString();
    EXPECT_EQ(map.err, "");
    EXPECT_TRUE(map.out.contains("rekordów planu kont: 2.")) << map.out.toStdString();

    // Errors stay, quiet or not.
    QFile::remove(fk + "/kso.dbf");
    const Result failed = tarvin({"feed", "--quiet", "--period", "7"});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.err.contains("PRZEGRYWANIE BŁAD")) << failed.err.toStdString();
}

// On a terminal the progress is one line rewritten in place.
TEST_F(BatchTest, OnATerminalTheProgressIsOneLineRewrittenInPlace)
{
    writeSettings();
    // script(1) runs the program on a pseudo-terminal and copies what it
    // shows; the terminal turns each line feed into CR LF.
    const QString command = "'" + QStringLiteral(TARVIN_TARVIN_PATH) + "' feed --period 7 --date 2010-08-16";
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", dir.path() + "/config");
    env.insert("LC_ALL", "C.UTF-8");
    env.insert("TERM", "xterm");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(start);
    p.start("script", {"-q", "-e", "-c", command, "/dev/null"});
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString shown = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << shown.toStdString();
    EXPECT_TRUE(shown.contains("\r[  0%]")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("\r[100%]")) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QRegularExpression("%\\]\r?\n"))) << "no progress line is ended";
    EXPECT_TRUE(shown.contains(". Podpisywanie algorytmem MD5\r\n")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("Wygenerowano zestaw plików w ")) << shown.toStdString();
    EXPECT_EQ(packageFiles().size(), 3);
}

TEST_F(BatchTest, ListsAreClosedForTheRunOnlyAndOneKindCanBeAskedFor)
{
    writeSettings({{"iFK_WYD", "1300"}});
    const QByteArray before = readFileBytes(start + "/config_kvr.ini");
    const Result r = tarvin({"feed", "--period=3", "--balances"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(readFileBytes(start + "/config_kvr.ini"), before);

    const QString zip = start + "/" + packageFiles().last();
    QTemporaryDir out;
    QProcess p;
    p.start("7z", {"x", "-y", "-o" + out.path(), zip});
    ASSERT_TRUE(p.waitForFinished(-1));
    const QString id = QFileInfo(zip).completeBaseName();
    EXPECT_EQ(QDir(out.path() + "/" + id).entryList(QDir::Files), QStringList({"EFSTK2010-03-01.csv"}));
    // "1300" became "1300," for this run, so its account is exported.
    EXPECT_TRUE(
        readFileBytes(out.path() + "/" + id + "/EFSTK2010-03-01.csv").contains("\"1300-750-75411-4210\""));
}

TEST_F(BatchTest, InvalidSettingsArePrintedAsNumberedLines)
{
    // A fresh START: the defaults are written, and the empty directories fail.
    const Result r = tarvin({"feed", "--period", "7"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err,
              "0. Ścieżka katalogu FK nie może pusta.\n"
              "1. Ścieżka archiwizacji FK nie może pusta.\n"
              "2. Ścieżka katalogu kadry i płace nie może pusta.\n"
              "3. Ścieżka archiwizacji kadry i płace nie może pusta.\n");
    EXPECT_TRUE(QFileInfo(start + "/config_kvr.ini").size() > 0);
    EXPECT_TRUE(packageFiles().isEmpty());

    writeSettings({{"iPORT_FTP", "2x"}, {"sROK", ""}});
    const Result two = tarvin({"feed", "--period", "7"});
    EXPECT_EQ(two.exitCode, 2);
    EXPECT_EQ(two.err, "0. Numer portu ma nie prawidłowy format.\n1. Rok nie może pusty.\n");
}

TEST_F(BatchTest, PeriodIsRequired)
{
    writeSettings();
    for (const QStringList& args :
         {QStringList{"feed"}, QStringList{"feed", "--period", "13"}, QStringList{"feed", "--period", "0"},
          QStringList{"feed", "--period=x"}, QStringList{"feed", "--period"},
          QStringList{"feed", "--period", "7", "--period"}, QStringList{"feed", "--period", "--quiet"}}) {
        const Result r = tarvin(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_EQ(r.err, "Wybierz okres za jaki wygenerować dane.\n") << args.join(' ').toStdString();
    }
    const Result badDate = tarvin({"feed", "--period", "7", "--date", "16.08.2010"});
    EXPECT_EQ(badDate.exitCode, 2);
    EXPECT_TRUE(packageFiles().isEmpty());
}

TEST_F(BatchTest, FailedRunExitsWithOne)
{
    writeSettings();
    QFile::remove(fk + "/kso.dbf");
    const Result r = tarvin({"feed", "--period", "7"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("PRZEGRYWANIE BŁAD")) << r.err.toStdString();
    EXPECT_TRUE(r.err.endsWith("].\n")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Nie udało się utworzyć plików importu o identyfikatorze [1234567F10EF"));
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(packageFiles().isEmpty());
}

TEST_F(BatchTest, FeedJsonIsOneObjectWithTheSummary)
{
    writeSettings();
    writeChart(fk + "/kpk.dbf",
               {{"1300-750-75411-4210", "Zakup materia\x88\xa2w"}, {"201-01", "Rozrachunki"}});
    writeBalances(fk + "/kso.dbf", {{"1300-750-75411-4210", {{"BO_WN", "100.00"}, {"WN01", "10.25"}}},
                                    {"201-01", {{"WN02", "5.00"}}},
                                    {"201-01", {{"MA07", "-1.50"}, {"BO_MA", "0.10"}}},
                                    {"201-02", {{"MA08", "9.00"}}},
                                    {"777-3", {{"BO_WN", "0.01"}}}});
    const Result r = tarvin({"feed", "--period", "7", "--json", "--date", "2010-08-16"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out.toStdString();
    ASSERT_TRUE(doc.isObject());
    const QJsonObject o = doc.object();
    const QString id = QFileInfo(packageFiles().first()).completeBaseName();
    EXPECT_EQ(QStringList(o.keys()), QStringList({"archived", "changesSinceDelivery", "id", "leftOut",
                                                  "message", "outcome", "period", "sent", "statements"}));
    // Nothing was delivered before: nothing to compare.
    EXPECT_EQ(o["changesSinceDelivery"].toObject(),
              (QJsonObject{{"year", 2010}, {"delivered", QJsonArray()}, {"changes", QJsonArray()}}));
    EXPECT_EQ(o["id"].toString(), id);
    EXPECT_EQ(o["period"].toInt(), 7);
    EXPECT_EQ(o["outcome"].toString(), "ok");
    EXPECT_EQ(o["message"].toString(), "Wygenerowano zestaw plików w " + start + " o nazwie " + id);
    EXPECT_FALSE(o["sent"].toBool(true));
    EXPECT_FALSE(o["archived"].toBool(true));

    const QJsonArray statements = o["statements"].toArray();
    ASSERT_EQ(statements.size(), 2);
    const QJsonObject totals{{"turnoverDebit", "10.25"},
                             {"turnoverCredit", "0.00"},
                             {"balanceDebit", "110.25"},
                             {"balanceCredit", "0.00"},
                             {"column13", "110.25"}};
    EXPECT_EQ(
        statements[0].toObject(),
        (QJsonObject{{"kind", "PBD"}, {"file", "EFPBD2010-01-01.csv"}, {"rows", 1}, {"totals", totals}}));
    EXPECT_EQ(
        statements[1].toObject(),
        (QJsonObject{{"kind", "STK"}, {"file", "EFSTK2010-07-01.csv"}, {"rows", 1}, {"totals", totals}}));

    // 201-02 has nothing up to July; amounts are strings, exact, "-" for a negative.
    const QJsonObject leftOut = o["leftOut"].toObject();
    EXPECT_EQ(leftOut["records"].toInt(), 3);
    EXPECT_EQ(leftOut["totals"].toObject(), (QJsonObject{{"turnoverDebit", "5.00"},
                                                         {"turnoverCredit", "-1.50"},
                                                         {"balanceDebit", "5.01"},
                                                         {"balanceCredit", "-1.40"}}));
    const QJsonArray accounts = leftOut["accounts"].toArray();
    ASSERT_EQ(accounts.size(), 2);
    EXPECT_EQ(accounts[0].toObject(), (QJsonObject{{"account", "201-01"},
                                                   {"name", "Rozrachunki"},
                                                   {"records", 2},
                                                   {"turnoverDebit", "5.00"},
                                                   {"turnoverCredit", "-1.50"},
                                                   {"balanceDebit", "5.00"},
                                                   {"balanceCredit", "-1.40"}}));
    EXPECT_EQ(accounts[1].toObject(), (QJsonObject{{"account", "777-3"},
                                                   {"name", ""},
                                                   {"records", 1},
                                                   {"turnoverDebit", "0.00"},
                                                   {"turnoverCredit", "0.00"},
                                                   {"balanceDebit", "0.01"},
                                                   {"balanceCredit", "0.00"}}));
}

TEST_F(BatchTest, FeedJsonComesOnErrorsToo)
{
    writeSettings();
    const auto parse = [](const Result& r) {
        const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8());
        EXPECT_TRUE(doc.isObject()) << r.out.toStdString();
        return doc.object();
    };

    const Result noPeriod = tarvin({"feed", "--json"});
    EXPECT_EQ(noPeriod.exitCode, 2);
    QJsonObject o = parse(noPeriod);
    EXPECT_EQ(o["outcome"].toString(), "error");
    EXPECT_EQ(o["message"].toString(), "Wybierz okres za jaki wygenerować dane.");
    EXPECT_TRUE(o["statements"].toArray().isEmpty());
    EXPECT_TRUE(o["leftOut"].isNull());

    QFile::remove(fk + "/kso.dbf");
    const Result failed = tarvin({"feed", "--period", "7", "--json"});
    EXPECT_EQ(failed.exitCode, 1);
    o = parse(failed);
    EXPECT_EQ(o["outcome"].toString(), "error");
    // The whole story, as the window tells it: the cause, then the failure.
    EXPECT_EQ(o["message"].toString(),
              "PRZEGRYWANIE BŁADNie znaleziono pliku " + fk +
                  "/kso.dbf.\nNie udało się utworzyć plików importu o identyfikatorze [" +
                  o["id"].toString() + "].")
        << o["message"].toString().toStdString();
    EXPECT_TRUE(o["id"].toString().startsWith("1234567F10EF"));
    EXPECT_TRUE(o["leftOut"].isNull());
    EXPECT_FALSE(o["sent"].toBool(true));
    // Errors still reach standard error.
    EXPECT_TRUE(failed.err.contains("PRZEGRYWANIE BŁAD")) << failed.err.toStdString();
}

// The FK directory is gone: the JSON object's message holds the cause too.
TEST_F(BatchTest, FeedJsonOnAMissingFkDirectoryCarriesTheCause)
{
    writeSettings({{"sFK_KATALOG", dir.path() + "/nie-ma"}});
    const Result r = tarvin({"feed", "--period", "7", "--json", "--date", "2010-08-16"});
    EXPECT_EQ(r.exitCode, 1);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out.toStdString();
    const QJsonObject o = doc.object();
    EXPECT_EQ(o["outcome"].toString(), "error");
    const QString id = o["id"].toString();
    EXPECT_TRUE(id.startsWith("1234567F10EF20100816")) << id.toStdString();
    EXPECT_EQ(o["message"].toString(), "PRZEGRYWANIE BŁADNie znaleziono pliku " + dir.path() +
                                           "/nie-ma/kso.dbf.\nNie udało się utworzyć plików importu o "
                                           "identyfikatorze [" +
                                           id + "].")
        << o["message"].toString().toStdString();
    EXPECT_TRUE(packageFiles().isEmpty());
}

// Settings a feed cannot deliver with are refused before anything is made:
// the archive directory that is START itself, and with sending on a missing
// server or a port out of range.
TEST_F(BatchTest, SettingsThatCannotDeliverAreRefusedBeforeAnythingIsMade)
{
    struct Case {
        const char* what;
        std::map<QString, QString> settings;
        QString err;
    };
    const QString archiveIsStart =
        "0. Ścieżka archiwizacji FK nie może wskazywać katalogu startowego programu (" + start + ").\n";
    const std::vector<Case> cases{
        {"FK_ARCH \".\"", {{"sFK_ARCH", "."}}, archiveIsStart},
        {"FK_ARCH as START's path", {{"sFK_ARCH", start}}, archiveIsStart},
        {"sending to port 99999",
         {{"iWYSLIJFTP", "1"}, {"sSERVER_FTP", "127.0.0.1"}, {"iPORT_FTP", "99999"}},
         "0. Numer portu musi być liczbą od 1 do 65535.\n"},
        {"sending without a server",
         {{"iWYSLIJFTP", "1"}, {"sSERVER_FTP", ""}, {"iPORT_FTP", "22"}},
         "0. Nazwa serwera SFTP nie może być pusta.\n"},
        {"all at once",
         {{"sFK_ARCH", "."}, {"iWYSLIJFTP", "1"}, {"sSERVER_FTP", ""}, {"iPORT_FTP", "0"}},
         archiveIsStart + "1. Nazwa serwera SFTP nie może być pusta.\n"
                          "2. Numer portu musi być liczbą od 1 do 65535.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeSettings(c.settings);
        const QByteArray before = readFileBytes(start + "/config_kvr.ini");
        const Result r = tarvin({"feed", "--period", "7"});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(entries(start), QStringList{"config_kvr.ini"});
        EXPECT_EQ(readFileBytes(start + "/config_kvr.ini"), before);
    }
    // Sending off: the sending fields are not looked at.
    writeSettings({{"iWYSLIJFTP", "0"}, {"sSERVER_FTP", ""}, {"iPORT_FTP", "99999"}});
    EXPECT_EQ(tarvin({"feed", "--period", "7"}).exitCode, 0);
}

// A settings file saved by an editor that puts a UTF-8 byte order mark in
// front of the file (or of a line) reads as the program wrote it.
TEST_F(BatchTest, AByteOrderMarkInTheSettingsFileIsIgnored)
{
    writeSettings({{"sUSER", "kvr"}, {"sHASLO", "tajne"}});
    QByteArray bytes = readFileBytes(start + "/config_kvr.ini");
    bytes.insert(bytes.indexOf("sROK^"), "\xEF\xBB\xBF");
    writeFileBytes(start + "/config_kvr.ini", "\xEF\xBB\xBF" + bytes);
    const Result r = tarvin({"feed", "--period", "7", "--date", "2010-08-16"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(packageFiles().size(), 3);
}

// `tarvin status`: last month's delivery, with the exit status a scheduled
// job acts on. The date is the real one, so the packages are made for the
// month before it.
TEST_F(BatchTest, StatusTellsWhetherLastMonthWasDelivered)
{
    const QDate today = QDate::currentDate();
    const QDate due = today.addMonths(-1);
    const QString stk =
        QStringLiteral("EFSTK%1-%2-01.csv").arg(due.year()).arg(due.month(), 2, 10, QChar('0'));
    const QString made = today.addDays(-1).toString("yyyyMMdd") + "100000000000";
    // Past the deadline unless today is the 1st (then the deadline is today).
    const int dueDay = today.day() > 1 ? today.day() - 1 : 1;
    writeSettings({{"iFK_DZIEN", QString::number(dueDay)}, {"sROK", QString::number(due.year())}});

    const Result none = tarvin({"status"});
    EXPECT_EQ(none.exitCode, today.day() > 1 ? 3 : 1) << none.err.toStdString();
    EXPECT_TRUE(none.err.isEmpty()) << none.err.toStdString();
    EXPECT_TRUE(none.out.contains(QStringLiteral("(okres %1)").arg(due.month()))) << none.out.toStdString();
    EXPECT_TRUE(none.out.contains("nie wygenerowany")) << none.out.toStdString();

    // Waiting in START: still not delivered.
    ASSERT_TRUE(makePackageFiles(start, "1234567F10EF" + made, {{stk, statementText("STK", 2)}}));
    const Result waiting = tarvin({"status"});
    EXPECT_EQ(waiting.exitCode, today.day() > 1 ? 3 : 1);
    EXPECT_TRUE(waiting.out.contains("zestaw oczekuje na wysyłkę")) << waiting.out.toStdString();

    // Sent: in the archive directory.
    ASSERT_TRUE(makePackageFiles(start + "/arch", "1234567F10EF" + made, {{stk, statementText("STK", 2)}}));
    for (const char* ext : {".zip", ".md5", ".sem"})
        QFile::remove(start + "/1234567F10EF" + made + ext);
    const Result sent = tarvin({"status"});
    EXPECT_EQ(sent.exitCode, 0) << sent.out.toStdString() << sent.err.toStdString();
    EXPECT_TRUE(sent.out.contains("wysłany: zestaw 1234567F10EF" + made)) << sent.out.toStdString();

    // A budget year that is not the period's is told on stderr.
    writeSettings({{"iFK_DZIEN", QString::number(dueDay)}, {"sROK", QString::number(due.year() - 1)}});
    const Result otherYear = tarvin({"status"});
    EXPECT_EQ(otherYear.exitCode, 0);
    EXPECT_TRUE(otherYear.err.contains(QStringLiteral("w ustawieniach jest rok %1").arg(due.year() - 1)))
        << otherYear.err.toStdString();

    EXPECT_EQ(tarvin({"status", "--now"}).exitCode, 2);
    writeSettings({{"iFK_DZIEN", "40"}});
    EXPECT_EQ(tarvin({"status"}).exitCode, 2);
}

// After a delivered month, a newer package for it that waits in START is
// the month's truth: not delivered yet. A sent archive cut short is named
// on stderr and the month is not called unmade.
TEST_F(BatchTest, StatusTellsANewerWaitingPackageAndADamagedArchive)
{
    const QDate today = QDate::currentDate();
    const QDate due = today.addMonths(-1);
    const QString stk =
        QStringLiteral("EFSTK%1-%2-01.csv").arg(due.year()).arg(due.month(), 2, 10, QChar('0'));
    const QString sentId = "1234567F10EF" + today.addDays(-1).toString("yyyyMMdd") + "100000000000";
    const QString newerId = "1234567F10EF" + today.addDays(-1).toString("yyyyMMdd") + "120000000000";
    // The deadline is the month's last day: still ahead (or today).
    writeSettings({{"iFK_DZIEN", "31"}, {"sROK", QString::number(due.year())}});
    ASSERT_TRUE(makePackageFiles(start + "/arch", sentId, {{stk, statementText("STK", 2)}}));
    const Result delivered = tarvin({"status"});
    ASSERT_EQ(delivered.exitCode, 0) << delivered.out.toStdString() << delivered.err.toStdString();

    ASSERT_TRUE(makePackageFiles(start, newerId, {{stk, statementText("STK", 3)}}));
    const Result newer = tarvin({"status"});
    EXPECT_EQ(newer.exitCode, 1) << newer.out.toStdString();
    EXPECT_TRUE(newer.out.contains("wysłany: zestaw " + sentId + " z ")) << newer.out.toStdString();
    EXPECT_TRUE(newer.out.contains("; nowszy zestaw za ten okres z " +
                                   today.addDays(-1).toString("yyyy-MM-dd") +
                                   " 12:00:00 oczekuje na wysyłkę"))
        << newer.out.toStdString();
    EXPECT_EQ(newer.out.count('\n'), 1);

    // The waiting one removed, the sent archive cut in half.
    for (const char* ext : {".zip", ".md5", ".sem"})
        QFile::remove(start + "/" + newerId + ext);
    const QString zip = start + "/arch/" + sentId + ".zip";
    QFile file(zip);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(file.size() / 2));
    file.close();
    const Result damaged = tarvin({"status"});
    EXPECT_EQ(damaged.exitCode, 1) << damaged.out.toStdString();
    EXPECT_FALSE(damaged.out.contains("nie wygenerowany")) << damaged.out.toStdString();
    EXPECT_TRUE(damaged.out.contains("nie można ustalić")) << damaged.out.toStdString();
    EXPECT_TRUE(damaged.err.startsWith("Uszkodzone archiwum zestawu " + sentId + " w katalogu archiwum FK (" +
                                       zip + "): "))
        << damaged.err.toStdString();
}

TEST_F(BatchTest, AccountMap)
{
    writeSettings();
    const Result r = tarvin({"account-map"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("rekordów planu kont: 2.")) << r.out.toStdString();
    EXPECT_TRUE(QFileInfo::exists(start + "/MapKont.csv"));
    EXPECT_TRUE(QFileInfo::exists(start + "/MapKontAll.csv"));

    QFile::remove(fk + "/kpk.dbf");
    EXPECT_EQ(tarvin({"account-map"}).exitCode, 1);
}

// Sending packages again: the real client in START, a real SFTP server on
// loopback.
class BatchSendTest : public BatchTest {
protected:
    void SetUp() override
    {
        BatchTest::SetUp();
        for (const QString& name : {QStringLiteral("WinSCP3.com"), QStringLiteral("WinSCP3.exe")})
            ASSERT_TRUE(QFile::copy(winscp3ClientPath(), start + "/" + name));
        // The password as the window stores it, with the key of the runs' configuration directory.
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + "/config"));
        protectedPassword = protectPassword(server.options().password);
        qputenv("XDG_CONFIG_HOME", oldConfig);
        ASSERT_FALSE(protectedPassword.isEmpty());
    }

    void writeSendingSettings(int port, bool sending = true)
    {
        writeSettings({{"iWYSLIJFTP", sending ? "1" : "0"},
                       {"sSERVER_FTP", "127.0.0.1"},
                       {"iPORT_FTP", QString::number(port)},
                       {"sUSER", server.options().user},
                       {"sHASLO", protectedPassword},
                       {"sSCIEZKA_FTP", "upload"}});
    }

    void startServer()
    {
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        QDir().mkpath(server.rootDir() + "/upload");
    }

    QStringList uploaded() const
    {
        return QDir(server.rootDir() + "/upload").entryList(QDir::Files, QDir::Name);
    }

    // The lines of `tarvin packages`, split at the tabs.
    std::vector<QStringList> packagesListed()
    {
        const Result r = tarvin({"packages"});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        std::vector<QStringList> lines;
        for (const QString& line : r.out.split('\n', Qt::SkipEmptyParts))
            lines.push_back(line.split('\t'));
        return lines;
    }

    SftpTestServer server;
    QString protectedPassword;
};

TEST_F(BatchSendTest, FailedUploadWaitsThenSendDeliversIt)
{
    // A port where nothing answers: the server's, after it stopped.
    startServer();
    const int deadPort = server.port();
    server.stop();
    writeSendingSettings(deadPort);

    const Result feed = tarvin({"feed", "--period", "7", "--date", "2010-08-16"});
    ASSERT_EQ(feed.exitCode, 1) << feed.err.toStdString();
    const QStringList files = packageFiles();
    ASSERT_EQ(files.size(), 3) << files.join(' ').toStdString();
    const QString id = QFileInfo(files.first()).completeBaseName();
    std::map<QString, QByteArray> package;
    for (const QString& name : files)
        package[name] = readFileBytes(start + "/" + name);

    std::vector<QStringList> listed = packagesListed();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].mid(0, 4),
              QStringList({id, "2010-08-16 " + listed[0][1].mid(11), "oczekuje", "2010-07"}));
    EXPECT_TRUE(listed[0][4].startsWith("PBD ")) << listed[0].join('|').toStdString();
    EXPECT_EQ(listed[0][5], "zgodna");

    startServer();
    writeSendingSettings(server.port());
    // The archive got there before the line broke; the rest did not.
    ASSERT_TRUE(QDir().mkpath(server.rootDir() + "/upload"));
    writeFileBytes(server.rootDir() + "/upload/" + id + ".zip", package[id + ".zip"]);
    const Result send = tarvin({"send"});
    ASSERT_EQ(send.exitCode, 0) << send.err.toStdString();
    EXPECT_TRUE(send.out.contains("Pomyślnie zakończono wysyłanie danych o identyfikatorze " + id + "."))
        << send.out.toStdString();
    EXPECT_EQ(uploaded(), files);
    for (const auto& [name, bytes] : package) {
        EXPECT_EQ(readFileBytes(server.rootDir() + "/upload/" + name), bytes) << name.toStdString();
        EXPECT_EQ(readFileBytes(start + "/arch/" + name), bytes) << name.toStdString();
    }
    EXPECT_TRUE(packageFiles().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(start + "/ssh.txt"));

    listed = packagesListed();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0][0], id);
    EXPECT_EQ(listed[0][2], "wysłany");

    // Nothing waits now; a sent package is not sent again.
    const Result again = tarvin({"send"});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(again.out.startsWith("Brak zestawów oczekujących na wysyłkę")) << again.out.toStdString();
    const Result sentOne = tarvin({"send", id});
    EXPECT_EQ(sentOne.exitCode, 1);
    EXPECT_TRUE(sentOne.err.contains("został już wysłany")) << sentOne.err.toStdString();
}

// The key is gone: `send` never sends the stored text as the password.
TEST_F(BatchSendTest, APasswordThatDoesNotUnprotectIsNeverSent)
{
    startServer();
    writeSendingSettings(server.port(), false);
    ASSERT_EQ(tarvin({"feed", "--period", "7", "--date", "2010-08-16"}).exitCode, 0);
    writeSendingSettings(server.port());
    ASSERT_TRUE(QFile::remove(dir.path() + "/config/tarvin/secret.key"));

    const Result r = tarvin({"send"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains("brak pliku klucza ochrony haseł " + dir.path() + "/config/tarvin/secret.key"))
        << r.err.toStdString();
    EXPECT_TRUE(uploaded().isEmpty());
    EXPECT_EQ(packageFiles().size(), 3);
}

// A password in the clear, as the settings file may hold it, is sent as it
// stands, however long and whatever its alphabet: generated passwords are
// often Base64 text. Each server accepts exactly its password.
TEST_F(BatchSendTest, UnmarkedPasswordsFromTheBase64AlphabetAreSentAsTheyStand)
{
    const auto base64Text = [](int bytes, int length) {
        QByteArray raw;
        for (int i = 0; i < bytes; ++i)
            raw.append(char(i * 37 + 11));
        return QString::fromLatin1(raw.toBase64().left(length));
    };
    const std::vector<QString> passwords{base64Text(13, 20), base64Text(40, 53), base64Text(41, 54),
                                         base64Text(45, 60), base64Text(68, 90)};
    int day = 16;
    for (const QString& password : passwords) {
        SCOPED_TRACE(password.size());
        ASSERT_TRUE(QRegularExpression("^[A-Za-z0-9+/=]+$").match(password).hasMatch());
        SftpTestServer::Options options;
        options.password = password;
        SftpTestServer exact(options);
        ASSERT_TRUE(exact.start()) << exact.errorText().toStdString();
        ASSERT_TRUE(QDir().mkpath(exact.rootDir() + "/upload"));
        writeSettings({{"iWYSLIJFTP", "1"},
                       {"sSERVER_FTP", "127.0.0.1"},
                       {"iPORT_FTP", QString::number(exact.port())},
                       {"sUSER", options.user},
                       {"sHASLO", password},
                       {"sSCIEZKA_FTP", "upload"}});
        const QString date = QStringLiteral("2010-08-%1").arg(day++);
        const Result r = tarvin({"feed", "--period", "7", "--date", date});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(QDir(exact.rootDir() + "/upload").entryList(QDir::Files).size(), 3) << r.err.toStdString();
        EXPECT_TRUE(packageFiles().isEmpty());
    }
}

// Without a client in START the program runs its own: in a build tree the
// one the build makes beside it (build/bin), when installed the packaged one.
TEST_F(BatchSendTest, WithoutAClientInStartTheProgramsOwnIsUsed)
{
    for (const char* name : {"WinSCP3.com", "WinSCP3.exe"})
        ASSERT_TRUE(QFile::remove(start + "/" + name));
    startServer();
    writeSendingSettings(server.port());
    const Result feed = tarvin({"feed", "--period", "7", "--date", "2010-08-16"});
    ASSERT_EQ(feed.exitCode, 0) << feed.err.toStdString();
    const QStringList sent = uploaded();
    ASSERT_EQ(sent.size(), 3) << sent.join(' ').toStdString();
    EXPECT_TRUE(packageFiles().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(start + "/WinSCP3.com"));
}

TEST_F(BatchSendTest, ChangedArchiveIsRefusedAndNothingIsUploaded)
{
    startServer();
    writeSendingSettings(server.port(), false);
    ASSERT_EQ(tarvin({"feed", "--period", "7", "--date", "2010-08-16"}).exitCode, 0);
    const QString id = QFileInfo(packageFiles().first()).completeBaseName();
    {
        QFile zip(start + "/" + id + ".zip");
        ASSERT_TRUE(zip.open(QIODevice::Append));
        zip.write("changed");
    }
    writeSendingSettings(server.port());

    for (const QStringList& args : {QStringList{"send", id}, QStringList{"send"}}) {
        const Result r = tarvin(args);
        EXPECT_EQ(r.exitCode, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("Archiwum " + id + ".zip zmieniło się po podpisaniu"))
            << r.err.toStdString();
        EXPECT_TRUE(uploaded().isEmpty()) << uploaded().join(' ').toStdString();
        EXPECT_EQ(packageFiles().size(), 3);
    }
    const std::vector<QStringList> listed = packagesListed();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0][2], "oczekuje");
    EXPECT_EQ(listed[0][5], "niezgodna");
}

TEST_F(BatchSendTest, ArgumentsSettingsAndUnknownPackages)
{
    startServer();
    writeSendingSettings(server.port(), false);
    ASSERT_EQ(tarvin({"feed", "--period", "7"}).exitCode, 0);
    const QString id = QFileInfo(packageFiles().first()).completeBaseName();

    struct Case {
        QStringList args;
        int exitCode;
        QString err;
    };
    // Sending off: no package can go.
    const std::vector<Case> off{
        {{"send"}, 2, "Wysyłka na FTP jest wyłączona"},
        {{"send", id, "extra"}, 2, "Nieznany argument „extra”"},
        {{"send", "--all"}, 2, "Nieznany argument „--all”"},
        {{"packages", "--all"}, 2, "Nieznany argument „--all”"},
    };
    for (const Case& c : off) {
        const Result r = tarvin(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.err)) << r.err.toStdString();
    }

    writeSendingSettings(server.port());
    QFile::remove(start + "/" + id + ".sem");
    const std::vector<Case> on{
        {{"send", "1234567F10EF20100101000000000000"}, 1, "nie ma zestawu plików o identyfikatorze"},
        {{"send", "../start/" + id}, 1, "nie jest identyfikatorem zestawu plików"},
        {{"send", id},
         1,
         "Zestaw plików " + id + " jest niekompletny: w katalogu " + start + " brak pliku " + id + ".sem."},
    };
    for (const Case& c : on) {
        const Result r = tarvin(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.err)) << r.err.toStdString();
    }
    // An incomplete package is not among those `send` takes.
    const Result all = tarvin({"send"});
    EXPECT_EQ(all.exitCode, 0) << all.err.toStdString();
    EXPECT_TRUE(uploaded().isEmpty());
}

TEST_F(BatchSendTest, TheFirstSendToANewServerPrintsWhichKeyWasTrusted)
{
    startServer();
    writeSendingSettings(server.port());
    const QString fingerprint = SftpTestServer::fingerprintOfPublicKey(
        readFileBytes(SftpTestServer::sharedHostKey() + QStringLiteral(".pub")));
    ASSERT_TRUE(fingerprint.startsWith("SHA256:")) << fingerprint.toStdString();

    const Result first = tarvin({"feed", "--period", "7", "--date", "2010-08-16"});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    // The success text, then its details with the notice (then the feed's
    // summary lines).
    const QStringList paragraphs = first.out.split("\n\n");
    ASSERT_GE(paragraphs.size(), 2) << first.out.toStdString();
    EXPECT_TRUE(paragraphs[0].startsWith("Pomyślnie zakończono wysyłanie danych o identyfikatorze "));
    EXPECT_TRUE(paragraphs[1].startsWith("Szczegóły:\nPrzy pierwszym połączeniu z serwerem zapamiętano jego klucz."))
        << paragraphs[1].toStdString();
    const QString notice = paragraphs[1].section('\n', 2, 2);
    EXPECT_TRUE(
        notice.startsWith("Pierwsze połączenie z serwerem 127.0.0.1:" + QString::number(server.port())))
        << notice.toStdString();
    EXPECT_TRUE(notice.contains(fingerprint)) << notice.toStdString();
    EXPECT_TRUE(notice.contains(dir.path() + "/config/tarvin/known_hosts")) << notice.toStdString();

    const Result second = tarvin({"feed", "--period", "7", "--date", "2010-08-17"});
    ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_FALSE(second.out.contains("Pierwsze")) << second.out.toStdString();
}

// A server that stops answering: the feed ends as a failed send, within
// the client's limit (shortened here), the package whole in START.
struct StallCase {
    const char* name;
    const char* fault;  // of tests/support/sftp_server.py
};

class BatchStalledServerTest : public BatchSendTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(BatchStalledServerTest, TheFeedFailsAndKeepsThePackageInStart)
{
    SftpTestServer::Options options;
    options.fault = QString::fromLatin1(GetParam().fault);
    SftpTestServer stalled(options);
    ASSERT_TRUE(stalled.start()) << stalled.errorText().toStdString();
    ASSERT_TRUE(QDir().mkpath(stalled.rootDir() + "/upload"));
    writeSettings({{"iWYSLIJFTP", "1"},
                   {"sSERVER_FTP", "127.0.0.1"},
                   {"iPORT_FTP", QString::number(stalled.port())},
                   {"sUSER", options.user},
                   {"sHASLO", protectedPassword},
                   {"sSCIEZKA_FTP", "upload"}});
    qputenv("TARVIN_SFTP_TIMEOUT", "3");

    const Result feed = tarvin({"feed", "--period", "7", "--date", "2010-08-16"});
    qunsetenv("TARVIN_SFTP_TIMEOUT");

    EXPECT_EQ(feed.exitCode, 1) << feed.err.toStdString();
    EXPECT_FALSE(feed.out.contains("Pomyślnie")) << feed.out.toStdString();
    const QStringList files = packageFiles();
    ASSERT_EQ(files.size(), 3) << files.join(' ').toStdString();
    const QString id = QFileInfo(files.first()).completeBaseName();
    EXPECT_TRUE(feed.err.contains("Nie udało się wysłać zestawu plików " + id + ".\n"))
        << feed.err.toStdString();
    EXPECT_TRUE(feed.err.contains("127.0.0.1:" + QString::number(stalled.port()))) << feed.err.toStdString();
    const QByteArray zip = readFileBytes(start + "/" + id + ".zip");
    EXPECT_FALSE(zip.isEmpty());
    EXPECT_EQ(readFileBytes(start + "/" + id + ".md5"),
              QCryptographicHash::hash(zip, QCryptographicHash::Md5).toHex());
    EXPECT_FALSE(QFileInfo::exists(start + "/ssh.txt"));
    const QStringList remote = QDir(stalled.rootDir() + "/upload").entryList(QDir::Files);
    for (const char* ext : {".zip", ".md5", ".sem"})
        EXPECT_FALSE(remote.contains(id + ext)) << remote.join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Faults, BatchStalledServerTest,
                         ::testing::Values(StallCase{"FreezesAfterLogin", "freeze-after-login"},
                                           StallCase{"NeverCompletesAWrite", "stall-writes"}),
                         [](const ::testing::TestParamInfo<StallCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- signals, leftovers and what the client tells ------------------------------

// A feed started in the background, for signals sent while it runs.
class BatchRunTest : public BatchTest {
protected:
    void SetUp() override
    {
        BatchTest::SetUp();
        pidFile = dir.path() + "/program.pid";
    }

    void writeSendingSettings()
    {
        writeSettings({{"iWYSLIJFTP", "1"}, {"sSERVER_FTP", "127.0.0.1"}, {"sSCIEZKA_FTP", "kvr"}});
    }

    void installClient(const QByteArray& tail)
    {
        writeFileBytes(start + "/WinSCP3.com", "#!/bin/sh\n" + tail + "\n");
        QFile::setPermissions(start + "/WinSCP3.com",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        writeFileBytes(start + "/WinSCP3.exe", "MZ");
    }

    void startFeed()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", dir.path() + "/config");
        env.insert("LC_ALL", "C.UTF-8");
        feed.setProcessEnvironment(env);
        feed.setWorkingDirectory(start);
        feed.start(QStringLiteral(TARVIN_TARVIN_PATH), {"feed", "--period", "7", "--date", "2010-08-16"});
        ASSERT_TRUE(feed.waitForStarted());
    }

    // Sends the signal once the slow program runs; gives that program's id.
    qint64 signalWhileTheProgramRuns(int signalNumber)
    {
        const qint64 program = waitForPidFile(pidFile, 60000);
        EXPECT_GT(program, 0) << "the slow program did not start";
        EXPECT_TRUE(signalProcess(feed.processId(), signalNumber));
        EXPECT_TRUE(feed.waitForFinished(60000));
        if (program > 0 && !processGone(program))
            ::kill(static_cast<pid_t>(program), SIGKILL);  // for the next test; the check below fails
        return program;
    }

    QString pidFile;
    QProcess feed;
};

TEST_F(BatchRunTest, CtrlCEndsTheArchiverRemovesItsHalfArchiveAndExitsWithOne)
{
    writeSettings();
    writeSlowProgram(start + "/7z", pidFile, "printf 'PK' > \"$3\"");
    startFeed();

    const qint64 program = signalWhileTheProgramRuns(SIGINT);

    EXPECT_EQ(feed.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(feed.exitCode(), 1);
    const QString err = QString::fromUtf8(feed.readAllStandardError());
    EXPECT_TRUE(
        err.contains(QRegularExpression("Przerwano tworzenie pliku archiwum 1234567F10EF20100816\\d{6}"
                                        "000000\\.zip na żądanie użytkownika\\.")))
        << err.toStdString();
    EXPECT_TRUE(processGone(program));
    EXPECT_TRUE(packageFiles().isEmpty()) << packageFiles().join(' ').toStdString();
}

struct SignalCase {
    const char* name;
    int signalNumber;
};

class BatchSignalTest : public BatchRunTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(BatchSignalTest, ASignalDuringTheUploadLeavesNoScriptAndNoClient)
{
    writeSendingSettings();
    writeSlowProgram(start + "/WinSCP3.com", pidFile);
    writeFileBytes(start + "/WinSCP3.exe", "MZ");
    startFeed();

    const qint64 program = signalWhileTheProgramRuns(GetParam().signalNumber);

    if (GetParam().signalNumber == SIGINT) {
        // Ctrl+C ends the client and the run through its error exit.
        EXPECT_EQ(feed.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(feed.exitCode(), 1);
        const QString err = QString::fromUtf8(feed.readAllStandardError());
        EXPECT_TRUE(err.contains("\nWysyłanie przerwano na żądanie użytkownika.\nZestaw plików pozostał w "
                                 "katalogu " +
                                 start + ". Można go wysłać ponownie"))
            << err.toStdString();
    } else {
        // The others end the program as they would, after the cleanup.
        EXPECT_EQ(feed.exitStatus(), QProcess::CrashExit);
    }
    EXPECT_TRUE(processGone(program));
    EXPECT_FALSE(QFileInfo::exists(start + "/ssh.txt"));
    EXPECT_EQ(packageFiles().size(), 3) << packageFiles().join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Signals, BatchSignalTest,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT}, SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"HangUp", SIGHUP}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                             return std::string(info.param.name);
                         });

// A signal while the FK data is read, and the reading cannot notice it (the
// balances file is a pipe no one writes to, as a hung network share would
// be): the feed still prints its one JSON object, says it was interrupted,
// and leaves what it made as the error exit does.
class BatchReadSignalTest : public BatchRunTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(BatchReadSignalTest, TheJsonObjectStillComes)
{
    writeSettings();
    ASSERT_TRUE(QFile::remove(fk + "/kso.dbf"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fk + "/kso.dbf").constData(), 0600), 0);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", dir.path() + "/config");
    env.insert("LC_ALL", "C.UTF-8");
    feed.setProcessEnvironment(env);
    feed.setWorkingDirectory(start);
    feed.start(QStringLiteral(TARVIN_TARVIN_PATH),
               {"feed", "--period", "7", "--date", "2010-08-16", "--json"});
    ASSERT_TRUE(feed.waitForStarted());
    // The status before the reading: the package directory is made.
    QString err;
    for (int i = 0; i < 600 && !err.contains(".csv.\n"); ++i) {
        feed.waitForReadyRead(100);
        err += QString::fromUtf8(feed.readAllStandardError());
    }
    ASSERT_TRUE(err.contains(".csv.\n")) << err.toStdString();
    EXPECT_TRUE(signalProcess(feed.processId(), GetParam().signalNumber));
    ASSERT_TRUE(feed.waitForFinished(60000));

    if (GetParam().signalNumber == SIGINT) {
        EXPECT_EQ(feed.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(feed.exitCode(), 1);
    } else {
        EXPECT_EQ(feed.exitStatus(), QProcess::CrashExit);
    }
    const QByteArray out = feed.readAllStandardOutput();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(out, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << out.toStdString();
    const QJsonObject o = doc.object();
    EXPECT_EQ(o["outcome"].toString(), "error");
    EXPECT_EQ(o["period"].toInt(), 7);
    const QString id = o["id"].toString();
    EXPECT_TRUE(id.startsWith("1234567F10EF20100816")) << id.toStdString();
    const QString message = o["message"].toString();
    EXPECT_TRUE(message.startsWith("Zasilenie przerwano ")) << message.toStdString();
    EXPECT_TRUE(message.contains(GetParam().signalNumber == SIGINT    ? "Ctrl+C"
                                 : GetParam().signalNumber == SIGTERM ? "SIGTERM"
                                                                      : "SIGHUP"))
        << message.toStdString();
    EXPECT_TRUE(message.contains(id)) << message.toStdString();
    EXPECT_FALSE(o["sent"].toBool(true));
    // As the error exit leaves it: the package directory, no archive.
    EXPECT_TRUE(QFileInfo(start + "/" + id).isDir());
    EXPECT_TRUE(packageFiles().isEmpty()) << packageFiles().join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Signals, BatchReadSignalTest,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT}, SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"HangUp", SIGHUP}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                             return std::string(info.param.name);
                         });

// Ctrl+C while the archiver runs: the run ends through its error exit, and
// the JSON object tells it.
TEST_F(BatchRunTest, CtrlCWhileTheArchiverRunsGivesTheJsonObject)
{
    writeSettings();
    writeSlowProgram(start + "/7z", pidFile, "printf 'PK' > \"$3\"");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", dir.path() + "/config");
    env.insert("LC_ALL", "C.UTF-8");
    feed.setProcessEnvironment(env);
    feed.setWorkingDirectory(start);
    feed.start(QStringLiteral(TARVIN_TARVIN_PATH),
               {"feed", "--period", "7", "--date", "2010-08-16", "--json"});
    ASSERT_TRUE(feed.waitForStarted());

    const qint64 program = signalWhileTheProgramRuns(SIGINT);

    EXPECT_EQ(feed.exitCode(), 1);
    const QJsonObject o = QJsonDocument::fromJson(feed.readAllStandardOutput()).object();
    EXPECT_EQ(o["outcome"].toString(), "error");
    const QString id = o["id"].toString();
    EXPECT_EQ(o["message"].toString(),
              "Przerwano tworzenie pliku archiwum " + id +
                  ".zip na żądanie użytkownika. Pliki zestawień pozostały w katalogu " + start + "/" + id +
                  ".\nZasilenie przerwano klawiszami Ctrl+C "
                  "(sygnał SIGINT).");
    EXPECT_EQ(o["statements"].toArray().size(), 2);
    EXPECT_TRUE(processGone(program));
}

TEST_F(BatchTest, StartingRemovesATransferScriptAKilledRunLeftButNotALink)
{
    writeSettings();
    writeFileBytes(start + "/ssh.txt", "open sftp://kvr:tajne@serwer:22\r\n");
    EXPECT_EQ(tarvin({"feed"}).exitCode, 2);
    EXPECT_FALSE(QFileInfo::exists(start + "/ssh.txt"));

    writeFileBytes(dir.path() + "/cel", "nie usuwać");
    ASSERT_TRUE(QFile::link(dir.path() + "/cel", start + "/ssh.txt"));
    EXPECT_EQ(tarvin({"feed"}).exitCode, 2);
    EXPECT_TRUE(QFileInfo(start + "/ssh.txt").isSymLink());
    EXPECT_EQ(readFileBytes(dir.path() + "/cel"), "nie usuwać");
}

TEST_F(BatchRunTest, TheFirstUseOfAServerKeyIsPrintedWithTheSuccessText)
{
    writeSendingSettings();
    const QString notice =
        "Pierwsze połączenie z serwerem 127.0.0.1:21: zapisano klucz SHA256:"
        "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG w pliku /tmp/known_hosts.";
    installClient("echo 'Połączono.'\necho '" + notice.toUtf8() + "'\nexit 0");

    const Result r = tarvin({"feed", "--period", "7", "--date", "2010-08-16"});

    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The feed's summary lines may follow.
    EXPECT_TRUE(QRegularExpression("^Pomyślnie zakończono wysyłanie danych o identyfikatorze "
                                   "1234567F10EF20100816\\d{6}000000\\.\n\nSzczegóły:\n"
                                   "Przy pierwszym połączeniu[^\n]*\n" +
                                   QRegularExpression::escape(notice) + "\n")
                    .match(r.out)
                    .hasMatch())
        << r.out.toStdString();
}

// The per-user key is gone (a new home directory, a restored backup): the
// stored SFTP password no longer unprotects. The feed must not send its
// stored text as the password: the server here would take exactly that text.
TEST_F(BatchTest, FeedWithAPasswordThatDoesNotUnprotectSendsNothingAndSaysWhy)
{
    const QString configHome = dir.path() + "/config";
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome));
    const QString stored = protectPassword("tajne");
    const QString keyPath = passwordKeyPath();
    qputenv("XDG_CONFIG_HOME", previous);
    ASSERT_TRUE(keyPath.startsWith(configHome));

    SftpTestServer::Options options;
    options.password = stored;
    SftpTestServer server(options);
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    ASSERT_TRUE(QDir(server.rootDir()).mkdir("upload"));
    for (const QString name : {"WinSCP3.com", "WinSCP3.exe"})
        ASSERT_TRUE(QFile::copy(winscp3ClientPath(), start + "/" + name));
    writeSettings({{"iWYSLIJFTP", "1"},
                   {"sUSER", options.user},
                   {"sHASLO", stored},
                   {"sSERVER_FTP", "127.0.0.1"},
                   {"iPORT_FTP", QString::number(server.port())},
                   {"sSCIEZKA_FTP", "upload"}});
    ASSERT_TRUE(QFile::remove(keyPath));
    const QByteArray before = readFileBytes(start + "/config_kvr.ini");

    const Result r = tarvin({"feed", "--period", "7"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains("hasło serwera SFTP")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("brak pliku klucza ochrony haseł " + keyPath)) << r.err.toStdString();
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(QDir(server.rootDir() + "/upload").isEmpty());
    EXPECT_TRUE(packageFiles().isEmpty());
    EXPECT_EQ(readFileBytes(start + "/config_kvr.ini"), before);
    EXPECT_FALSE(QFileInfo::exists(keyPath));

    // Not needed by the run (sending off): said, and the run goes on.
    writeSettings({{"sHASLO", stored}});
    const Result off = tarvin({"feed", "--period", "7"});
    EXPECT_EQ(off.exitCode, 0) << off.err.toStdString();
    EXPECT_TRUE(off.err.contains("brak pliku klucza ochrony haseł " + keyPath)) << off.err.toStdString();
}

TEST_F(BatchTest, AccountMapThatCannotBeWrittenExitsWithOneAndTheReason)
{
    writeSettings();
    ASSERT_TRUE(QDir(start).mkdir("MapKont.csv"));
    const Result r = tarvin({"account-map"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(
        r.err.startsWith("Error  in iFKGenKont(...)\n\nNie można utworzyć pliku " + start + "/MapKont.csv: "))
        << r.err.toStdString();
}

}  // namespace
