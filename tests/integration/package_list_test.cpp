// The list of packages in START and in the FK archive directory, read from
// real archives made by 7z.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include "PackageFixture.h"
#include "TestSupport.h"
#include "digest/Md5.h"
#include "package/DeliveryStatus.h"
#include "package/PackageList.h"
#include "package/ZipArchive.h"
#include "platform/Error.h"

void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Oldest to newest by the time in the identifier.
const QString kSent = QStringLiteral("1234567F10EF20100715080000000000");     // July, in the archive
const QString kWaiting = QStringLiteral("1234567F10EF20100816090507000000");  // complete, in START
const QString kChanged = QStringLiteral("1234567F10EF20100816100000000000");  // zip changed after signing
const QString kLoneZip = QStringLiteral("1234567F10EF20100816110000000000");  // a lone zip
const QString kNoSem = QStringLiteral("1234567F10EF20100816113000000000");    // all but the semaphore
const QString kLeftDir =
    QStringLiteral("1234567F10EF20100816120000000000");                   // a directory left by a failed run
const QString kPlanOnly = QStringLiteral("12F10EF20100817070809000000");  // short unit number, plan alone
const QString kDamaged = QStringLiteral("1234567F10EF20100818000000000000");  // no zip archive at all

struct Expected {
    QString id;
    PackageLocation location;
    QString line;  // as `tarvin packages` prints it
};

// A statement of random bytes on one line (its heading alone), too random
// for the zip to compress: stored as it is.
QByteArray noise()
{
    QByteArray bytes(8000, '\0');
    for (char& c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    bytes.replace('\n', 'n');
    return bytes;
}

// A package whose statement's stored data had one byte changed after it was
// signed: the archive's directory reads, the entry's checksum fails.
bool makeDamagedPackage(const QString& dir, const QString& id)
{
    if (!makePackageFiles(dir, id, {{"EFSTK2010-07-01.csv", noise()}}))
        return false;
    const QString zip = dir + "/" + id + ".zip";
    QByteArray bytes = readFileBytes(zip);
    const qsizetype at = bytes.size() / 2;  // inside the stored data
    bytes[at] = char(bytes[at] ^ 0x55);
    writeFileBytes(zip, bytes);
    return true;
}

// Little-endian fields of a zip archive.
void put16(QByteArray& out, quint32 v)
{
    out += char(v & 0xff);
    out += char((v >> 8) & 0xff);
}
void put32(QByteArray& out, quint32 v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}
void put64(QByteArray& out, quint64 v)
{
    put32(out, quint32(v & 0xffffffff));
    put32(out, quint32(v >> 32));
}

// A zip archive of `count` empty stored entries, the first a statement of
// the package, the rest ID/nNNN; past 65535 entries with the zip64 end
// records, as zip tools write it.
void writeZipOfManyEntries(const QString& path, const QString& id, int count)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const auto nameOf = [&](int i) {
        return (id + (i == 0 ? QStringLiteral("/EFSTK2010-07-01.csv") : QStringLiteral("/n%1").arg(i)))
            .toUtf8();
    };
    // The entries, then their directory, written piece by piece.
    std::vector<quint64> offsets;
    quint64 offset = 0;
    for (int i = 0; i < count; ++i) {
        const QByteArray name = nameOf(i);
        QByteArray local;
        put32(local, 0x04034b50);
        put16(local, 20);    // version needed
        put16(local, 0);     // flags
        put16(local, 0);     // stored
        put16(local, 0);     // time
        put16(local, 0x21);  // 1980-01-01
        put32(local, 0);     // crc of nothing
        put32(local, 0);
        put32(local, 0);
        put16(local, quint32(name.size()));
        put16(local, 0);
        local += name;
        ASSERT_EQ(file.write(local), local.size());
        offsets.push_back(offset);
        offset += quint64(local.size());
    }
    quint64 centralSize = 0;
    for (int i = 0; i < count; ++i) {
        const QByteArray name = nameOf(i);
        QByteArray central;
        put32(central, 0x02014b50);
        put16(central, 45);
        put16(central, 20);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, 0);
        put32(central, 0);
        put32(central, 0);
        put16(central, quint32(name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, quint32(offsets[size_t(i)]));
        central += name;
        ASSERT_EQ(file.write(central), central.size());
        centralSize += quint64(central.size());
    }
    QByteArray end;
    const bool zip64 = count > 0xffff;
    if (zip64) {
        const quint64 record = offset + centralSize;
        put32(end, 0x06064b50);
        put64(end, 44);
        put16(end, 45);
        put16(end, 45);
        put32(end, 0);
        put32(end, 0);
        put64(end, quint64(count));
        put64(end, quint64(count));
        put64(end, centralSize);
        put64(end, offset);
        put32(end, 0x07064b50);
        put32(end, 0);
        put64(end, record);
        put32(end, 1);
    }
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, zip64 ? 0xffff : quint32(count));
    put16(end, zip64 ? 0xffff : quint32(count));
    put32(end, quint32(centralSize));
    put32(end, quint32(offset));
    put16(end, 0);
    ASSERT_EQ(file.write(end), end.size());
}

