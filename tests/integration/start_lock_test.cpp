// One run at a time in a START: the lock itself, the commands that take it
// and those that do not, and two real `tarvin send` of one package against
// a slow SFTP server on loopback.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <map>

#include "BatchRunner.h"
#include "DbfWriter.h"
#include "PackageFixture.h"
#include "SftpTestServer.h"
#include "TestSupport.h"
#include "platform/StartLock.h"
#include "settings/PasswordProtection.h"

void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

const QString kId = QStringLiteral("1234567F10EF20100816090507000000");

QString busy(const QString& start, qint64 pid)
{
    return QStringLiteral(
               "W katalogu %1 pracuje już inne uruchomienie programu Tarvin (proces %2). "
               "Poczekaj, aż się zakończy, i spróbuj ponownie. Nic nie zostało zmienione.")
        .arg(start)
        .arg(pid);
}

// Every file under dir with its bytes: what "nothing touched" compares.
std::map<QString, QByteArray> snapshot(const QString& dir)
{
    std::map<QString, QByteArray> files;
    const QDir root(dir);
    QStringList pending{dir};
    while (!pending.isEmpty()) {
        const QDir d(pending.takeFirst());
        for (const QFileInfo& info :
             d.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
            const QString name = root.relativeFilePath(info.filePath());
            if (info.isDir() && !info.isSymLink()) {
                files[name + '/'] = {};
                pending << info.filePath();
            } else {
                files[name] = readFileBytes(info.filePath());
            }
        }
    }
    return files;
}

// ---- the lock ------------------------------------------------------------------

TEST(StartLockTest, ASecondRunIsRefusedAtOnceWithTheHoldersProcessId)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString lockPath = dir.filePath(StartLock::fileName());
    {
        const StartLock first(dir.path());
        ASSERT_TRUE(first.acquired()) << first.refusal().toStdString();
        EXPECT_TRUE(first.refusal().isEmpty());
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(lockPath).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);  // owner-only
        EXPECT_EQ(readFileBytes(lockPath), QByteArray::number(qint64(::getpid())) + '\n');

        // Another run, even in this process: refused, and the holder's file untouched.
        const StartLock second(dir.path());
        EXPECT_FALSE(second.acquired());
        EXPECT_EQ(second.refusal(), busy(dir.path(), ::getpid()));
        EXPECT_EQ(readFileBytes(lockPath), QByteArray::number(qint64(::getpid())) + '\n');
    }
    // Released and gone with its run; the next one takes it.
    EXPECT_FALSE(QFileInfo::exists(lockPath));
    const StartLock next(dir.path());
    EXPECT_TRUE(next.acquired()) << next.refusal().toStdString();
}

// A run killed outright leaves its file; the kernel has dropped its lock,
// so the file blocks no one.
TEST(StartLockTest, AKilledHolderNeverBlocksTheNextRun)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString lockPath = dir.filePath(StartLock::fileName());

    // A live holder that wrote no process id: refused all the same, without one.
    QProcess holder;
    // The shell opens the file, flock(1) locks that open file, and the shell
    // becomes the sleep that keeps it open: one process holds the lock.
    holder.start(QStringLiteral("sh"),
                 {QStringLiteral("-c"), QStringLiteral("exec 9>\"$1\" && flock -n 9 && exec sleep 300"),
                  QStringLiteral("sh"), lockPath});
    ASSERT_TRUE(holder.waitForStarted(10000));
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(lockPath) && waited.elapsed() < 10000)
        QThread::msleep(10);
    QThread::msleep(200);  // flock(1) locks right after it creates the file
    {
        const StartLock refused(dir.path());
        EXPECT_FALSE(refused.acquired());
        EXPECT_EQ(
            refused.refusal(),
            QStringLiteral("W katalogu %1 pracuje już inne uruchomienie programu Tarvin. Poczekaj, aż się "
                           "zakończy, i spróbuj ponownie. Nic nie zostało zmienione.")
                .arg(dir.path()));
    }
    holder.kill();
    ASSERT_TRUE(holder.waitForFinished(10000));

    // Its file stays, with a stale process id in it: taken.
    writeFileBytes(lockPath, "999999\n");
    const StartLock taken(dir.path());
    EXPECT_TRUE(taken.acquired()) << taken.refusal().toStdString();
    EXPECT_EQ(readFileBytes(lockPath), QByteArray::number(qint64(::getpid())) + '\n');
}

struct OddLockFile {
    const char* name;
    bool needsRoot;
    // Puts something odd where the lock file goes; `outside` is a file
    // outside START that must stay as it is.
    void (*plant)(const QString& lockPath, const QString& outside);
    const char* reason;
};

class StartLockOddFileTest : public ::testing::TestWithParam<OddLockFile> {};

