// The package pipeline on real dBASE files with the real 7z.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "DbfWriter.h"
#include "FailDevice.h"
#include "TestSupport.h"
#include "package/ExportStatement.h"
#include "package/BuildPackage.h"

// Readable failures.
void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
// Lists print as one bracketed, comma-joined line, so a failed comparison of entries() shows both
// whole listings.
void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace {

// The package identifier the fixture's request is expected to yield at kNow. Every expected file
// name below is built from it, and TwoRunsGiveTwoPackages shows that the clock's second is part of
// it.
const QString kId = QStringLiteral("1234567F10EF20100816090507000000");
// Base name of the balances statement, exported with kind STK. The package keeps it under the
// identifier's directory as a .csv file.
const QString kStk = QStringLiteral("EFSTK2010-07-01");
// Base name of the plan statement, exported with kind PBD. It is made first, as
// FailedStatementIsNotPacked shows by finding it alone in the working directory.
const QString kPbd = QStringLiteral("EFPBD2010-01-01");
// The moment the FixedClock reports, so each run of a test forms the same identifier.
const QDateTime kNow(QDate(2010, 8, 16), QTime(9, 5, 7));

QStringList entries(const QString& dir)
{
    // System is added to the filter so entries that are neither ordinary files nor directories are
    // counted as well.
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    // Sorted so the expected lists can be written in name order, whatever order the file system
    // returns.
    names.sort();
    return names;
}

// Every file inside the archive, by path, with its bytes.
std::map<QString, QByteArray> unpack(const QString& zip)
{
    // The extraction directory is deleted when the function returns, so every file is read into
    // memory before that.
    QTemporaryDir out;
    QProcess p;
    // x extracts with the archive's own paths, -y answers every prompt, and -o takes the target
    // directory joined to the switch without a space.
    p.start(QStringLiteral("7z"), {"x", "-y", "-o" + out.path(), zip});
    // EXPECT rather than ASSERT: gtest's ASSERT macros return from the enclosing function, which
    // only works in functions returning void.
    EXPECT_TRUE(p.waitForFinished(-1));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
    std::map<QString, QByteArray> files;
    QDir root(out.path());
    // Held in a std::function so the lambda can call itself for each subdirectory.
    std::function<void(const QString&)> walk = [&](const QString& rel) {
        for (const QFileInfo& fi :
             QDir(root.filePath(rel)).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            // Keys are paths relative to the extraction root joined with '/', e.g. kId + "/" +
            // kStk + ".csv", matching the names the tests look up.
            const QString path = rel.isEmpty() ? fi.fileName() : rel + "/" + fi.fileName();
            if (fi.isDir())
                walk(path);
            else
                files[path] = readFileBytes(fi.filePath());
        }
    };
    // An empty relative path starts the walk at the root itself.
    walk(QString());
    return files;
}

// The archiver on the search path, for fakes that call it.
QByteArray realArchiver()
{
    // The path is wrapped in single quotes so the fake's shell script keeps it as one word even if
    // it has spaces.
    return "'" + QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("7z"))) + "'";
}

