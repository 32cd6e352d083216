// Writes that do not go through: a statement or a digest file that cannot be
// written whole ends the feed with its error, and nothing half written is
// packed or sent. (The settings file: settings_test; the digest device on
// its own: package_test.)
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <functional>

#include "DbfWriter.h"
#include "FailDevice.h"
#include "TestSupport.h"
#include "statement/StatementWriter.h"
#include "package/BuildPackage.h"
#include "platform/Error.h"

namespace {

// The identifier the runs below expect in file and directory names and in messages: the statement
// directory, the .sem, .zip and .md5 files, and the %1 of each expected error.
const QString kId = QStringLiteral("1234567F10EF20100816090507000000");
// Base name of the statement CSV that is written inside the kId directory.
const QString kPbd = QStringLiteral("EFPBD2010-01-01");

// The account is also stored as its as-written form, and the single amount is used as both
// turnover and balance, so rows differ only in account, name and amount.
StatementRow row(const QByteArray& account, const QByteArray& name, const char* debit)
{
    StatementRow r;
    r.account = account;
    r.accountAsWritten = account;
    r.name = name;
    r.turnoverDebit = Amount::fromDecimalText(debit);
    r.balanceDebit = Amount::fromDecimalText(debit);
    return r;
}

// Writes one header line and two rows. The same sequence runs into a QBuffer and into FailDevice,
// so both see identical bytes and capacities can be measured against the buffered copy.
void writeStatement(QIODevice& out)
{
    StatementWriter writer(out, QStringLiteral("STK"), QStringLiteral("2010"), QStringLiteral("85"), 3);
    writer.writeHeader();
    writer.writeStatementRow(row("1300-75411-4210-01", "Zakup materia\xb3\xf3w", "160.00"));
    writer.writeStatementRow(row("1301-75411-0830", "Wp\xb3ywy", "1751.50"));
}

TEST(StatementWriterFailure, AStatementThatDoesNotGoThroughWholeRaisesTheWriteError)
{
    QBuffer whole;
    whole.open(QIODevice::WriteOnly);
    writeStatement(whole);
    const qint64 size = whole.data().size();
    // Byte count of the header line including its CRLF. For example, if the first CRLF starts at
    // offset 40, header is 42, and capacity 42 lets exactly the header through while the first row
    // is refused.
    const qint64 header = whole.data().indexOf("\r\n") + 2;

    // Refused at once, in the header, right after it, inside the last row.
    for (const qint64 capacity : {qint64(0), header - 1, header, header + 10, size - 1}) {
        // As used here, a device with room for fewer bytes than the full statement must make the
        // writer throw, whichever of these points the output is cut at.
        FailDevice device(capacity);
        try {
            writeStatement(device);
            // Reached only when nothing was refused. The loop goes on with the next capacity
            // instead of stopping the test.
            ADD_FAILURE() << "no error with room for " << capacity << " of " << size << " bytes";
        } catch (const TarvinError& error) {
            EXPECT_TRUE(error.text().startsWith(QStringLiteral("Błąd zapisu zestawienia: ")))
                << error.text().toStdString();
        }
    }
    // With room for exactly the full size, no error comes and the bytes match the buffered copy.
    // So the failures above come from lack of room, not from the device itself.
    FailDevice roomy(size);
    EXPECT_NO_THROW(writeStatement(roomy));
    EXPECT_EQ(roomy.written(), whole.data());
}

// Files bigger than `bytes` cannot be written by this process while the
// guard lives (the write fails with EFBIG instead of raising SIGXFSZ).
class FileSizeLimit {
public:
    // Saves the old limit and handler first so the destructor can restore both. SIGXFSZ is ignored
    // before the limit drops, so an oversized write returns an error instead of ending the test
    // process. Only the soft limit changes; the hard limit is kept.
    explicit FileSizeLimit(rlim_t bytes)
    {
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &m_old), 0);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    // The limit is restored before the handler, so the low limit is never in force while SIGXFSZ
    // has its old action again.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    // A copy would restore the saved limit and handler a second time when it is destroyed.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

// Adds a shell shebang and owner execute permission, so the pipeline can start the script as a
// program.
void writeExecutable(const QString& path, const QByteArray& script)
{
    writeFileBytes(path, "#!/bin/sh\n" + script);
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

// Full path of the archiver found on PATH, or empty when there is none; SetUp stops the fixture on
// empty.
QString realArchiver()
{
    return QStandardPaths::findExecutable(QStringLiteral("7z"));
}

// One parameter case. `run` wraps the build call so a case can hold a guard around it, and an
// empty `error` marks the control case that must succeed.
struct WriteFailure {
    const char* what;
    // Prepares START before the run; the run itself happens inside `run`.
    std::function<void(const QString& start)> prepare;
    std::function<bool(const std::function<bool()>& build)> run;
    // The pipeline's last message ("" when the run succeeds); %1 is the ID.
    const char* error;
};

// Lets gtest name a failing case by `what` instead of dumping the struct's bytes.
void PrintTo(const WriteFailure& c, std::ostream* os)
{
    *os << c.what;
}

// The run for cases that need nothing around the build.
bool plainRun(const std::function<bool()>& build)
{
    return build();
}

// START with a small DOS-edition FK and a stand-in for the SFTP client.
class PackageRun : public ::testing::Test {
protected:
    // ASSERTs here stop the test before its body when the temp dir or the archiver is missing. The
    // FK holds three accounts in kpk.dbf and kso.dbf, and the client script only touches `sent`
    // next to itself.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_FALSE(realArchiver().isEmpty()) << "7z is needed";
        start = m_dir.filePath("start");
        const QString fk = m_dir.filePath("fk");
        QDir().mkpath(start);
        QDir().mkpath(m_dir.filePath("archive"));
        writeDbf(fk + "/kpk.dbf", {{"SYM_KONTA", 'C', 30}, {"NAZW_KONTA", 'C', 40}},
                 {{{"1300-750-75411-4210", "Zakup materia\x88\xa2w"}},
                  {{"1301-750-75411-0830", "Wplywy z uslug"}},
                  {{"998-750-75411-4210", "Plan wydatkow"}}});
        writeDbf(fk + "/kso.dbf",
                 {{"SYM_KONTA", 'C', 30},
                  {"BO_WN", 'N', 15, 2},
                  {"BO_MA", 'N', 15, 2},
                  {"WN01", 'N', 15, 2},
                  {"MA01", 'N', 15, 2}},
                 {{{"1300-750-75411-4210", "100.50", "", "20.25", "1.00"}},
                  {{"1301-750-75411-0830", "200.50", "", "30.25", ""}},
                  {{"998-750-75411-4210", "300.50", "", "40.25", ""}}});
        // A client that only records that it was run.
        writeExecutable(start + "/WinSCP3.com", "touch \"$(dirname \"$0\")/sent\"\n");
        writeFileBytes(start + "/WinSCP3.exe", "");

        request.exportSettings.startDir = start;
        request.exportSettings.year = "2010";
        // The lists hold account prefixes: 1300 takes the expense account, 1301 the income
        // account, and 998 serves as both plan and the other list.
        request.exportSettings.listWyd = "1300,";
        request.exportSettings.listDoch = "1301,";
        request.exportSettings.listPlan = "998,";
        request.exportSettings.listZan = "998,";
        request.exportSettings.partNumber = "85";
        request.exportSettings.fkDirectory = fk;
        request.exportSettings.charStandard = 2;
        request.unitNumber = "1234567";
        request.version = "10";
        request.period = 1;
        request.dispatchDate = QDate(2010, 8, 16);
        request.withPlan = true;
        request.send = true;
        request.sftp = {"kvr", "tajne", "127.0.0.1", "22", "/kvr"};
        request.archiveDir = m_dir.filePath("archive");
    }

    // Looks only directly under START, not inside the kId directory.
    bool exists(const QString& name) const { return QFileInfo::exists(start + "/" + name); }

    QTemporaryDir m_dir;
    QString start;
    PackageRequest request;
    RecordingFeedback feedback;
    // A fixed time keeps whatever time the build reads the same on every run.
    FixedClock clock{QDateTime(QDate(2010, 8, 16), QTime(9, 5, 7))};
};

class WriteFailureTest : public PackageRun, public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(WriteFailureTest, NothingHalfWrittenIsPackedOrSent)
{
    const WriteFailure& c = GetParam();
    c.prepare(start);
    // The lambda captures the fixture, so `run` can call the build after setting up its own guard.
    const bool built = c.run([this] { return buildPackage(request, feedback, clock, nullptr); });