TEST_P(StartLockOddFileTest, IsRefusedAndLeftAsItIs)
{
    const OddLockFile& c = GetParam();
    if (c.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "planting another user's file needs root";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString start = dir.filePath(QStringLiteral("start"));
    ASSERT_TRUE(QDir().mkpath(start));
    const QString outside = dir.filePath(QStringLiteral("cudzy"));
    writeFileBytes(outside, "cudza zawartość\n");
    const QString lockPath = QDir(start).filePath(StartLock::fileName());
    c.plant(lockPath, outside);

    const StartLock lock(start);

    EXPECT_FALSE(lock.acquired());
    EXPECT_TRUE(lock.refusal().startsWith(
        QStringLiteral("Nie można zablokować katalogu %1 dla tego uruchomienia programu: plik blokady %2 ")
            .arg(start, lockPath)))
        << lock.refusal().toStdString();
    EXPECT_TRUE(lock.refusal().contains(QString::fromUtf8(c.reason))) << lock.refusal().toStdString();
    EXPECT_EQ(readFileBytes(outside), QByteArray("cudza zawartość\n"));
    EXPECT_TRUE(QFileInfo::exists(lockPath) || QFileInfo(lockPath).isSymLink());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartLockOddFileTest,
    ::testing::Values(
        OddLockFile{"SymbolicLink", false,
                    [](const QString& lock, const QString& outside) { QFile::link(outside, lock); },
                    "jest dowiązaniem symbolicznym"},
        OddLockFile{
            "Fifo", false,
            [](const QString& lock, const QString&) { ::mkfifo(QFile::encodeName(lock).constData(), 0600); },
            "nie jest zwykłym plikiem"},
        OddLockFile{"Directory", false, [](const QString& lock, const QString&) { QDir().mkpath(lock); },
                    "nie daje się otworzyć"},
        OddLockFile{"AnotherUsersFile", true,
                    [](const QString& lock, const QString& outside) {
                        QFile::copy(outside, lock);
                        ::chmod(QFile::encodeName(lock).constData(), 0666);
                        ::chown(QFile::encodeName(lock).constData(), 65534, 65534);
                    },
                    "należy do innego użytkownika (UID 65534)"}),
    [](const ::testing::TestParamInfo<OddLockFile>& info) { return std::string(info.param.name); });

// ---- the batch commands ------------------------------------------------------------

class BatchLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        start = dir.filePath(QStringLiteral("start"));
        config = dir.filePath(QStringLiteral("config"));
        fk = dir.filePath(QStringLiteral("fk"));
        QDir().mkpath(start);
        writeSmallDosFk(fk);
    }

    BatchResult tarvin(const QStringList& args) { return runTarvin(start, config, args); }

    QTemporaryDir dir;
    QString start, config, fk;
};

// While another run holds START, every command that makes, sends or moves
// a package or writes into START ends at once with exit 1 and touches
// nothing, not even the settings file it would create; the two that only
// read go on.
TEST_F(BatchLockTest, CommandsThatWriteAreRefusedAndThoseThatReadGoOn)
{
    writeFileBytes(start + "/config_kvr.ini", batchSettingsFile({{"sFK_KATALOG", fk},
                                                                 {"iWYSLIJFTP", "1"},
                                                                 {"sSERVER_FTP", "127.0.0.1"},
                                                                 {"iPORT_FTP", "1"},
                                                                 {"sSCIEZKA_FTP", "upload"}}));
    ASSERT_TRUE(makePackageFiles(start, kId, {{"EFSTK2010-07-01.csv", statementText("STK", 2)}}));

    const StartLock held(start);
    ASSERT_TRUE(held.acquired()) << held.refusal().toStdString();
    const std::map<QString, QByteArray> before = snapshot(start);
    const QString refusal = busy(start, ::getpid());

    struct Case {
        QStringList args;
        bool withoutSettings;  // START without config_kvr.ini, which the command would create
    };
    const Case refused[] = {
        {{"feed", "--period", "7", "--date", "2010-08-16"}, false},
        {{"feed", "--period", "7"}, true},
        {{"send"}, false},
        {{"send", kId}, false},
        {{"account-map"}, false},
        {{"account-map"}, true},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.args.join(' ').toStdString() + (c.withoutSettings ? " (no settings)" : ""));
        const QByteArray settings = readFileBytes(start + "/config_kvr.ini");
        if (c.withoutSettings)
            QFile::remove(start + "/config_kvr.ini");
        const std::map<QString, QByteArray> now = snapshot(start);

        const BatchResult r = tarvin(c.args);

        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, refusal + '\n');
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(snapshot(start), now);
        writeFileBytes(start + "/config_kvr.ini", settings);
    }
    EXPECT_EQ(snapshot(start), before);

    // --json gives its one object all the same.
    const BatchResult json = tarvin({"feed", "--period", "7", "--json"});
    EXPECT_EQ(json.exitCode, 1);
    const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(o.value("outcome").toString(), "error") << json.out.toStdString();
    EXPECT_EQ(o.value("message").toString(), refusal) << json.out.toStdString();

    // Reading needs no lock.
    const BatchResult packages = tarvin({"packages"});
    EXPECT_EQ(packages.exitCode, 0) << packages.err.toStdString();
    EXPECT_TRUE(packages.out.startsWith(kId + "\t2010-08-16 09:05:07\toczekuje\t2010-07\tSTK 2\tzgodna"))
        << packages.out.toStdString();
    const BatchResult status = tarvin({"status"});
    EXPECT_NE(status.exitCode, 2) << status.err.toStdString();
    EXPECT_FALSE(status.err.contains("pracuje już")) << status.err.toStdString();
    EXPECT_EQ(snapshot(start), before);
}