// A program in START named 7z, run in place of the archiver.
void fakeArchiver(const QString& start, const QByteArray& script)
{
    const QString path = start + "/7z";
    // The shebang makes the file runnable as a shell script, and the caller's script follows it.
    writeFileBytes(path, "#!/bin/sh\n" + script);
    // Owner execute permission is added so the file can be started as a program.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

class PackageTest : public ::testing::Test {
protected:
    // Each test gets an empty START under its own temporary directory and a ready fk directory,
    // with both the plan and the balances requested.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        start = dir.path() + "/start";
        fk = dir.path() + "/fk";
        QDir().mkpath(start);
        writeSmallDosFk(fk);
        request.exportSettings.startDir = start;
        request.exportSettings.year = "2010";
        request.exportSettings.listWyd = "1300,";
        request.exportSettings.listDoch = "1301,";
        request.exportSettings.listPlan = "998,";
        request.exportSettings.listZan = "998,";
        request.exportSettings.partNumber = "85";
        request.exportSettings.fkDirectory = fk;
        request.exportSettings.charStandard = 2;
        request.unitNumber = "1234567";
        request.version = "10";
        request.period = 7;
        request.dispatchDate = QDate(2010, 8, 16);
        request.withPlan = true;
        request.withBalances = true;
    }

    // The clock is the fixture's own, so clock.set() between runs changes the identifier of the
    // next run.
    bool run() { return buildPackage(request, feedback, clock, nullptr); }

    // The statement as the export writes it on its own.
    QByteArray statement(const QString& name, const QString& kind)
    {
        // A separate temporary START, so the reference export cannot touch the pipeline's files.
        QTemporaryDir ref;
        // exportStatement writes into START/<id>/<name>.csv, so the identifier directory must
        // exist before it runs.
        QDir(ref.path()).mkdir(kId);
        ExportSettings s = request.exportSettings;
        s.startDir = ref.path();
        NullFeedback none;
        // A return of 1 is what a successful export gives here; its file is then read back as the
        // expected bytes for the package.
        EXPECT_EQ(exportStatement(s, kId, name, request.period, kind, none, nullptr), 1);
        return readFileBytes(ref.path() + "/" + kId + "/" + name + ".csv");
    }

    // Checks the pipeline's error exit: the last message is an error titled Błąd KVR. with the
    // given text, and just before the final event the status is cleared, progress set back to 0
    // and the window repainted.
    void expectErrorExit(const QString& text)
    {
        ASSERT_FALSE(feedback.messages.empty());
        const auto& m = feedback.messages.back();
        EXPECT_EQ(m.text.toStdString(), text.toStdString());
        EXPECT_EQ(m.title, QStringLiteral("Błąd KVR."));
        EXPECT_EQ(m.icon, MessageIcon::Error);
        ASSERT_GE(feedback.events.size(), 4);
        // mid(size - 4, 3) takes the three events before the last one, which is the message
        // itself; with ten events it takes indices 6, 7 and 8.
        const QStringList tail = feedback.events.mid(feedback.events.size() - 4, 3);
        EXPECT_EQ(tail.at(0), QStringLiteral("status "));
        // Only the trailing position 0 is checked; the maximum in between is left open.
        EXPECT_TRUE(tail.at(1).startsWith("progress ") && tail.at(1).endsWith(" 0"))
            << tail.at(1).toStdString();
        EXPECT_EQ(tail.at(2), QStringLiteral("repaint"));
    }

    QTemporaryDir dir;
    QString start, fk;
    PackageRequest request;
    RecordingFeedback feedback;
    FixedClock clock{kNow};
};

TEST_F(PackageTest, FullRunLeavesArchiveDigestAndSemaphore)
{
    ASSERT_TRUE(run());

    // After success START holds just the three package files, so the working directory with the
    // statements has been removed.
    EXPECT_EQ(entries(start), QStringList({kId + ".md5", kId + ".sem", kId + ".zip"}));
    const QByteArray zip = readFileBytes(start + "/" + kId + ".zip");
    const QByteArray md5 = readFileBytes(start + "/" + kId + ".md5");
    // The digest file is the lower-case hex MD5 of the archive bytes with no line end, hence
    // exactly 32 bytes.
    EXPECT_EQ(md5, QCryptographicHash::hash(zip, QCryptographicHash::Md5).toHex());
    EXPECT_EQ(md5.size(), 32);
    // The semaphore has no content; only its existence is produced.
    EXPECT_EQ(QFileInfo(start + "/" + kId + ".sem").size(), 0);

    const auto files = unpack(start + "/" + kId + ".zip");
    // Plan and balances were both asked for, so the archive holds exactly two statements.
    ASSERT_EQ(files.size(), 2u);
    const QByteArray plan = statement(kPbd, "PBD");
    const QByteArray balances = statement(kStk, "STK");
    // Guards against comparing two empty statements: the balances must contain the account the
    // fixture's fk data is expected to give.
    EXPECT_TRUE(balances.contains("\"1300-750-75411-4210\"|")) << balances.toStdString();
    // Each packed statement must equal, byte for byte, the one a standalone export makes.
    EXPECT_EQ(files.at(kId + "/" + kPbd + ".csv"), plan);
    EXPECT_EQ(files.at(kId + "/" + kStk + ".csv"), balances);

    // The pipeline's own steps around the exports' progress.
    const QStringList before = {"progress 7 0", "progress 7 1", "status Tworzenie pliku " + kId + ".csv.",
                                "repaint", "pause 100"};
    // Progress runs to a maximum of 7: steps 0 and 1 come before the exports, then 2 for the
    // archive and digest, 3 for the semaphore, 4 for sending and 7 at the end.
    const QStringList after = {
        "progress 7 2", "status Tworzenie pliku archiwum " + kId + ".zip. Podpisywanie algorytmem MD5",
        "repaint",      "pause 100",
        "progress 7 3", "status Tworzenie pliku semafora " + kId + "CSV.",
        "repaint",      "pause 100",
        "progress 7 4", "status Wysyłanie zestawu plików " + kId + ".",
        "pause 100",    "message Sukces.|Wygenerowano zestaw plików w " + start + " o nazwie " + kId,
        "pause 100",    "progress 7 7",
    };
    const QStringList& events = feedback.events;
    ASSERT_GE(events.size(), before.size() + after.size());
    EXPECT_EQ(events.mid(0, before.size()), before);
    EXPECT_EQ(events.mid(events.size() - after.size()), after);
    // Everything between the two fixed parts belongs to the exports, and they may report only
    // progress.
    for (const QString& e : events.mid(before.size(), events.size() - before.size() - after.size()))
        EXPECT_TRUE(e.startsWith("progress ")) << e.toStdString();
    ASSERT_EQ(feedback.messages.size(), 1u);
    // The success message carries no icon, unlike the error exit.
    EXPECT_EQ(feedback.messages[0].icon, MessageIcon::None);
}

