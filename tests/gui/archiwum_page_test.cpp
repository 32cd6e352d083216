// The "Archiwum" page on a real window under the offscreen platform: the
// table of packages, showing a statement, and sending a waiting package
// again to a real SFTP server on loopback with the real client.
#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>

#include "GuiTestSupport.h"
#include "PackageFixture.h"
#include "SftpTestServer.h"
#include "TestSupport.h"
#include "WindowControls.h"
#include "package/PackageSummary.h"
#include "platform/StartLock.h"
#include "settings/PasswordProtection.h"
#include "shell/ArchiwumPage.h"
#include "shell/MessageBox.h"
#include "shell/PackageTableModel.h"
#include "shell/TfrmFeedSummary.h"
#include "shell/TfrmKVR.h"
#include "shell/TfrmMapViewer.h"
#include "statement/StatementWriter.h"

// Lets gtest print a QString in a failed assertion as quoted UTF-8 text instead of raw bytes;
// being in the global namespace, like QString itself, it is found by argument-dependent lookup.
void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Registered during static initialisation, so the environment's SetUp points XDG_CONFIG_HOME at a
// temporary directory before any test runs; gtest owns the object, and the pointer is kept only so
// the call runs at all.
const auto* const kConfigHome = ::testing::AddGlobalTestEnvironment(new IsolatedConfigHome);

// The four package ids SetUp lays out. The table's date column shows the time in their digits,
// e.g. kWaiting's 20100816090507 appears as 2010-08-16 09:05:07, and rows are ordered newest first
// by it.
const QString kSent = QStringLiteral("1234567F10EF20100715080000000000");
const QString kWaiting = QStringLiteral("1234567F10EF20100816090507000000");
const QString kChanged = QStringLiteral("1234567F10EF20100816100000000000");
const QString kLoneZip = QStringLiteral("1234567F10EF20100816110000000000");

// Each test gets a fresh temporary tree: START, the FK archive directory beside it, settings saved
// by a first window, and one package in each state the page tells apart (sent, waiting, changed
// after signing, incomplete).
class ArchiwumPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        start = dir.filePath(QStringLiteral("start"));
        archive = dir.filePath(QStringLiteral("fk-archiwum"));
        ASSERT_TRUE(QDir().mkpath(start));
        // A first window saves settings that pass the check; fillCheckedSettings sets the archive
        // path to dir/fk-archiwum, the same directory as `archive`, so every later window on START
        // reads its packages from there.
        TfrmKVR first(clock, start);
        fillCheckedSettings(first, dir);
        first.saveSettings();

        // Builds one balances statement: the month is padded to two digits, so stk(6, 2) names
        // EFSTK2010-06-01.csv with two rows; the table's period column and its "STK 2" count come
        // from these.
        const auto stk = [](int month, int rows) {
            return std::make_pair(QStringLiteral("EFSTK2010-%1-01.csv").arg(month, 2, 10, QLatin1Char('0')),
                                  statementText(QStringLiteral("STK"), rows));
        };
        // The plan statement is always named for January; only its row count varies between
        // packages.
        const auto pbd = [](int rows) {
            return std::make_pair(QStringLiteral("EFPBD2010-01-01.csv"),
                                  statementText(QStringLiteral("PBD"), rows));
        };
        // Lies in the archive directory, so the table shows it as sent, with period 2010-06 from
        // its balances file.
        ASSERT_TRUE(makePackageFiles(archive, kSent, {pbd(3), stk(6, 2)}));
        ASSERT_TRUE(makePackageFiles(start, kWaiting, {pbd(5), stk(7, 4)}));
        // Signed, then the archive was made again.
        ASSERT_TRUE(makePackageFiles(start, kChanged, {stk(7, 2)}));
        // The digest of the first archive is kept; the archive is then made again with one row
        // instead of two and the old digest written back, so digest and archive disagree
        // ("niezgodna" in the table).
        const QByteArray digest = readFileBytes(QDir(start).filePath(kChanged + ".md5"));
        ASSERT_TRUE(makePackageFiles(start, kChanged, {stk(7, 1)}));
        writeFileBytes(QDir(start).filePath(kChanged + ".md5"), digest);
        // Only the zip is left of this package: with its digest and marker files removed it shows
        // as incomplete, with digest "brak".
        ASSERT_TRUE(makePackageFiles(start, kLoneZip, {stk(7, 1)}));
        QFile::remove(QDir(start).filePath(kLoneZip + ".md5"));
        QFile::remove(QDir(start).filePath(kLoneZip + ".sem"));
    }

    // Opens a new window on START, so it reads the saved settings, waits until it is active so
    // focus can move, then picks the "Archiwum" tree node. The caller owns the window; the page
    // must outlive any pointer taken from it.
    std::unique_ptr<TfrmKVR> openOnArchiwum()
    {
        auto w = std::make_unique<TfrmKVR>(clock, start);
        EXPECT_TRUE(showActive(*w));
        const QList<QTreeWidgetItem*> nodes =
            control<QTreeWidget>(*w, "treeKVR")->findItems(QStringLiteral("Archiwum"), Qt::MatchExactly);
        EXPECT_EQ(nodes.size(), 1);
        control<QTreeWidget>(*w, "treeKVR")->setCurrentItem(nodes.first());
        // Lets the tree's current-item change reach the stacked widget before its current page is
        // checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(control<QStackedWidget>(*w, "pgKVR")->currentWidget(), control<QWidget>(*w, "tbsArchiwum"));
        return w;
    }

    // Found by object name; null if the window has no page of that name.
    static ArchiwumPage* page(TfrmKVR& w) { return control<ArchiwumPage>(w, "tbsArchiwum"); }

    // The packages the page's table shows.
    static QAbstractItemModel* packages(ArchiwumPage* p)
    {
        // The model behind the page's table, read for headings, cells and row counts.
        return control<QTableView>(*p, "tblArchiwum")->model();
    }

    // Selects the row of the package in that place, as a click would.
    static bool selectRowOf(ArchiwumPage* p, const QString& id, PackageLocation location)
    {
        // Assumes the table's model is a PackageTableModel; a package id can appear twice (START
        // and archive), so both id and location must match.
        auto* model = static_cast<PackageTableModel*>(packages(p));
        for (int r = 0; r < model->rowCount(); ++r) {
            if (model->rowAt(r)->id == id && model->rowAt(r)->location == location) {
                control<QTableView>(*p, "tblArchiwum")->selectRow(r);
                // selectRow goes through the selection model, as a click would; true only if the
                // page's own selected package followed the table.
                return p->selectedPackage() && p->selectedPackage()->id == id;
            }
        }
        return false;
    }

    // True if the id has a row in either location; used to see that a removed package left the
    // table after it was read again.
    static bool listed(ArchiwumPage* p, const QString& id)
    {
        auto* model = static_cast<PackageTableModel*>(packages(p));
        for (int r = 0; r < model->rowCount(); ++r) {
            if (model->rowAt(r)->id == id)
                return true;
        }
        return false;
    }

    // Display text of every column in one row, compared as a whole against the expected row.
    static QStringList tableRow(ArchiwumPage* p, int row)
    {
        QStringList cells;
        for (int c = 0; c < packages(p)->columnCount(); ++c)
            cells << packages(p)->index(row, c).data().toString();
        return cells;
    }

    // Removed with everything in it when the fixture ends; `start` and `archive` are set inside it
    // by SetUp.
    QTemporaryDir dir;
    QString start, archive;
    // The window is given this fixed clock, so what it shows that depends on the current time is
    // the same on every run.
    FixedClock clock{QDateTime(QDate(2010, 8, 16), QTime(12, 0, 0))};
};