    // Every case, success included, must leave a message, since the checks below read the last
    // one.
    ASSERT_FALSE(feedback.messages.empty());
    if (QByteArray(c.error).isEmpty()) {
        // The harness itself: a run that fails nowhere packs and sends.
        EXPECT_TRUE(built);
        EXPECT_TRUE(exists("sent"));
        EXPECT_EQ(feedback.messages.back().title, "Sukces.");
        return;
    }
    EXPECT_FALSE(built);
    // %1 is replaced with kId. Both sides are compared as std::string so a mismatch prints
    // readably.
    EXPECT_EQ(feedback.messages.back().text.toStdString(), QString::fromUtf8(c.error).arg(kId).toStdString());
    EXPECT_EQ(feedback.messages.back().title, "Błąd KVR.");
    // A failed run must leave no .sem, no trace that the client ran, no ssh.txt and an empty
    // archive directory.
    EXPECT_FALSE(exists(kId + ".sem"));
    EXPECT_FALSE(exists("sent"));
    EXPECT_FALSE(exists("ssh.txt"));
    EXPECT_TRUE(QDir(m_dir.filePath("archive")).isEmpty());
}

// The three cases are the control run, a file size limit that cuts the statement, and an archiver
// wrapper that turns the digest file into a link to /dev/full.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteFailureTest,
    ::testing::Values(WriteFailure{"NothingFails", [](const QString&) {}, plainRun, ""},
                      WriteFailure{"StatementCutByAFullDisk", [](const QString&) {},
                                   [](const std::function<bool()>& build) {
                                       // Room for the header line, not for the rows.
                                       FileSizeLimit limit(300);
                                       // The guard lives only for the build, so the checks
                                       // afterwards run without the limit.
                                       return build();
                                   },
                                   "Nie udało się utworzyć plików importu o identyfikatorze [%1]."},
                      WriteFailure{"DigestOnAFullDisk",
                                   [](const QString& start) {
                                       // The wrapper runs the real archiver with every argument
                                       // and exits with 1 if it fails. It then links the fourth
                                       // argument plus .md5 to /dev/full, so any write to that
                                       // digest file fails for lack of room.
                                       writeExecutable(start + "/7z", "'" +
                                                                          QFile::encodeName(realArchiver()) +
                                                                          "' \"$@\" >/dev/null || exit 1\n"
                                                                          "ln -s /dev/full \"$4.md5\"\n");
                                   },
                                   plainRun, "Nie powiodła się próba utworzenia pliku %1.md5."}),
    [](const ::testing::TestParamInfo<WriteFailure>& info) { return std::string(info.param.what); });

// Same cut as the parameterised case, but this one reads the first message, which must name the
// statement's native path.
TEST_F(PackageRun, AStatementCutByAFullDiskShowsTheWriteErrorAndIsNotPacked)
{
    bool built = true;
    {
        // The inner scope ends the guard before the checks below read the file's size.
        FileSizeLimit limit(300);
        built = buildPackage(request, feedback, clock, nullptr);
    }
    EXPECT_FALSE(built);
    // Exactly two messages: the write error first, then the final one.
    ASSERT_EQ(feedback.messages.size(), 2u);
    const QString statement = QDir::toNativeSeparators(start + "/" + kId + "/" + kPbd + ".csv");
    EXPECT_TRUE(feedback.messages[0].text.startsWith(QStringLiteral("PRZEGRYWANIE BŁADBłąd zapisu pliku ") +
                                                     statement + QStringLiteral(": ")))
        << feedback.messages[0].text.toStdString();
    EXPECT_FALSE(exists(kId + ".zip"));
    EXPECT_FALSE(exists(kId + ".md5"));
    EXPECT_FALSE(exists(kId + ".sem"));
    // The cut statement stays where it was written, outside any package.
    EXPECT_EQ(QFileInfo(statement).size(), 300);
}

}  // namespace