TEST_F(PackageTest, OnlyBalances)
{
    request.withPlan = false;
    ASSERT_TRUE(run());
    const auto files = unpack(start + "/" + kId + ".zip");
    // Without the plan, only the balances statement is packed.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.begin()->first, kId + "/" + kStk + ".csv");
    EXPECT_EQ(files.begin()->second, statement(kStk, "STK"));
    // The working directory is removed after packing on this shorter run too.
    EXPECT_FALSE(QFileInfo::exists(start + "/" + kId));
}

TEST_F(PackageTest, TwoRunsGiveTwoPackages)
{
    ASSERT_TRUE(run());
    // One second later gives a new identifier, so the second run adds a full second package beside
    // the first.
    clock.set(kNow.addSecs(1));
    ASSERT_TRUE(run());
    // The expected identifier differs from kId only in the seconds, 07 becoming 08.
    const QString second = QStringLiteral("1234567F10EF20100816090508000000");
    EXPECT_EQ(entries(start), QStringList({kId + ".md5", kId + ".sem", kId + ".zip", second + ".md5",
                                           second + ".sem", second + ".zip"}));
}

TEST_F(PackageTest, PackageOfTheSameSecondIsNeitherAddedToNorOverwritten)
{
    ASSERT_TRUE(run());
    const QByteArray zip = readFileBytes(start + "/" + kId + ".zip");
    request.withPlan = false;
    // A second run in the same second forms the same identifier and must fail at the directory
    // step, even though the first run left no directory behind.
    EXPECT_FALSE(run());
    expectErrorExit("Nie udało się utworzyć katalogu do wysyłki.");
    // The existing archive keeps its bytes, and no file is added to START.
    EXPECT_EQ(readFileBytes(start + "/" + kId + ".zip"), zip);
    EXPECT_EQ(entries(start), QStringList({kId + ".md5", kId + ".sem", kId + ".zip"}));
}

TEST_F(PackageTest, DirectoryAlreadyThere)
{
    // A leftover directory with the package's name stops the run.
    QDir(start).mkdir(kId);
    EXPECT_FALSE(run());
    expectErrorExit("Nie udało się utworzyć katalogu do wysyłki.");
    // The first progress step is still reported before the directory step fails.
    EXPECT_EQ(feedback.events.first(), "progress 7 0");
    EXPECT_EQ(entries(start), QStringList({kId}));
    // The leftover directory is neither filled nor removed.
    EXPECT_TRUE(entries(start + "/" + kId).isEmpty());
}