TEST_F(ArchiwumPageTest, TheTableShowsEveryPackageNewestFirst)
{
    auto w = openOnArchiwum();
    ArchiwumPage* p = page(*w);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->objectName(), QStringLiteral("tbsArchiwum"));
    // The confirmation panel belongs to other pages and stays hidden here.
    EXPECT_FALSE(control<QFrame>(*w, "pnlZatwierdz")->isVisible());

    QStringList headings;
    for (int c = 0; c < packages(p)->columnCount(); ++c)
        headings << packages(p)->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(headings, QStringList({"Data i godzina", "Stan", "Okres", "Zestawienia (wiersze)", "Skrót MD5",
                                     "Identyfikator"}));
    // Newest first: the incomplete lone zip (11:00) leads although it is incomplete; the sent
    // package from July comes last.
    ASSERT_EQ(packages(p)->rowCount(), 4);
    EXPECT_EQ(tableRow(p, 0),
              QStringList({"2010-08-16 11:00:00", "niekompletny", "2010-07", "STK 1", "brak", kLoneZip}));
    EXPECT_EQ(tableRow(p, 1),
              QStringList({"2010-08-16 10:00:00", "oczekuje", "2010-07", "STK 1", "niezgodna", kChanged}));
    EXPECT_EQ(tableRow(p, 2), QStringList({"2010-08-16 09:05:07", "oczekuje", "2010-07", "PBD 5, STK 4",
                                           "zgodna", kWaiting}));
    EXPECT_EQ(tableRow(p, 3),
              QStringList({"2010-07-15 08:00:00", "wysłany", "2010-06", "PBD 3, STK 2", "zgodna", kSent}));

    // An incomplete package can be chosen from the table (to be looked at
    // or removed), but selectPackage picks complete packages only.
    EXPECT_TRUE(packages(p)->flags(packages(p)->index(0, 0)) & Qt::ItemIsSelectable);
    // The table row of an incomplete package is selectable, but selectPackage refuses it and
    // leaves nothing selected, so all four buttons are off.
    EXPECT_FALSE(p->selectPackage(kLoneZip));
    EXPECT_EQ(p->selectedPackage(), nullptr);
    for (const char* button : {"btnWyslijPonownie", "btnPokaz", "btnPodsumowanie", "btnUsun"})
        EXPECT_FALSE(control<QPushButton>(*p, button)->isEnabled()) << button;

    // Sending is off: nothing can be sent, and the page says why.
    ASSERT_TRUE(p->selectPackage(kWaiting));
    // The saved settings never turned sending on, so even a waiting package cannot be sent again
    // and the note explains it.
    EXPECT_FALSE(control<QPushButton>(*p, "btnWyslijPonownie")->isEnabled());
    EXPECT_TRUE(control<QLabel>(*p, "lblArchiwumUwaga")->text().contains("Wysyłka na FTP jest wyłączona"));
    EXPECT_TRUE(control<QPushButton>(*p, "btnPokaz")->isEnabled());

    // A new package appears when the page is shown again.
    ASSERT_TRUE(makePackageFiles(start, QStringLiteral("1234567F10EF20100816113000000000"),
                                 {{"EFSTK2010-07-01.csv", statementText("STK", 2)}}));
    // Moving to "Start" and back makes the page read the directories again; the package made
    // meanwhile only shows after this.
    control<QTreeWidget>(*w, "treeKVR")
        ->setCurrentItem(control<QTreeWidget>(*w, "treeKVR")
                             ->findItems(QStringLiteral("Start"), Qt::MatchExactly)
                             .first());
    control<QTreeWidget>(*w, "treeKVR")
        ->setCurrentItem(control<QTreeWidget>(*w, "treeKVR")
                             ->findItems(QStringLiteral("Archiwum"), Qt::MatchExactly)
                             .first());
    // Four packages from SetUp plus the one just made.
    EXPECT_EQ(packages(p)->rowCount(), 5);
    EXPECT_EQ(p->selectedPackage()->id, kWaiting);  // the selection stays
}

