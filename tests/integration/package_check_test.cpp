// Only a whole package leaves: `tarvin send` with the real client and a
// real SFTP server on loopback, against START contents that are not one,
// and the transfer script in a START others can write to.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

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

const QString kId = QStringLiteral("1234567F10EF20100816090507000000");

QByteArray md5Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

std::pair<QString, QByteArray> stk(int rows)
{
    return {QStringLiteral("EFSTK2010-07-01.csv"), statementText(QStringLiteral("STK"), rows)};
}

// Writes ID.zip and an ID.md5 that matches it.
void signedZip(const QString& start, const QByteArray& zip)
{
    writeFileBytes(start + "/" + kId + ".zip", zip);
    writeFileBytes(start + "/" + kId + ".md5", md5Hex(zip));
}

class SendCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        start = dir.filePath(QStringLiteral("start"));
        config = dir.filePath(QStringLiteral("config"));
        fk = dir.filePath(QStringLiteral("fk"));
        QDir().mkpath(start);
        writeSmallDosFk(fk);
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        upload = server.rootDir() + "/upload";
        ASSERT_TRUE(QDir().mkpath(upload));
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        password = protectPassword(server.options().password);
        qputenv("XDG_CONFIG_HOME", oldConfig);
        ASSERT_FALSE(password.isEmpty());
        writeFileBytes(start + "/config_kvr.ini",
                       batchSettingsFile({{"sFK_KATALOG", fk},
                                          {"iWYSLIJFTP", "1"},
                                          {"sSERVER_FTP", "127.0.0.1"},
                                          {"iPORT_FTP", QString::number(server.port())},
                                          {"sUSER", server.options().user},
                                          {"sHASLO", password},
                                          {"sSCIEZKA_FTP", "upload"}}));
        // A file of START that must never reach the server.
        writeFileBytes(start + "/sekret.txt", "nie do wysłania\n");
    }

    BatchResult tarvin(const QStringList& args) { return runTarvin(start, config, args); }

    QStringList onServer() const
    {
        return QDir(upload).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }

    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    QString start, config, fk, upload, password;
    SftpTestServer server;
};

struct StartContents {
    const char* name;
    // Makes START hold the odd package; `elsewhere` is a directory outside START.
    void (*make)(const QString& start, const QString& elsewhere);
    QString reason;  // part of the message
};

void PrintTo(const StartContents& c, std::ostream* os)
{
    *os << c.name;
}

class SendCheckRefusalTest : public SendCheckTest, public ::testing::WithParamInterface<StartContents> {};