TEST_F(PackageTest, NamesThatCannotBeFormedLeaveNoFiles)
{
    struct Case {
        QString year, unit;
        bool plan;
    };
    // A bad year fails even when only the balances are asked for.
    const Case cases[] = {{"", "1234567", false},
                          {"abc", "1234567", false},
                          {"0", "1234567", true},
                          {"2010", "12/4567", true},
                          {"2010", "..", true}};
    // Each case must fail before anything is written to START, and the fk directory must stay in
    // place.
    for (const Case& c : cases) {
        // A fresh recorder per case, so each case is checked for its single message alone.
        RecordingFeedback fresh;
        request.exportSettings.year = c.year;
        request.unitNumber = c.unit;
        request.withPlan = c.plan;
        EXPECT_FALSE(buildPackage(request, fresh, clock, nullptr));
        ASSERT_EQ(fresh.messages.size(), 1u);
        EXPECT_EQ(fresh.messages[0].title, "Błąd KVR.");
        EXPECT_EQ(fresh.messages[0].icon, MessageIcon::Error);
        EXPECT_FALSE(fresh.messages[0].text.isEmpty());
        // The error exit is the very first thing reported, so names are checked before the
        // pipeline's first progress step.
        EXPECT_EQ(fresh.events.mid(0, 3), QStringList({"status ", "progress 7 0", "repaint"}));
        EXPECT_TRUE(entries(start).isEmpty()) << c.year.toStdString() << " " << c.unit.toStdString();
        EXPECT_TRUE(entries(dir.path()).contains("fk"));
    }
}

TEST_F(PackageTest, FailedStatementIsNotPacked)
{
    // Removing kso.dbf makes the plan statement's export fail.
    QFile::remove(fk + "/kso.dbf");
    EXPECT_FALSE(run());
    expectErrorExit("Nie udało się utworzyć plików importu o identyfikatorze [" + kId + "].");
    // The export's own message, then the pipeline's; the balances are not tried.
    ASSERT_EQ(feedback.messages.size(), 2u);
    EXPECT_TRUE(feedback.messages[0].text.startsWith("PRZEGRYWANIE BŁAD"));
    EXPECT_EQ(entries(start), QStringList({kId}));
    // The plan statement's file stays in the working directory and no archive is made.
    EXPECT_EQ(entries(start + "/" + kId), QStringList({kPbd + ".csv"}));
}

TEST_F(PackageTest, NoStatementAskedFor)
{
    request.withPlan = false;
    request.withBalances = false;
    // With neither statement asked for, the run fails with the same message as a failed export,
    // after creating the empty working directory.
    EXPECT_FALSE(run());
    expectErrorExit("Nie udało się utworzyć plików importu o identyfikatorze [" + kId + "].");
    EXPECT_EQ(entries(start), QStringList({kId}));
    EXPECT_TRUE(entries(start + "/" + kId).isEmpty());
}

TEST_F(PackageTest, ArchiverNotFound)
{
    QTemporaryDir emptyPath;
    const QByteArray oldPath = qgetenv("PATH");
    // PATH points at an empty directory so no 7z can be found there, and START has none either.
    qputenv("PATH", QFile::encodeName(emptyPath.path()));
    const bool ok = run();
    // PATH is restored right after the run, before any assertion could end the test early with it
    // changed.
    qputenv("PATH", oldPath);

    EXPECT_FALSE(ok);
    expectErrorExit("Nie powiodła się próba utworzenia pliku " + kId + ".zip.");
    EXPECT_EQ(entries(start), QStringList({kId}));
    // Both statements were made before the archiver was needed, and they stay in the working
    // directory.
    EXPECT_EQ(entries(start + "/" + kId), QStringList({kPbd + ".csv", kStk + ".csv"}));
}

TEST_F(PackageTest, ArchiverFailingIsAFailedArchiveEvenWhenItLeftOne)
{
    // The fake writes into its third argument, the archive name, then exits with 1.
    fakeArchiver(start, "echo partial > \"$3\"\nexit 1\n");
    EXPECT_FALSE(run());
    expectErrorExit("Nie powiodła się próba utworzenia pliku " + kId + ".zip.");
    // The partial archive is left in START, but a nonzero exit is taken as failure and no digest
    // or semaphore follows.
    EXPECT_EQ(entries(start), QStringList({kId, kId + ".zip", "7z"}));
    EXPECT_EQ(entries(start + "/" + kId), QStringList({kPbd + ".csv", kStk + ".csv"}));
}