// An archive that cannot be read says why, on the page itself and in the
// cell's tip; a digest file of another form says what is wrong with it.
TEST_F(ArchiwumPageTest, AnUnreadableArchiveAndAnOddDigestSayWhy)
{
    // A package whose three files all exist: zip bytes that are no archive, a digest that matches
    // those bytes, and an empty marker, so it is complete yet unreadable.
    const QString unreadable = QStringLiteral("1234567F10EF20100816120000000000");
    writeFileBytes(QDir(start).filePath(unreadable + ".zip"), "to nie jest archiwum");
    writeFileBytes(QDir(start).filePath(unreadable + ".md5"),
                   QCryptographicHash::hash("to nie jest archiwum", QCryptographicHash::Md5).toHex());
    writeFileBytes(QDir(start).filePath(unreadable + ".sem"), {});
    // A name after the digest turns the .md5 file into a form the page does not accept: the digest
    // column says "niezgodna" and its tip says the file does not hold the bare digest.
    writeFileBytes(
        QDir(start).filePath(kWaiting + ".md5"),
        readFileBytes(QDir(start).filePath(kWaiting + ".md5")) + " *" + kWaiting.toUtf8() + ".zip");

    auto w = openOnArchiwum();
    ArchiwumPage* p = page(*w);
    // Accepted because all three files are present; whether the zip can be read does not decide
    // selection.
    ASSERT_TRUE(p->selectPackage(unreadable));
    // Sending is off, and the archive cannot be read: both are told.
    EXPECT_TRUE(control<QLabel>(*p, "lblArchiwumUwaga")->text().startsWith("Wysyłka na FTP jest wyłączona"))
        << control<QLabel>(*p, "lblArchiwumUwaga")->text().toStdString();
    EXPECT_TRUE(control<QLabel>(*p, "lblArchiwumUwaga")
                    ->text()
                    .contains("\nArchiwum zestawu " + unreadable + " jest nieczytelne: "))
        << control<QLabel>(*p, "lblArchiwumUwaga")->text().toStdString();
    // The zip reader's own reason is passed through into the note.
    EXPECT_TRUE(control<QLabel>(*p, "lblArchiwumUwaga")->text().contains("Not a zip archive"))
        << control<QLabel>(*p, "lblArchiwumUwaga")->text().toStdString();
    // The row is taken from the selection, since the new package changed the table's order.
    const int row = control<QTableView>(*p, "tblArchiwum")->selectionModel()->selectedRows().first().row();
    EXPECT_EQ(packages(p)->index(row, PackageTableModel::Statements).data().toString(),
              "archiwum nieczytelne");
    EXPECT_TRUE(packages(p)
                    ->index(row, PackageTableModel::Statements)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .contains("Not a zip archive"));

    ASSERT_TRUE(p->selectPackage(kWaiting));
    const int waiting =
        control<QTableView>(*p, "tblArchiwum")->selectionModel()->selectedRows().first().row();
    EXPECT_EQ(packages(p)->index(waiting, PackageTableModel::Digest).data().toString(), "niezgodna");
    EXPECT_EQ(packages(p)->index(waiting, PackageTableModel::Digest).data(Qt::ToolTipRole).toString(),
              "plik " + kWaiting + ".md5 nie zawiera samego skrótu MD5 (32 cyfr szesnastkowych)");
}

TEST_F(ArchiwumPageTest, ShowOpensTheStatementInTheReadOnlyTable)
{
    auto w = openOnArchiwum();
    ArchiwumPage* p = page(*w);
    ASSERT_TRUE(p->selectPackage(kSent));
    // The "Pokaż" button carries a menu with one action per statement in the archive; kSent holds
    // a plan and a balances file, so two actions.
    QMenu* menu = control<QPushButton>(*p, "btnPokaz")->menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[1]->text(), "EFSTK2010-06-01.csv (stan kont)");

    QString title;
    QStringList headings;
    QStringList firstRow;
    int rows = -1;
    // The viewer is modal, so trigger() does not return while it is open; the timer reads it every
    // 20 ms and rejects it, which ends its loop and lets trigger() return.
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* viewer = qobject_cast<TfrmMapViewer*>(QApplication::activeModalWidget());
        // Ticks before the viewer is up find no viewer and do nothing.
        if (!viewer)
            return;
        title = viewer->windowTitle();
        const QAbstractItemModel* m = viewer->tblMapKont->model();
        rows = m->rowCount();
        for (int c = 0; c < m->columnCount(); ++c) {
            headings << m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            firstRow << m->index(0, c).data().toString();
        }
        EXPECT_EQ(viewer->tblMapKont->editTriggers(), QAbstractItemView::NoEditTriggers);
        viewer->reject();
    });
    closer.start();
    menu->actions()[1]->trigger();
    closer.stop();

    EXPECT_EQ(title, "EFSTK2010-06-01.csv - " + kSent);
    // stk(6, 2) wrote two rows.
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(headings, QStringList({"NUMER KONTA", "NAZWA KONTA", "CZĘŚĆ BUDŻETU", "SALDO WN", "SALDO MA",
                                     "ROK BUDŻETOWY", "OKRES ROZLICZENIOWY"}));
    // Amounts are shown with a decimal comma, the period column with the writer's period.
    EXPECT_EQ(firstRow,
              QStringList({"1300-750-75411-4210", "Zakup materiałów", "85", "0,00", "0,00", "2010", "7"}));
}