// The peak resident size of this process so far, in KiB.
long peakKiB()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

class PackageListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        start = m_dir.path() + "/start";
        archive = m_dir.path() + "/start/arch/FK";
        QDir().mkpath(start);
    }

    QTemporaryDir m_dir;
    QString start, archive;
};

TEST_F(PackageListTest, RowsShowWhatStartAndTheArchiveHold)
{
    const auto stk = [](int month, int rows) {
        return std::make_pair(QStringLiteral("EFSTK2010-%1-01.csv").arg(month, 2, 10, QLatin1Char('0')),
                              statementText("STK", rows));
    };
    const auto pbd = [](int rows) {
        return std::make_pair(QStringLiteral("EFPBD2010-01-01.csv"), statementText("PBD", rows));
    };

    ASSERT_TRUE(makePackageFiles(archive, kSent, {pbd(3), stk(6, 2)}));
    ASSERT_TRUE(makePackageFiles(start, kWaiting, {pbd(5), stk(7, 4)}));
    ASSERT_TRUE(makePackageFiles(start, kChanged, {stk(7, 1)}));
    // Signed, then the archive was made again with other content.
    const QByteArray digest = readFileBytes(start + "/" + kChanged + ".md5");
    ASSERT_TRUE(makePackageFiles(start, kChanged, {stk(7, 9)}));
    writeFileBytes(start + "/" + kChanged + ".md5", digest);
    ASSERT_TRUE(makePackageFiles(start, kLoneZip, {stk(7, 1)}));
    QFile::remove(start + "/" + kLoneZip + ".md5");
    QFile::remove(start + "/" + kLoneZip + ".sem");
    ASSERT_TRUE(makePackageFiles(start, kNoSem, {stk(7, 2)}));
    QFile::remove(start + "/" + kNoSem + ".sem");
    writeFileBytes(start + "/" + kLeftDir + "/EFSTK2010-07-01.csv", statementText("STK", 1));
    ASSERT_TRUE(makePackageFiles(start, kPlanOnly, {pbd(0)}));
    writeFileBytes(start + "/" + kDamaged + ".zip", "not a zip archive");
    writeFileBytes(start + "/" + kDamaged + ".md5", "0123456789abcdef0123456789abcdef");
    writeFileBytes(start + "/" + kDamaged + ".sem", "");

    // Foreign files: none of them is a package.
    for (const char* name :
         {"config_kvr.ini", "MapKont.csv", "ssh.txt", "notes.zip", "1234567F10EF20101332000000000000.zip",
          "1234567F10EF20100816250000000000.md5", "1234567F10EF20100816090507000001.zip", "F10EF.sem"})
        writeFileBytes(start + "/" + name, "x");
    writeFileBytes(archive + "/notes.txt", "x");
    QDir().mkpath(start + "/fk");

    const std::vector<Expected> expected{
        {kDamaged, PackageLocation::Start,
         kDamaged +
             "\t2010-08-18 00:00:00\toczekuje\t-\tarchiwum nieczytelne\tniezgodna\tNie można odczytać "
             "archiwum " +
             start + "/" + kDamaged + ".zip: Not a zip archive; skrót MD5 archiwum " + kDamaged +
             ".zip nie zgadza się z zapisanym w pliku " + kDamaged +
             ".md5: archiwum zmieniło się po podpisaniu albo plik " + kDamaged + ".md5 jest uszkodzony"},
        {kPlanOnly, PackageLocation::Start,
         kPlanOnly + "\t2010-08-17 07:08:09\toczekuje\t2010\tPBD 0\tzgodna"},
        {kLeftDir, PackageLocation::Start, kLeftDir + "\t2010-08-16 12:00:00\tniekompletny\t-\t-\tbrak"},
        {kNoSem, PackageLocation::Start,
         kNoSem + "\t2010-08-16 11:30:00\tniekompletny\t2010-07\tSTK 2\tzgodna"},
        {kLoneZip, PackageLocation::Start,
         kLoneZip + "\t2010-08-16 11:00:00\tniekompletny\t2010-07\tSTK 1\tbrak"},
        {kChanged, PackageLocation::Start,
         kChanged + "\t2010-08-16 10:00:00\toczekuje\t2010-07\tSTK 9\tniezgodna\tskrót MD5 archiwum " +
             kChanged + ".zip nie zgadza się z zapisanym w pliku " + kChanged +
             ".md5: archiwum zmieniło się po podpisaniu albo plik " + kChanged + ".md5 jest uszkodzony"},
        {kWaiting, PackageLocation::Start,
         kWaiting + "\t2010-08-16 09:05:07\toczekuje\t2010-07\tPBD 5, STK 4\tzgodna"},
        {kSent, PackageLocation::Archive,
         kSent + "\t2010-07-15 08:00:00\twysłany\t2010-06\tPBD 3, STK 2\tzgodna"},
    };

    const std::vector<PackageRow> rows = listPackages(start, "arch/FK");
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].id.toStdString());
        EXPECT_EQ(rows[i].id, expected[i].id);
        EXPECT_EQ(rows[i].location, expected[i].location);
        EXPECT_EQ(packageLine(rows[i]), expected[i].line);
    }

    // The data behind the words.
    const PackageRow& waiting = rows[6];
    EXPECT_EQ(waiting.state, PackageState::Waiting);
    EXPECT_EQ(waiting.directory, QDir(start).absolutePath());
    EXPECT_EQ(waiting.made, QDateTime(QDate(2010, 8, 16), QTime(9, 5, 7)));
    EXPECT_EQ(waiting.periodYear, 2010);
    EXPECT_EQ(waiting.periodMonth, 7);
    ASSERT_EQ(waiting.statements.size(), 2u);
    EXPECT_EQ(waiting.statements[1].entry, kWaiting + "/EFSTK2010-07-01.csv");
    EXPECT_TRUE(waiting.hasBalancesFor(2010, 7));
    EXPECT_FALSE(waiting.hasBalancesFor(2010, 1));  // the plan's date is no period
    const PackageRow& sent = rows[7];
    EXPECT_EQ(sent.state, PackageState::Sent);
    EXPECT_EQ(sent.directory, QDir(archive).absolutePath());
    EXPECT_TRUE(sent.hasBalancesFor(2010, 6));
    const PackageRow& planOnly = rows[1];
    EXPECT_EQ(planOnly.periodYear, 2010);
    EXPECT_EQ(planOnly.periodMonth, 0);
    EXPECT_TRUE(rows[2].hasDirectory);
    // Everything but the semaphore is no package to send.
    EXPECT_EQ(rows[3].state, PackageState::Incomplete);
    EXPECT_TRUE(rows[3].hasZip && rows[3].hasDigest && !rows[3].hasSemaphore);
    EXPECT_TRUE(rows[0].problem.contains(kDamaged + ".zip")) << rows[0].problem.toStdString();
    EXPECT_TRUE(rows[0].problem.contains("Not a zip archive")) << rows[0].problem.toStdString();

    EXPECT_EQ(readPackageEntry(waiting.zipPath(), waiting.statements[0].entry), statementText("PBD", 5));
}