TEST_F(PackageTest, ArchiverInStartIsPreferredAndGetsTheArgumentVector)
{
    // The fake writes its working directory and every argument, one per line, into the file named
    // by its third argument.
    fakeArchiver(start, "printf '%s\\n' \"$(pwd -P)\" \"$@\" > \"$3\"\n");
    ASSERT_TRUE(run());
    // So the fake in START is run instead of the one on PATH, from START itself, with the
    // arguments a, -tzip, <id>.zip and <id>.
    EXPECT_EQ(readFileBytes(start + "/" + kId + ".zip"), QFile::encodeName(QDir(start).canonicalPath()) +
                                                             "\na\n-tzip\n" + kId.toLatin1() + ".zip\n" +
                                                             kId.toLatin1() + "\n");
}

TEST_F(PackageTest, ArchiveThatCannotBeReadGivesNoDigest)
{
    // A file that opens but refuses every read.
    fakeArchiver(start, "ln -s /proc/self/mem \"$3\"\n");
    // The archive step succeeds, but the digest cannot read the link's target, so the digest step
    // fails.
    EXPECT_FALSE(run());
    expectErrorExit("Nie powiodła się próba utworzenia pliku " + kId + ".md5.");
    // No .md5 appears, and the link named <id>.zip remains.
    EXPECT_EQ(entries(start), QStringList({kId, kId + ".zip", "7z"}));
    EXPECT_EQ(entries(start + "/" + kId), QStringList({kPbd + ".csv", kStk + ".csv"}));
}

TEST_F(PackageTest, DigestFileThatCannotBeCreated)
{
    // The real 7z makes the archive, then a directory is made at <id>.md5 ($4 being the
    // identifier), so the digest file cannot be created.
    fakeArchiver(start, realArchiver() + " \"$@\" >/dev/null || exit 1\nmkdir \"$4.md5\"\n");
    EXPECT_FALSE(run());
    expectErrorExit("Nie powiodła się próba utworzenia pliku " + kId + ".md5.");
    EXPECT_TRUE(QFileInfo(start + "/" + kId + ".zip").isFile());
    EXPECT_EQ(entries(start + "/" + kId), QStringList({kPbd + ".csv", kStk + ".csv"}));
    // The run stops before the semaphore step.
    EXPECT_FALSE(QFileInfo::exists(start + "/" + kId + ".sem"));
}

TEST_F(PackageTest, SemaphoreThatCannotBeCreated)
{
    // The same approach, this time blocking <id>.sem; the archive and digest succeed.
    fakeArchiver(start, realArchiver() + " \"$@\" >/dev/null || exit 1\nmkdir \"$4.sem\"\n");
    EXPECT_FALSE(run());
    expectErrorExit("Nie powiodła się próba utworzenia pliku " + kId + ".sem.");
    EXPECT_TRUE(QFileInfo(start + "/" + kId + ".zip").isFile());
    EXPECT_EQ(readFileBytes(start + "/" + kId + ".md5").size(), 32);
    // By the semaphore step the working directory has already been removed, unlike after a digest
    // failure.
    EXPECT_FALSE(QFileInfo::exists(start + "/" + kId));
    EXPECT_TRUE(feedback.events.contains("status Tworzenie pliku semafora " + kId + "CSV."));
}

TEST_F(PackageTest, FailedSendingTakesTheErrorExit)
{
    // No WinSCP3 client in START: sending cannot go on.
    request.send = true;
    // The sending step is reached and fails, and its failure takes the same error exit as the
    // packing steps.
    EXPECT_FALSE(run());
    ASSERT_FALSE(feedback.messages.empty());
    EXPECT_EQ(feedback.messages.back().title, "Błąd KVR.");
    EXPECT_EQ(feedback.messages.back().icon, MessageIcon::Error);
    EXPECT_TRUE(feedback.events.contains("status Wysyłanie zestawu plików " + kId + "."));
    // The last status set is empty, since the error exit clears it.
    EXPECT_EQ(feedback.statuses.back(), QString());
    // The package made before sending stays in START.
    EXPECT_TRUE(QFileInfo(start + "/" + kId + ".zip").isFile());
}

TEST(DigestTest, WriteMustGoThroughWhole)
{
    const QByteArray digest = "0123456789abcdef0123456789abcdef";
    FailDevice whole(64), none(0), part(10);
    EXPECT_TRUE(writeDigest(whole, digest));
    EXPECT_EQ(whole.written(), digest);
    EXPECT_FALSE(writeDigest(none, digest));
    EXPECT_FALSE(writeDigest(part, digest));
}

}  // namespace