TEST_F(ArchiwumPageTest, SendAgainDeliversAWaitingPackageAndRefusesAChangedOne)
{
    // A real SFTP server on loopback, with an "upload" directory under its root for the client to
    // write into.
    SftpTestServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    ASSERT_TRUE(QDir(server.rootDir()).mkdir(QStringLiteral("upload")));
    // The real client is put into START under both names, so the window's sending runs it against
    // the test server.
    for (const QString& name : {QStringLiteral("WinSCP3.com"), QStringLiteral("WinSCP3.exe")})
        ASSERT_TRUE(QFile::copy(winscp3ClientPath(), QDir(start).filePath(name)));
    // The waiting package's bytes as they are before sending, to compare with what reaches the
    // server and the archive.
    std::map<QString, QByteArray> package;
    for (const char* suffix : {".zip", ".md5", ".sem"})
        package[kWaiting + suffix] = readFileBytes(QDir(start).filePath(kWaiting + suffix));

    auto w = openOnArchiwum();
    // Sending on and the fields filled: the password goes in both boxes, and the remote path is
    // relative to the server's root.
    control<QCheckBox>(*w, "chbFTP")->setChecked(true);
    w->setFtpFieldsEnabled(true);
    control<QLineEdit>(*w, "edtUzytkownik")->setText(server.options().user);
    control<QLineEdit>(*w, "edtHaslo1")->setText(server.options().password);
    control<QLineEdit>(*w, "edtHaslo2")->setText(server.options().password);
    control<QLineEdit>(*w, "edtFTP")->setText(QStringLiteral("127.0.0.1"));
    control<QLineEdit>(*w, "edtPort")->setText(QString::number(server.port()));
    control<QLineEdit>(*w, "edtSciezkaFTP")->setText(QStringLiteral("upload"));
    ArchiwumPage* p = page(*w);
    // Read again so the page sees that sending is now on; otherwise the send button stays off.
    p->refresh();

    MessageBoxRecorder boxes;
    // The changed package can be chosen for sending, but the click is refused before anything is
    // uploaded, since its archive no longer matches its digest.
    ASSERT_TRUE(p->selectPackage(kChanged));
    EXPECT_TRUE(control<QPushButton>(*p, "btnWyslijPonownie")->isEnabled());
    EXPECT_TRUE(control<QLabel>(*p, "lblArchiwumUwaga")->text().contains("zmieniło się po podpisaniu"));
    control<QPushButton>(*p, "btnWyslijPonownie")->click();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Błąd KVR."));
    EXPECT_TRUE(boxes.shown[0].text.startsWith("Archiwum " + kChanged + ".zip zmieniło się po podpisaniu"))
        << boxes.shown[0].text.toStdString();
    EXPECT_TRUE(QDir(server.rootDir() + "/upload").isEmpty());

    // The sent package cannot be sent again.
    ASSERT_TRUE(p->selectPackage(kSent));
    // A sent package is never offered for sending again.
    EXPECT_FALSE(control<QPushButton>(*p, "btnWyslijPonownie")->isEnabled());

    ASSERT_TRUE(p->selectPackage(kWaiting));
    ASSERT_TRUE(control<QPushButton>(*p, "btnWyslijPonownie")->isEnabled());
    control<QPushButton>(*p, "btnWyslijPonownie")->click();
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].title, QStringLiteral("Sukces.")) << boxes.shown[1].text.toStdString();
    // The success text, with the information icon; a new server's key is
    // in the details.
    EXPECT_EQ(boxes.shown[1].text,
              "Pomyślnie zakończono wysyłanie danych o identyfikatorze " + kWaiting + ".");
    EXPECT_EQ(boxes.shown[1].icon, MessageIcon::Information);
    // The server's key is new to the client, so the details carry the note of a first connection.
    EXPECT_TRUE(boxes.shown[1].details.contains("\nPierwsze połączenie z serwerem 127.0.0.1:"))
        << boxes.shown[1].details.toStdString();
    // Every one of the three files reached the server and the archive unchanged and is gone from
    // START.
    for (const auto& [name, bytes] : package) {
        EXPECT_EQ(readFileBytes(server.rootDir() + "/upload/" + name), bytes) << name.toStdString();
        EXPECT_EQ(readFileBytes(QDir(archive).filePath(name)), bytes) << name.toStdString();
        EXPECT_FALSE(QFileInfo::exists(QDir(start).filePath(name))) << name.toStdString();
    }
    EXPECT_EQ(control<QLabel>(*p, "lblArchiwum")->text(), "Przeniesienie do archiwum " + kWaiting + ".");

    // The table was read again: the package is now sent, and still selected.
    ASSERT_NE(p->selectedPackage(), nullptr);
    EXPECT_EQ(p->selectedPackage()->id, kWaiting);
    EXPECT_EQ(p->selectedPackage()->state, PackageState::Sent);
    EXPECT_FALSE(control<QPushButton>(*p, "btnWyslijPonownie")->isEnabled());
}