TEST_F(PackageListTest, ArchiveSettingEmptyMissingOrStartItself)
{
    ASSERT_TRUE(makePackageFiles(start, kWaiting, {{"EFSTK2010-07-01.csv", statementText("STK", 1)}}));
    for (const QString& setting : {QString(), QStringLiteral("nowhere"), QStringLiteral("."), start}) {
        SCOPED_TRACE(setting.toStdString());
        const std::vector<PackageRow> rows = listPackages(start, setting);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].state, PackageState::Waiting);
    }
    EXPECT_TRUE(listPackages(m_dir.path() + "/missing", "arch").empty());
}

TEST_F(PackageListTest, DigestCheck)
{
    ASSERT_TRUE(makePackageFiles(start, kWaiting, {{"EFSTK2010-07-01.csv", statementText("STK", 1)}}));
    const QString zip = start + "/" + kWaiting + ".zip";
    const QString md5 = start + "/" + kWaiting + ".md5";
    const QByteArray digest = readFileBytes(md5);
    EXPECT_EQ(checkPackageDigest(zip, md5), DigestCheck::Matches);
    struct Case {
        const char* name;
        QByteArray stored;
        DigestCheck expected;
        const char* reason;
    };
    const Case cases[] = {
        // Other tools write the digits in upper case, or end the line.
        {"LF added", digest + "\n", DigestCheck::Matches, ""},
        {"CR LF added", digest + "\r\n", DigestCheck::Matches, ""},
        {"upper case", digest.toUpper(), DigestCheck::Matches, ""},
        {"upper case and CR LF", digest.toUpper() + "\r\n", DigestCheck::Matches, ""},
        // Any other form is no digest file of a package.
        {"two line ends", digest + "\n\n", DigestCheck::Differs, "nie zawiera samego skrótu MD5"},
        {"a blank before", " " + digest, DigestCheck::Differs, "nie zawiera samego skrótu MD5"},
        {"md5sum's line", digest + "  " + kWaiting.toUtf8() + ".zip\n", DigestCheck::Differs,
         "nie zawiera samego skrótu MD5"},
        {"a CR alone", digest + "\r", DigestCheck::Differs, "nie zawiera samego skrótu MD5"},
        {"31 digits", digest.left(31), DigestCheck::Differs, "nie zawiera samego skrótu MD5"},
        {"empty", QByteArray(), DigestCheck::Differs, "jest pusty"},
        {"another digest", QByteArray(32, 'a'), DigestCheck::Differs, "nie zgadza się z zapisanym"},
        {"another digest in upper case", QByteArray(32, 'A'), DigestCheck::Differs,
         "nie zgadza się z zapisanym"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileBytes(md5, c.stored);
        QString reason;
        EXPECT_EQ(checkPackageDigest(zip, md5, &reason), c.expected);
        EXPECT_TRUE(reason.contains(QString::fromUtf8(c.reason))) << reason.toStdString();
        if (c.expected == DigestCheck::Matches) {
            EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();
        }
    }
    writeFileBytes(md5, digest);
    {
        QFile f(zip);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("!");
    }
    EXPECT_EQ(checkPackageDigest(zip, md5), DigestCheck::Differs);
    QFile::remove(md5);
    EXPECT_EQ(checkPackageDigest(zip, md5), DigestCheck::Missing);
}

TEST_F(PackageListTest, AChangeAfterAListingIsSeenByTheNext)
{
    ASSERT_TRUE(makePackageFiles(start, kWaiting, {{"EFSTK2010-07-01.csv", noise()}}));
    std::vector<PackageRow> rows = listPackages(start, QString());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].digest, DigestCheck::Matches);
    EXPECT_EQ(packageStatementsText(rows[0]), "STK 0");

    // The same size and the modification time put back: still seen.
    const QString zip = start + "/" + kWaiting + ".zip";
    const QDateTime modified = QFileInfo(zip).lastModified();
    QByteArray bytes = readFileBytes(zip);
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
    QThread::msleep(5);
    writeFileBytes(zip, bytes);
    {
        QFile file(zip);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    rows = listPackages(start, QString());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].digest, DigestCheck::Differs);
    EXPECT_FALSE(rows[0].problem.isEmpty());

    // Made anew and signed again.
    ASSERT_TRUE(makePackageFiles(start, kWaiting, {{"EFSTK2010-07-01.csv", statementText("STK", 3)}}));
    rows = listPackages(start, QString());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].digest, DigestCheck::Matches);
    EXPECT_EQ(packageStatementsText(rows[0]), "STK 3");
}