// ---- two sends of one package -------------------------------------------------------

// Started 0.7 s apart against a server that writes slowly: one delivers,
// the other says at once that the first works there, and at no moment does
// the server hold beside ID.sem an ID.zip other than the one in START.
TEST_F(BatchLockTest, TwoSendsOfOnePackageOneDeliversTheOtherRefusesAtOnce)
{
    SftpTestServer::Options options;
    options.fault = QStringLiteral("slow-writes");
    SftpTestServer server(options);
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    const QString upload = server.rootDir() + "/upload";
    ASSERT_TRUE(QDir().mkpath(upload));

    QByteArray noise(600 * 1024, '\0');  // stored as it is: many slow writes
    for (char& c : noise)
        c = char(QRandomGenerator::global()->bounded(256));
    ASSERT_TRUE(makePackageFiles(start, kId, {{"EFSTK2010-07-01.csv", noise}}));
    std::map<QString, QByteArray> package;
    for (const char* suffix : {".zip", ".md5", ".sem"})
        package[kId + suffix] = readFileBytes(start + "/" + kId + suffix);

    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    const QString password = protectPassword(server.options().password);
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

    const QString zipOnServer = upload + "/" + kId + ".zip";
    const QString semOnServer = upload + "/" + kId + ".sem";
    int semaphoreSeen = 0;
    const auto watch = [&] {
        if (QFileInfo::exists(semOnServer)) {
            ++semaphoreSeen;
            EXPECT_EQ(readFileBytes(zipOnServer), package[kId + ".zip"]);
        }
    };

    std::unique_ptr<QProcess> runs[2];
    runs[0] = startTarvin(start, config, {"send", kId});
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 700) {
        watch();
        QThread::msleep(10);
    }
    runs[1] = startTarvin(start, config, {"send", kId});
    const qint64 pids[2] = {runs[0]->processId(), runs[1]->processId()};

    // Which ends first; the server's files watched all the while.
    std::vector<int> order;
    clock.restart();
    while (order.size() < 2 && clock.elapsed() < 120000) {
        for (int i = 0; i < 2; ++i) {
            if (std::find(order.begin(), order.end(), i) == order.end() && runs[i]->waitForFinished(5))
                order.push_back(i);
        }
        watch();
    }
    ASSERT_EQ(order.size(), 2u) << "the sends did not end";
    BatchResult results[2] = {finishTarvin(*runs[0]), finishTarvin(*runs[1])};

    const int delivered = results[0].exitCode == 0 ? 0 : 1;
    const int refused = 1 - delivered;
    ASSERT_EQ(results[delivered].exitCode, 0) << results[delivered].err.toStdString() << "\n---\n"
                                              << results[refused].err.toStdString();
    EXPECT_TRUE(results[delivered].out.startsWith("Pomyślnie zakończono wysyłanie danych o identyfikatorze " +
                                                  kId + "."))
        << results[delivered].out.toStdString();
    EXPECT_EQ(results[refused].exitCode, 1);
    EXPECT_EQ(results[refused].err, busy(start, pids[delivered]) + '\n');
    // It did not wait for the other: it ended while the upload went on.
    EXPECT_EQ(order.front(), refused);

    EXPECT_GT(semaphoreSeen, 0);
    for (const auto& [name, bytes] : package) {
        EXPECT_EQ(readFileBytes(upload + "/" + name), bytes) << name.toStdString();
        EXPECT_EQ(readFileBytes(start + "/arch/" + name), bytes) << name.toStdString();
        EXPECT_FALSE(QFileInfo::exists(start + "/" + name)) << name.toStdString();
    }
    EXPECT_EQ(QDir(upload).entryList(QDir::Files, QDir::Name),
              QStringList({kId + ".md5", kId + ".sem", kId + ".zip"}));
    EXPECT_FALSE(QFileInfo::exists(start + "/ssh.txt"));
    EXPECT_FALSE(QFileInfo::exists(start + "/" + StartLock::fileName()));
}

}  // namespace