// The per-user key is gone: the stored SFTP password is never sent; the
// page says why and uploads nothing.
TEST_F(ArchiwumPageTest, SendAgainWithAPasswordThatDoesNotUnprotectSendsNothing)
{
    SftpTestServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    ASSERT_TRUE(QDir(server.rootDir()).mkdir(QStringLiteral("upload")));
    for (const QString& name : {QStringLiteral("WinSCP3.com"), QStringLiteral("WinSCP3.exe")})
        ASSERT_TRUE(QFile::copy(winscp3ClientPath(), QDir(start).filePath(name)));
    {
        TfrmKVR stored(clock, start);
        control<QCheckBox>(stored, "chbFTP")->setChecked(true);
        stored.setFtpFieldsEnabled(true);
        control<QLineEdit>(stored, "edtUzytkownik")->setText(server.options().user);
        control<QLineEdit>(stored, "edtHaslo1")->setText(server.options().password);
        control<QLineEdit>(stored, "edtHaslo2")->setText(server.options().password);
        control<QLineEdit>(stored, "edtFTP")->setText(QStringLiteral("127.0.0.1"));
        control<QLineEdit>(stored, "edtPort")->setText(QString::number(server.port()));
        control<QLineEdit>(stored, "edtSciezkaFTP")->setText(QStringLiteral("upload"));
        ASSERT_TRUE(stored.saveSettings());
    }
    // The key lives under the isolated config home; without it the stored password cannot be
    // unprotected.
    ASSERT_TRUE(QFile::remove(passwordKeyPath()));

    MessageBoxRecorder boxes;
    auto w = openOnArchiwum();
    // Lets the start-up warning about the unreadable password come up; it is the only box before
    // sending.
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.shown.size(), 1u);  // the warning at start-up
    ArchiwumPage* p = page(*w);
    ASSERT_TRUE(p->selectPackage(kWaiting));
    ASSERT_TRUE(control<QPushButton>(*p, "btnWyslijPonownie")->isEnabled());
    // The button is on because the settings say sending is on; the click fails only on the
    // password, before any upload, so the zip stays in START.
    control<QPushButton>(*p, "btnWyslijPonownie")->click();
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].title, QStringLiteral("Błąd!"));
    EXPECT_TRUE(boxes.shown[1].text.contains("brak pliku klucza ochrony haseł"))
        << boxes.shown[1].text.toStdString();
    EXPECT_TRUE(QDir(server.rootDir() + "/upload").isEmpty());
    EXPECT_TRUE(QFileInfo::exists(QDir(start).filePath(kWaiting + ".zip")));
}

// A statement as the feed writes it, from rows of four amounts.
struct Row {
    QByteArray account;
    const char* amounts[4];
};
// Writes the header, then each row with the same text as account number and as written, budget
// year 2010, part 85 and period 7; Amount::fromDecimalText throws on text that is no amount.
QByteArray writtenStatement(const QString& kind, const std::vector<Row>& rows)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    StatementWriter writer(out, kind, QStringLiteral("2010"), QStringLiteral("85"), 7);
    writer.writeHeader();
    for (const Row& r : rows)
        writer.writeStatementRow(
            {r.account, r.account, "Zakup materia\xb3\xf3w", Amount::fromDecimalText(r.amounts[0]),
             Amount::fromDecimalText(r.amounts[1]), Amount::fromDecimalText(r.amounts[2]),
             Amount::fromDecimalText(r.amounts[3])});
    return out.data();
}

// "Podsumowanie" adds up each statement of the archive: the rows and the
// five amount columns, shown for reading. A bar inside an account number
// (the Windows FK's numbers are written as the database gives them) moves
// nothing; a statement that cannot be added up says where.
TEST_F(ArchiwumPageTest, SummaryAddsUpEveryStatementReadFromTheArchive)
{
    const QString made = QStringLiteral("1234567F10EF20100817080000000000");
    const QString damaged = QStringLiteral("1234567F10EF20100817090000000000");
    // The 0.005 of the second row shows in the summary as the extra cent of 1 000,11; column 13
    // sums to 8786820.93 - 100 = 8786720.93.
    const QByteArray plan = writtenStatement("PBD", {{"1300-75411-4210", {"1000.10", "0", "8786820.93", "0"}},
                                                     {"1300-75411-4300", {"0.005", "2.5", "0", "100"}}});
    // Three equal rows, the second with bars inside its account number; each gives 1, 2, 3, 4 and
    // column 13 of -1.00, so the totals are 3, 6, 9, 12 and -3.
    const QByteArray balances = writtenStatement("STK", {{"1300-75411-4210", {"1", "2", "3", "4"}},
                                                         {"1300|75411-4220", {"1", "2", "3", "4"}},
                                                         {"1300-75411-4230", {"1", "2", "3", "4"}}});
    ASSERT_TRUE(
        makePackageFiles(archive, made, {{"EFPBD2010-01-01.csv", plan}, {"EFSTK2010-07-01.csv", balances}}));
    // The third row's OBROTY WN is no amount.
    QByteArray broken = balances;
    // The third row is the last one holding these amounts; lastIndexOf finds it and not the first.
    const qsizetype at = broken.lastIndexOf("|1.00|2.00|3.00|4.00|-1.00|2010|7");
    ASSERT_GT(at, 0);
    broken.replace(at, 6, "|abc|");
    ASSERT_TRUE(makePackageFiles(start, damaged, {{"EFSTK2010-07-01.csv", broken}}));

    auto w = openOnArchiwum();
    ArchiwumPage* p = page(*w);
    ASSERT_TRUE(p->selectPackage(made));
    // Sums read from the archive alone; no feed is remembered for this package, so no left-out
    // part exists.
    PackageSummarySeen seen = openPackageSummary(*p);
    EXPECT_EQ(seen.title, "Podsumowanie zestawu " + made);
    // Thousands are separated by no-break spaces and decimals by a comma.
    EXPECT_EQ(seen.statements,
              (QStringList{"PBD|EFPBD2010-01-01.csv|2|1\u00a0000,11|2,50|8\u00a0786\u00a0820,93|100,00|"
                           "8\u00a0786\u00a0720,93",
                           "STK|EFSTK2010-07-01.csv|3|3,00|6,00|9,00|12,00|-3,00"}));
    EXPECT_FALSE(seen.leftOutShown);
    EXPECT_EQ(seen.leftOutLabel,
              "Część pominięta (rekordy sald, których nie zawiera żadne zestawienie) nie "
              "została zapisana przy tworzeniu tego zestawu.");

    // What a feed of this window made: its left-out part belongs to the
    // package only while the archive holds the very statements it wrote.
    FeedSummary fed;
    // A feed summary equal to the archive in every statement, name, row count and total.
    fed.packageId = made;
    fed.statements = {
        {"PBD", "EFPBD2010-01-01.csv", 2, Amount::fromDecimalText("1000.11"), Amount::fromDecimalText("2.5"),
         Amount::fromDecimalText("8786820.93"), Amount::fromDecimalText("100"),
         Amount::fromDecimalText("8786720.93")},
        {"STK", "EFSTK2010-07-01.csv", 3, Amount::fromDecimalText("3"), Amount::fromDecimalText("6"),
         Amount::fromDecimalText("9"), Amount::fromDecimalText("12"), Amount::fromDecimalText("-3")}};
    fed.leftOut = LeftOutSummary();
    // Remembered for the package, it brings its left-out part into the summary while its
    // statements match what the archive holds.
    p->rememberFeedSummary(fed);
    seen = openPackageSummary(*p);
    EXPECT_TRUE(seen.leftOutLabel.startsWith("Nic nie pominięto")) << seen.leftOutLabel.toStdString();
    // One row count changed is enough for the archive to differ, and the left-out part is no
    // longer shown as belonging to it.
    fed.statements[1].rows = 4;
    p->rememberFeedSummary(fed);
    seen = openPackageSummary(*p);
    EXPECT_TRUE(
        seen.leftOutLabel.startsWith("Zestawienia w archiwum różnią się od tych, które zapisało "
                                     "zasilenie tego zestawu"))
        << seen.leftOutLabel.toStdString();

    ASSERT_TRUE(p->selectPackage(damaged));
    seen = openPackageSummary(*p);
    // The rows are still counted, but no column total is shown once one cell cannot be read; the
    // label names row 4 and the text found.
    EXPECT_EQ(seen.statements, QStringList{"STK|EFSTK2010-07-01.csv|3|||||"});
    EXPECT_TRUE(seen.statementsLabel.endsWith(
        "\nKolumn zestawienia EFSTK2010-07-01.csv nie można zsumować: w wierszu 4 kolumna OBROTY WN nie "
        "zawiera kwoty (abc)."))
        << seen.statementsLabel.toStdString();

    // A lone archive a failed run left can be looked at too.
    ASSERT_TRUE(selectRowOf(p, kLoneZip, PackageLocation::Start));
    seen = openPackageSummary(*p);
    ASSERT_EQ(seen.statements.size(), 1);
    EXPECT_TRUE(seen.statementsLabel.contains("w wierszu nagłówka nie ma kolumny OBROTY WN"))
        << seen.statementsLabel.toStdString();
}