TEST_P(SendCheckRefusalTest, IsRefusedWithTheReasonAndNothingReachesTheServer)
{
    const StartContents& c = GetParam();
    ASSERT_TRUE(elsewhere.isValid());
    c.make(start, elsewhere.path());
    const QStringList inStart = QDir(start).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);

    const BatchResult r = tarvin({"send", kId});

    EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(c.reason)) << r.err.toStdString();
    EXPECT_TRUE(onServer().isEmpty()) << onServer().join(' ').toStdString();
    EXPECT_EQ(QDir(start).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), inStart);
    EXPECT_FALSE(QFileInfo::exists(start + "/arch"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SendCheckRefusalTest,
    ::testing::Values(
        StartContents{"TextFileAsZip",
                      [](const QString& start, const QString&) {
                          signedZip(start, "To nie jest archiwum.\n");
                          writeFileBytes(start + "/" + kId + ".sem", {});
                      },
                      QStringLiteral("Not a zip archive")},
        StartContents{"EmptyZip",
                      [](const QString& start, const QString&) {
                          signedZip(start, {});
                          writeFileBytes(start + "/" + kId + ".sem", {});
                      },
                      QStringLiteral("nie wysłano")},
        // A whole package of this very identifier, but through a link: the
        // file sent would be whatever the link points at when it is read.
        StartContents{"SymbolicLinkAsZip",
                      [](const QString& start, const QString& elsewhere) {
                          makePackageFiles(elsewhere, kId, {stk(3)});
                          QFile::copy(elsewhere + "/" + kId + ".md5", start + "/" + kId + ".md5");
                          QFile::copy(elsewhere + "/" + kId + ".sem", start + "/" + kId + ".sem");
                          QFile::link(elsewhere + "/" + kId + ".zip", start + "/" + kId + ".zip");
                      },
                      QStringLiteral("jest dowiązaniem symbolicznym")},
        StartContents{"SymbolicLinkToAFileOfTheSystem",
                      [](const QString& start, const QString&) {
                          QFile::link(QStringLiteral("/etc/passwd"), start + "/" + kId + ".zip");
                          writeFileBytes(start + "/" + kId + ".md5", md5Hex(readFileBytes("/etc/passwd")));
                          writeFileBytes(start + "/" + kId + ".sem", {});
                      },
                      QStringLiteral("jest dowiązaniem symbolicznym")},
        StartContents{"SymbolicLinkAsSemaphore",
                      [](const QString& start, const QString& elsewhere) {
                          makePackageFiles(start, kId, {stk(3)});
                          QFile::remove(start + "/" + kId + ".sem");
                          writeFileBytes(elsewhere + "/sem", {});
                          QFile::link(elsewhere + "/sem", start + "/" + kId + ".sem");
                      },
                      kId + ".sem jest dowiązaniem symbolicznym"},
        StartContents{"AnExtraEntryInTheZip",
                      [](const QString& start, const QString&) {
                          makePackageFiles(start, kId, {stk(3), {"notatki.txt", "x"}});
                      },
                      "zawiera " + kId + "/notatki.txt"},
        StartContents{
            "StatementsOfTwoYears",
            [](const QString& start, const QString&) {
                makePackageFiles(start, kId, {stk(3), {"EFPBD2011-01-01.csv", statementText("PBD", 1)}});
            },
            QStringLiteral("różnych lat budżetowych")},
        StartContents{"NoStatementAtAll",
                      [](const QString& start, const QString&) {
                          makePackageFiles(start, kId, {{"EFSTK2010-07-01.txt", "x"}});
                      },
                      QStringLiteral("EFSTK2010-07-01.txt")},
        StartContents{"TheDigestOfAnotherFile",
                      [](const QString& start, const QString& elsewhere) {
                          makePackageFiles(start, kId, {stk(3)});
                          makePackageFiles(elsewhere, kId, {stk(4)});
                          QFile::remove(start + "/" + kId + ".md5");
                          QFile::copy(elsewhere + "/" + kId + ".md5", start + "/" + kId + ".md5");
                      },
                      QStringLiteral("zmieniło się po podpisaniu")},
        StartContents{"ADigestFileOfAnotherForm",
                      [](const QString& start, const QString&) {
                          makePackageFiles(start, kId, {stk(3)});
                          const QByteArray digest = readFileBytes(start + "/" + kId + ".md5");
                          writeFileBytes(start + "/" + kId + ".md5", digest + "  " + kId.toUtf8() + ".zip\n");
                      },
                      "plik " + kId + ".md5 nie zawiera samego skrótu MD5"}),
    [](const ::testing::TestParamInfo<StartContents>& info) { return std::string(info.param.name); });

// A name ending in a line end is no identifier: it never reaches the
// transfer script, where it would split a line in two, and no other file
// of START is sent in its place.
TEST_F(SendCheckTest, ANameWithALineEndIsNeverSent)
{
    const QString odd = kId + "\n";
    ASSERT_TRUE(makePackageFiles(start, odd, {stk(3)}));
    ASSERT_TRUE(QFileInfo::exists(start + "/" + odd + ".zip"));

    const BatchResult one = tarvin({"send", odd});
    EXPECT_EQ(one.exitCode, 1);
    EXPECT_TRUE(one.err.contains("„" + kId + "\\n” nie jest identyfikatorem zestawu plików."))
        << one.err.toStdString();

    const BatchResult all = tarvin({"send"});
    EXPECT_EQ(all.exitCode, 0) << all.err.toStdString();
    EXPECT_TRUE(all.out.startsWith("Brak zestawów oczekujących na wysyłkę")) << all.out.toStdString();

    const BatchResult listed = tarvin({"packages"});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_EQ(listed.out, "");
    EXPECT_TRUE(onServer().isEmpty()) << onServer().join(' ').toStdString();
    EXPECT_TRUE(QFileInfo::exists(start + "/" + odd + ".zip"));
}

// Another tool's digest file: upper-case digits and a line end. The digits
// match, so the package is whole and goes as it is.
TEST_F(SendCheckTest, ADigestInUpperCaseWithALineEndIsSent)
{
    ASSERT_TRUE(makePackageFiles(start, kId, {stk(3)}));
    const QByteArray digest = readFileBytes(start + "/" + kId + ".md5").toUpper() + "\r\n";
    writeFileBytes(start + "/" + kId + ".md5", digest);

    const BatchResult listed = tarvin({"packages"});
    EXPECT_TRUE(listed.out.startsWith(kId + "\t2010-08-16 09:05:07\toczekuje\t2010-07\tSTK 3\tzgodna\n"))
        << listed.out.toStdString();

    const BatchResult r = tarvin({"send", kId});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(readFileBytes(upload + "/" + kId + ".md5"), digest);
    EXPECT_EQ(onServer(), QStringList({kId + ".md5", kId + ".sem", kId + ".zip"}));
}

// A START that others can write to, with the sticky bit (as /tmp is),
// where another user left an ssh.txt that anyone may write. The run cannot
// remove it; it must not write the script, and so the password, into it.
TEST_F(SendCheckTest, AnotherUsersScriptInASharedStartIsNeverWrittenInto)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "planting another user's file and running as a third needs root";
    constexpr uid_t kPlanter = 65534;  // nobody
    constexpr uid_t kRunner = 65533;
    ASSERT_TRUE(makePackageFiles(start, kId, {stk(3)}));
    const QString script = start + "/ssh.txt";
    writeFileBytes(script, "cudzy plik\n");
    ASSERT_EQ(::chown(QFile::encodeName(script).constData(), kPlanter, kPlanter), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(script).constData(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(start).constData(), 01777), 0);
    // The runner's own configuration (its key, its known hosts) and a way in.
    for (const QString& path : {config, config + "/tarvin"}) {
        QDir().mkpath(path);
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kRunner, kRunner), 0);
    }
    for (const QString& name : QDir(config + "/tarvin").entryList(QDir::Files))
        ASSERT_EQ(::chown(QFile::encodeName(config + "/tarvin/" + name).constData(), kRunner, kRunner), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    for (const QString& name : QDir(start).entryList(QDir::Files))
        ::chmod(QFile::encodeName(start + "/" + name).constData(), name == "ssh.txt" ? 0666 : 0644);

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config);
    env.insert("HOME", config);
    env.insert("LC_ALL", "C.UTF-8");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(start);
    p.start("setpriv", {"--reuid=" + QString::number(kRunner), "--regid=" + QString::number(kRunner),
                        "--clear-groups", QStringLiteral(TARVIN_TARVIN_PATH), "send", kId});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString err = QString::fromUtf8(p.readAllStandardError());

    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains("Nie udało się zapisać skryptu wysyłki " + script)) << err.toStdString();
    EXPECT_EQ(readFileBytes(script), QByteArray("cudzy plik\n"));
    EXPECT_EQ(QFileInfo(script).ownerId(), kPlanter);
    EXPECT_TRUE(onServer().isEmpty()) << onServer().join(' ').toStdString();
    for (const char* suffix : {".zip", ".md5", ".sem"})
        EXPECT_TRUE(QFileInfo::exists(start + "/" + kId + suffix)) << suffix;
}

}  // namespace