TEST_F(PackageListTest, ZipErrorsCarryTheLibraryText)
{
    try {
        ZipArchive archive(start + "/none.zip");
        FAIL() << "opened a missing archive";
    } catch (const TarvinError& error) {
        EXPECT_TRUE(error.text().startsWith("Nie można odczytać archiwum " + start + "/none.zip: "))
            << error.text().toStdString();
        EXPECT_TRUE(error.text().contains("No such file")) << error.text().toStdString();
    }

    // A damaged entry: the stored checksum no longer matches.
    ASSERT_TRUE(makeDamagedPackage(start, kWaiting));
    const std::vector<PackageRow> rows = listPackages(start, QString());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].statements.empty());
    EXPECT_FALSE(rows[0].problem.isEmpty());
    EXPECT_EQ(packageStatementsText(rows[0]), "archiwum nieczytelne");
    EXPECT_EQ(rows[0].digest, DigestCheck::Differs);
}

// The delivery state reads the names of the statements alone: an archive
// whose data is damaged still names its period, nothing is unpacked or
// digested, and the whole listing finds the damage.
TEST_F(PackageListTest, NamesAloneUnpackAndDigestNothing)
{
    ASSERT_TRUE(makeDamagedPackage(archive, kSent));

    std::vector<PackageRow> rows = listPackages(start, "arch/FK", PackageDetail::Names);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].problem.isEmpty()) << rows[0].problem.toStdString();
    ASSERT_EQ(rows[0].statements.size(), 1u);
    EXPECT_EQ(rows[0].statements[0].rows, -1);
    EXPECT_EQ(packageStatementsText(rows[0]), "STK");
    EXPECT_EQ(packagePeriodText(rows[0]), "2010-07");
    EXPECT_EQ(rows[0].digest, DigestCheck::Missing);
    EXPECT_EQ(deliveryStatus(QDate(2010, 8, 10), 14, rows).state, DeliveryState::Sent);

    rows = listPackages(start, "arch/FK");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(packageStatementsText(rows[0]), "archiwum nieczytelne");
    EXPECT_EQ(rows[0].digest, DigestCheck::Differs);
}