// "Usuń" is offered for what a failed run left in START and for nothing
// else: not for a complete package, waiting or sent, nor for an incomplete
// one in the archive directory or split between the two places.
TEST_F(ArchiwumPageTest, RemoveIsOfferedOnlyForIncompletePackagesInStart)
{
    // Four more leftovers: a folder holding only a statement, a digest file alone, a lone zip in
    // the archive directory, and a package whose marker was moved to START while its zip and
    // digest stay in the archive.
    const QString folder = QStringLiteral("1234567F10EF20100816113000000000");
    const QString digestOnly = QStringLiteral("1234567F10EF20100816114000000000");
    const QString archiveLone = QStringLiteral("1234567F10EF20100714080000000000");
    const QString split = QStringLiteral("1234567F10EF20100720080000000000");
    writeFileBytes(QDir(start).filePath(folder + "/EFSTK2010-07-01.csv"), statementText("STK", 1));
    writeFileBytes(QDir(start).filePath(digestOnly + ".md5"), QByteArray(32, 'a'));
    ASSERT_TRUE(makePackageFiles(archive, archiveLone, {{"EFSTK2010-06-01.csv", statementText("STK", 1)}}));
    QFile::remove(QDir(archive).filePath(archiveLone + ".md5"));
    QFile::remove(QDir(archive).filePath(archiveLone + ".sem"));
    ASSERT_TRUE(makePackageFiles(archive, split, {{"EFSTK2010-06-01.csv", statementText("STK", 1)}}));
    ASSERT_TRUE(QFile::rename(QDir(archive).filePath(split + ".sem"), QDir(start).filePath(split + ".sem")));

    auto w = openOnArchiwum();
    ArchiwumPage* p = page(*w);
    // For each row, whether "Usuń" is on and a part of the note expected with it; the split
    // package has a row in each location.
    const struct {
        const char* name;
        QString id;
        PackageLocation location;
        bool removable;
        QString note;  // a part of the page's note
    } cases[] = {
        {"waiting", kWaiting, PackageLocation::Start, false, {}},
        {"waiting, changed after signing", kChanged, PackageLocation::Start, false, {}},
        {"sent", kSent, PackageLocation::Archive, false, {}},
        {"lone zip", kLoneZip, PackageLocation::Start, true, "można ją usunąć przyciskiem „Usuń”"},
        {"folder", folder, PackageLocation::Start, true,
         "brak " + folder + ".zip, " + folder + ".md5, " + folder + ".sem"},
        {"digest alone", digestOnly, PackageLocation::Start, true, "można ją usunąć"},
        {"incomplete in the archive", archiveLone, PackageLocation::Archive, false,
         "leży w katalogu archiwum FK"},
        {"split, START side", split, PackageLocation::Start, false, "leżą częściowo w katalogu archiwum FK"},
        {"split, archive side", split, PackageLocation::Archive, false, "leży w katalogu archiwum FK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(selectRowOf(p, c.id, c.location));
        EXPECT_EQ(control<QPushButton>(*p, "btnUsun")->isEnabled(), c.removable);
        const QString note = control<QLabel>(*p, "lblArchiwumUwaga")->text();
        EXPECT_TRUE(note.contains(c.note)) << note.toStdString();
        // Whatever the removal rule says, an incomplete package never enables sending again.
        if (p->selectedPackage()->state == PackageState::Incomplete) {
            EXPECT_FALSE(control<QPushButton>(*p, "btnWyslijPonownie")->isEnabled());
        }
    }
}

// The question names every file and folder with its full path; "Anuluj"
// leaves everything; "Usuń" takes exactly those away, a link but never
// what it points at, and the list is read again.
TEST_F(ArchiwumPageTest, RemoveAsksNamingEveryPathAndRemovesOnlyThose)
{
    // A folder with a real statement and a link to a file outside the package, plus a broken zip;
    // all three are to be named and only they removed.
    const QString id = QStringLiteral("1234567F10EF20100816113000000000");
    const QString folder = QDir(start).filePath(id);
    const QString outside = dir.filePath(QStringLiteral("poza.txt"));
    writeFileBytes(outside, "nie ruszać");
    writeFileBytes(folder + "/EFSTK2010-07-01.csv", statementText("STK", 1));
    ASSERT_TRUE(QFile::link(outside, folder + "/EFPBD2010-01-01.csv"));
    writeFileBytes(QDir(start).filePath(id + ".zip"), "urwane archiwum");

    auto w = openOnArchiwum();
    ArchiwumPage* p = page(*w);
    ASSERT_TRUE(selectRowOf(p, id, PackageLocation::Start));
    ASSERT_TRUE(control<QPushButton>(*p, "btnUsun")->isEnabled());
    // The recorder answers "No" to the first question, so nothing may change.
    MessageBoxRecorder boxes(QMessageBox::No);
    control<QPushButton>(*p, "btnUsun")->click();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, "Usuwanie niekompletnego zestawu");
    EXPECT_EQ(boxes.shown[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(boxes.shown[0].action, "Usuń");
    // Each path is named in full, the link marked as a link whose target stays, the folder after
    // its contents and the zip last.
    EXPECT_EQ(boxes.shown[0].text, "Usunąć pozostałość niekompletnego zestawu " + id +
                                       "?\n\nZostaną usunięte:\n"
                                       "dowiązanie " +
                                       folder +
                                       "/EFPBD2010-01-01.csv (bez pliku, na który wskazuje)\n"
                                       "plik " +
                                       folder +
                                       "/EFSTK2010-07-01.csv\n"
                                       "katalog " +
                                       folder +
                                       "\n"
                                       "plik " +
                                       folder +
                                       ".zip\n\n"
                                       "Usuniętych plików nie można przywrócić w programie.");
    EXPECT_TRUE(QFileInfo::exists(folder + "/EFSTK2010-07-01.csv"));
    EXPECT_TRUE(QFileInfo::exists(folder + ".zip"));

    // Asked again, now answered "Yes".
    boxes.defaultAnswer = QMessageBox::Yes;
    control<QPushButton>(*p, "btnUsun")->click();
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(QFileInfo::exists(folder + ".zip"));
    // The link went, the file it pointed at kept its bytes.
    EXPECT_EQ(readFileBytes(outside), "nie ruszać");
    // The table was read again and the package has no row left.
    EXPECT_FALSE(listed(p, id));
    EXPECT_EQ(control<QLabel>(*p, "lblArchiwum")->text(), "Usunięto pozostałość zestawu " + id + ".");
    // Every other package is as it was.
    for (const QString& other : {kWaiting, kChanged, kLoneZip})
        EXPECT_TRUE(QFileInfo::exists(QDir(start).filePath(other + ".zip"))) << other.toStdString();
    EXPECT_TRUE(QFileInfo::exists(QDir(archive).filePath(kSent + ".zip")));
}

// Removing holds START's lock like every writer there; a folder in the
// package's place that is a link loses the link alone; a folder holding a
// folder is not a failed run's leftover; what appears after the question
// stays, and the page says so.
TEST_F(ArchiwumPageTest, RemoveTakesTheLockAndTouchesNothingUnlisted)
{
    const QString id = QStringLiteral("1234567F10EF20100816113000000000");
    const QString folder = QDir(start).filePath(id);
    writeFileBytes(folder + "/EFSTK2010-07-01.csv", statementText("STK", 1));
    auto w = openOnArchiwum();
    ArchiwumPage* p = page(*w);

    {
        // Another holder of START's lock; while it lives, removal is refused with a message and
        // nothing is touched. It is released when the scope ends.
        const StartLock other(start);
        ASSERT_TRUE(other.acquired());
        ASSERT_TRUE(selectRowOf(p, id, PackageLocation::Start));
        MessageBoxRecorder boxes(QMessageBox::Yes);
        control<QPushButton>(*p, "btnUsun")->click();
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_TRUE(boxes.shown[0].text.startsWith("W katalogu " + start + " pracuje już inne uruchomienie"))
            << boxes.shown[0].text.toStdString();
        EXPECT_TRUE(QFileInfo::exists(folder + "/EFSTK2010-07-01.csv"));
    }

    // A file put into the folder while the question is up.
    std::vector<MessageBox::Shown> shown;
    // Answers "Yes" to every box and, while the removal question is up, puts a new file into the
    // folder, which the question could not have named.
    MessageBox::setHandler([&](const MessageBox::Shown& box) {
        shown.push_back(box);
        if (box.action == QStringLiteral("Usuń"))
            writeFileBytes(folder + "/nowy.txt", "później");
        return QMessageBox::Yes;
    });
    ASSERT_TRUE(selectRowOf(p, id, PackageLocation::Start));
    control<QPushButton>(*p, "btnUsun")->click();
    // An empty handler ends the interception for the rest of the test.
    MessageBox::setHandler({});
    // The question, then the report of what was left: the listed statement went, the unlisted file
    // and so its folder stayed.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_FALSE(shown[0].text.contains("nowy.txt"));
    EXPECT_EQ(shown[1].text, "Nie wszystko z zestawu " + id + " zostało usunięte; pozostało:\n" + folder +
                                 ": w katalogu pojawiły się pliki, o które nie pytano");
    EXPECT_FALSE(QFileInfo::exists(folder + "/EFSTK2010-07-01.csv"));
    EXPECT_EQ(readFileBytes(folder + "/nowy.txt"), "później");

    // A folder within: refused, nothing removed.
    ASSERT_TRUE(QDir().mkpath(folder + "/wewnątrz"));
    // Read again so the page sees the folder now holds a folder, which removal refuses outright,
    // leaving even the earlier file.
    p->refresh();
    ASSERT_TRUE(selectRowOf(p, id, PackageLocation::Start));
    {
        MessageBoxRecorder boxes(QMessageBox::Yes);
        control<QPushButton>(*p, "btnUsun")->click();
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, "Katalog " + folder + " zawiera katalog " + folder +
                                           "/wewnątrz, czego nieudane zasilenie nie zostawia. Program go nie "
                                           "usuwa: sprawdź jego zawartość i usuń go samodzielnie, jeśli jest "
                                           "zbędny.");
        EXPECT_TRUE(QFileInfo::exists(folder + "/nowy.txt"));
    }

    // The package's folder is a link to a folder elsewhere: the link goes,
    // the folder it points at keeps everything.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    const QString elsewhere = dir.filePath(QStringLiteral("gdzie-indziej"));
    writeFileBytes(elsewhere + "/EFSTK2010-07-01.csv", statementText("STK", 1));
    // The package's folder is now a link to a directory elsewhere holding a statement.
    ASSERT_TRUE(QFile::link(elsewhere, folder));
    p->refresh();
    ASSERT_TRUE(selectRowOf(p, id, PackageLocation::Start));
    {
        MessageBoxRecorder boxes(QMessageBox::Yes);
        control<QPushButton>(*p, "btnUsun")->click();
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_TRUE(
            boxes.shown[0].text.contains("\ndowiązanie " + folder + " (bez pliku, na który wskazuje)\n\n"))
            << boxes.shown[0].text.toStdString();
    }
    // Both checks are needed: exists follows the link, isSymLink sees the link itself, so together
    // they show the link is gone.
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(QFileInfo(folder).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(elsewhere + "/EFSTK2010-07-01.csv"));
    EXPECT_FALSE(listed(p, id));
}

// How a statement's bytes are added up, line by line: what counts as a
// row and what makes the columns impossible to add up.
TEST(PackageSummaryTest, AddsUpAStatementOrSaysWhichLineIsWrong)
{
    // A statement with no rows is its header line alone; the row is what one row adds after it,
    // ending in CR LF.
    const QByteArray heading = writtenStatement("STK", {});
    const QByteArray row =
        writtenStatement("STK", {{"1300-75411-4210", {"1.5", "2", "3", "4.25"}}}).mid(heading.size());
    QByteArray barred = row;
    // Bars inside the quoted account number must not shift the fields.
    barred.replace("\"1300-75411-4210\"", "\"1300|75411|4210\"");
    // The last row without its CR LF must still count.
    QByteArray noNewline = row;
    noNewline.chop(2);
    // Each case gives the rows counted and the five totals, all zero once a problem is found. In
    // "two rows" the row 1.5, 2, 3, 4.25 gives 3.00, 4.00, 6.00, 8.50, and column 13 (3 - 4.25)
    // times two gives -2.50.
    const struct {
        const char* name;
        QString kind;
        QByteArray bytes;
        int rows;
        QString totals;  // OBROTY WN, OBROTY MA, SALDO WN, SALDO MA, column 13
        QString problem;
    } cases[] = {
        {"empty file", "STK", {}, 0, "0.00 0.00 0.00 0.00 0.00", "plik jest pusty"},
        {"heading alone", "STK", heading, 0, "0.00 0.00 0.00 0.00 0.00", {}},
        {"two rows", "STK", heading + row + row, 2, "3.00 4.00 6.00 8.50 -2.50", {}},
        {"last row without its line end",
         "STK",
         heading + row + noNewline,
         2,
         "3.00 4.00 6.00 8.50 -2.50",
         {}},
        {"bars in the account number", "STK", heading + barred + row, 2, "3.00 4.00 6.00 8.50 -2.50", {}},
        {"an empty line", "STK", heading + row + "\r\n" + row, 3, "0.00 0.00 0.00 0.00 0.00",
         "wiersz 3 jest pusty"},
        {"too few fields", "STK", heading + "\"1300\"|x|1.00\r\n", 1, "0.00 0.00 0.00 0.00 0.00",
         "wiersz 2 ma 3 pól, a nagłówek nazywa 15 kolumn"},
        {"a balances heading read as a plan", "PBD", heading + row, 1, "0.00 0.00 0.00 0.00 0.00",
         "w wierszu nagłówka nie ma kolumny KWOTA PLANU BUDŻETU"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the kind and the bytes decide the sums; the file name is the same for every case.
        const ArchivedStatement s =
            summarizeStatement(c.kind, QStringLiteral("EFSTK2010-07-01.csv"), c.bytes);
        EXPECT_EQ(s.totals.rows, c.rows);
        EXPECT_EQ(s.problem, c.problem);
        // The five totals as text in the order of the case's totals field, so one comparison
        // checks them all.
        const QString totals =
            QStringList{amountText(s.totals.turnoverDebit), amountText(s.totals.turnoverCredit),
                        amountText(s.totals.balanceDebit), amountText(s.totals.balanceCredit),
                        amountText(s.totals.column13)}
                .join(' ');
        EXPECT_EQ(totals, c.totals);
    }
}

}  // namespace