// Archives no package ever is: read from their directories, refused without
// unpacking, in little time and memory, with the reason in the line.
TEST_F(PackageListTest, HostileArchivesAreUnreadableFromTheirDirectoryAlone)
{
    const QString many = QStringLiteral("1234567F10EF20100816130000000000");
    const QString huge = QStringLiteral("1234567F10EF20100816140000000000");
    const QString few = QStringLiteral("1234567F10EF20100816150000000000");
    // 200,000 entries: about 20 MB on disk, a directory the library would
    // hold in well over 100 MB.
    writeZipOfManyEntries(start + "/" + many + ".zip", many, 200000);
    // A statement of 300 MiB of line ends, deflated into a few hundred KiB.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, zipfile\n"
                                 "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                 "    with z.open(sys.argv[2], 'w', force_zip64=True) as f:\n"
                                 "        chunk = b'\\n' * (1 << 20)\n"
                                 "        for i in range(300):\n"
                                 "            f.write(chunk)\n"),
                  start + "/" + huge + ".zip", huge + "/EFSTK2010-07-01.csv"});
    ASSERT_TRUE(python.waitForFinished(120000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    ASSERT_LT(QFileInfo(start + "/" + huge + ".zip").size(), 4 * 1024 * 1024);
    // Under the bound: still read, and counted.
    writeZipOfManyEntries(start + "/" + few + ".zip", few, 8);
    for (const QString& id : {many, huge, few}) {
        const std::optional<QByteArray> digest = md5OfFile(start + "/" + id + ".zip");
        ASSERT_TRUE(digest);
        writeFileBytes(start + "/" + id + ".md5", *digest);
        writeFileBytes(start + "/" + id + ".sem", {});
    }

    const long before = peakKiB();
    const std::vector<PackageRow> rows = listPackages(start, QString());
    const long grown = peakKiB() - before;

    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id, few);
    EXPECT_TRUE(rows[0].problem.isEmpty()) << rows[0].problem.toStdString();
    EXPECT_EQ(packageStatementsText(rows[0]), "STK 0");
    EXPECT_EQ(rows[1].id, huge);
    EXPECT_EQ(packageLine(rows[1]),
              huge + "\t2010-08-16 14:00:00\toczekuje\t-\tarchiwum nieczytelne\tzgodna\tZestawienie " + huge +
                  "/EFSTK2010-07-01.csv w archiwum " + start + "/" + huge +
                  ".zip ma według spisu archiwum 314572800 bajtów, więcej niż 256 MiB: to nie jest "
                  "zestawienie KVR");
    EXPECT_EQ(rows[2].id, many);
    EXPECT_EQ(packageLine(rows[2]),
              many + "\t2010-08-16 13:00:00\toczekuje\t-\tarchiwum nieczytelne\tzgodna\tArchiwum " + start +
                  "/" + many + ".zip ma 200000 pozycji, a zestaw plików ma ich najwyżej 8");
    // Nothing near the directory's size was ever held.
    EXPECT_LT(grown, 8 * 1024) << "KiB";

    // The statement shown from the page is bounded the same way.
    EXPECT_THROW(readPackageEntry(start + "/" + huge + ".zip", huge + "/EFSTK2010-07-01.csv"), TarvinError);
}

// No line of the list carries a raw control character: a START whose name
// holds some, an archive that cannot be read, a digest that differs.
TEST_F(PackageListTest, LinesCarryNoControlCharacters)
{
    const QString odd = m_dir.path() + QStringLiteral("/st\x1b[2Jart\nnowy\twiersz");
    ASSERT_TRUE(QDir().mkpath(odd));
    writeFileBytes(odd + "/" + kDamaged + ".zip", "not a zip archive");
    writeFileBytes(odd + "/" + kDamaged + ".md5", "0123456789abcdef0123456789abcdef");
    writeFileBytes(odd + "/" + kDamaged + ".sem", "");
    ASSERT_TRUE(makeDamagedPackage(odd, kWaiting));

    const std::vector<PackageRow> rows = listPackages(odd, QString());
    ASSERT_EQ(rows.size(), 2u);
    for (const PackageRow& row : rows) {
        const QString line = packageLine(row);
        SCOPED_TRACE(line.toStdString());
        EXPECT_EQ(line.count('\t'), 6);
        for (const QChar c : line)
            EXPECT_TRUE(c == '\t' || c.category() != QChar::Other_Control) << int(c.unicode());
        EXPECT_TRUE(line.contains("st\\x1b[2Jart\\nnowy\\twiersz/")) << line.toStdString();
    }
}

}  // namespace
