// The "Archiwum" page on a real window under the offscreen platform: the
// table of packages, showing a statement, and sending a waiting package
// again to a real SFTP server on loopback with the real client.
#include <QAction>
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
#include "settings/PasswordProtection.h"
#include "shell/ArchiwumPage.h"
#include "shell/MessageBox.h"
#include "shell/PackageTableModel.h"
#include "shell/TfrmKVR.h"
#include "shell/TfrmMapViewer.h"

void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

const auto* const kConfigHome = ::testing::AddGlobalTestEnvironment(new IsolatedConfigHome);

const QString kSent = QStringLiteral("1234567F10EF20100715080000000000");
const QString kWaiting = QStringLiteral("1234567F10EF20100816090507000000");
const QString kChanged = QStringLiteral("1234567F10EF20100816100000000000");
const QString kLoneZip = QStringLiteral("1234567F10EF20100816110000000000");

class ArchiwumPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        start = dir.filePath(QStringLiteral("start"));
        archive = dir.filePath(QStringLiteral("fk-archiwum"));
        ASSERT_TRUE(QDir().mkpath(start));
        TfrmKVR first(clock, start);
        fillCheckedSettings(first, dir);
        first.saveSettings();

        const auto stk = [](int month, int rows) {
            return std::make_pair(QStringLiteral("EFSTK2010-%1-01.csv").arg(month, 2, 10, QLatin1Char('0')),
                                  statementText(QStringLiteral("STK"), rows));
        };
        const auto pbd = [](int rows) {
            return std::make_pair(QStringLiteral("EFPBD2010-01-01.csv"),
                                  statementText(QStringLiteral("PBD"), rows));
        };
        ASSERT_TRUE(makePackageFiles(archive, kSent, {pbd(3), stk(6, 2)}));
        ASSERT_TRUE(makePackageFiles(start, kWaiting, {pbd(5), stk(7, 4)}));
        // Signed, then the archive was made again.
        ASSERT_TRUE(makePackageFiles(start, kChanged, {stk(7, 2)}));
        const QByteArray digest = readFileBytes(QDir(start).filePath(kChanged + ".md5"));
        ASSERT_TRUE(makePackageFiles(start, kChanged, {stk(7, 1)}));
        writeFileBytes(QDir(start).filePath(kChanged + ".md5"), digest);
        ASSERT_TRUE(makePackageFiles(start, kLoneZip, {stk(7, 1)}));
        QFile::remove(QDir(start).filePath(kLoneZip + ".md5"));
        QFile::remove(QDir(start).filePath(kLoneZip + ".sem"));
    }

    std::unique_ptr<TfrmKVR> openOnArchiwum()
    {
        auto w = std::make_unique<TfrmKVR>(clock, start);
        EXPECT_TRUE(showActive(*w));
        const QList<QTreeWidgetItem*> nodes =
            control<QTreeWidget>(*w, "treeKVR")->findItems(QStringLiteral("Archiwum"), Qt::MatchExactly);
        EXPECT_EQ(nodes.size(), 1);
        control<QTreeWidget>(*w, "treeKVR")->setCurrentItem(nodes.first());
        QCoreApplication::processEvents();
        EXPECT_EQ(control<QStackedWidget>(*w, "pgKVR")->currentWidget(), control<QWidget>(*w, "tbsArchiwum"));
        return w;
    }

    static ArchiwumPage* page(TfrmKVR& w) { return control<ArchiwumPage>(w, "tbsArchiwum"); }

    // The packages the page's table shows.
    static QAbstractItemModel* packages(ArchiwumPage* p)
    {
        return control<QTableView>(*p, "tblArchiwum")->model();
    }

    static QStringList tableRow(ArchiwumPage* p, int row)
    {
        QStringList cells;
        for (int c = 0; c < packages(p)->columnCount(); ++c)
            cells << packages(p)->index(row, c).data().toString();
        return cells;
    }

    QTemporaryDir dir;
    QString start, archive;
    FixedClock clock{QDateTime(QDate(2010, 8, 16), QTime(12, 0, 0))};
};

TEST_F(ArchiwumPageTest, TheTableShowsEveryPackageNewestFirst)
{
    auto w = openOnArchiwum();
    ArchiwumPage* p = page(*w);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->objectName(), QStringLiteral("tbsArchiwum"));
    EXPECT_FALSE(control<QFrame>(*w, "pnlZatwierdz")->isVisible());

    QStringList headings;
    for (int c = 0; c < packages(p)->columnCount(); ++c)
        headings << packages(p)->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(headings, QStringList({"Data i godzina", "Stan", "Okres", "Zestawienia (wiersze)", "Skrót MD5",
                                     "Identyfikator"}));
    ASSERT_EQ(packages(p)->rowCount(), 4);
    EXPECT_EQ(tableRow(p, 0),
              QStringList({"2010-08-16 11:00:00", "niekompletny", "2010-07", "STK 1", "brak", kLoneZip}));
    EXPECT_EQ(tableRow(p, 1),
              QStringList({"2010-08-16 10:00:00", "oczekuje", "2010-07", "STK 1", "niezgodna", kChanged}));
    EXPECT_EQ(tableRow(p, 2), QStringList({"2010-08-16 09:05:07", "oczekuje", "2010-07", "PBD 5, STK 4",
                                           "zgodna", kWaiting}));
    EXPECT_EQ(tableRow(p, 3),
              QStringList({"2010-07-15 08:00:00", "wysłany", "2010-06", "PBD 3, STK 2", "zgodna", kSent}));

    // An incomplete package cannot be chosen.
    EXPECT_FALSE(packages(p)->flags(packages(p)->index(0, 0)) & Qt::ItemIsSelectable);
    EXPECT_FALSE(p->selectPackage(kLoneZip));
    EXPECT_EQ(p->selectedPackage(), nullptr);
    EXPECT_FALSE(control<QPushButton>(*p, "btnWyslijPonownie")->isEnabled());
    EXPECT_FALSE(control<QPushButton>(*p, "btnPokaz")->isEnabled());

    // Sending is off: nothing can be sent, and the page says why.
    ASSERT_TRUE(p->selectPackage(kWaiting));
    EXPECT_FALSE(control<QPushButton>(*p, "btnWyslijPonownie")->isEnabled());
    EXPECT_TRUE(control<QLabel>(*p, "lblArchiwumUwaga")->text().contains("Wysyłka na FTP jest wyłączona"));
    EXPECT_TRUE(control<QPushButton>(*p, "btnPokaz")->isEnabled());

    // A new package appears when the page is shown again.
    ASSERT_TRUE(makePackageFiles(start, QStringLiteral("1234567F10EF20100816113000000000"),
                                 {{"EFSTK2010-07-01.csv", statementText("STK", 2)}}));
    control<QTreeWidget>(*w, "treeKVR")
        ->setCurrentItem(control<QTreeWidget>(*w, "treeKVR")
                             ->findItems(QStringLiteral("Start"), Qt::MatchExactly)
                             .first());
    control<QTreeWidget>(*w, "treeKVR")
        ->setCurrentItem(control<QTreeWidget>(*w, "treeKVR")
                             ->findItems(QStringLiteral("Archiwum"), Qt::MatchExactly)
                             .first());
    EXPECT_EQ(packages(p)->rowCount(), 5);
    EXPECT_EQ(p->selectedPackage()->id, kWaiting);  // the selection stays
}

// An archive that cannot be read says why, on the page itself and in the
// cell's tip; a digest file of another form says what is wrong with it.
TEST_F(ArchiwumPageTest, AnUnreadableArchiveAndAnOddDigestSayWhy)
{
    const QString unreadable = QStringLiteral("1234567F10EF20100816120000000000");
    writeFileBytes(QDir(start).filePath(unreadable + ".zip"), "to nie jest archiwum");
    writeFileBytes(QDir(start).filePath(unreadable + ".md5"),
                   QCryptographicHash::hash("to nie jest archiwum", QCryptographicHash::Md5).toHex());
    writeFileBytes(QDir(start).filePath(unreadable + ".sem"), {});
    writeFileBytes(
        QDir(start).filePath(kWaiting + ".md5"),
        readFileBytes(QDir(start).filePath(kWaiting + ".md5")) + " *" + kWaiting.toUtf8() + ".zip");

    auto w = openOnArchiwum();
    ArchiwumPage* p = page(*w);
    ASSERT_TRUE(p->selectPackage(unreadable));
    // Sending is off, and the archive cannot be read: both are told.
    EXPECT_TRUE(control<QLabel>(*p, "lblArchiwumUwaga")->text().startsWith("Wysyłka na FTP jest wyłączona"))
        << control<QLabel>(*p, "lblArchiwumUwaga")->text().toStdString();
    EXPECT_TRUE(control<QLabel>(*p, "lblArchiwumUwaga")
                    ->text()
                    .contains("\nArchiwum zestawu " + unreadable + " jest nieczytelne: "))
        << control<QLabel>(*p, "lblArchiwumUwaga")->text().toStdString();
    EXPECT_TRUE(control<QLabel>(*p, "lblArchiwumUwaga")->text().contains("Not a zip archive"))
        << control<QLabel>(*p, "lblArchiwumUwaga")->text().toStdString();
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
    QMenu* menu = control<QPushButton>(*p, "btnPokaz")->menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[1]->text(), "EFSTK2010-06-01.csv (stan kont)");

    QString title;
    QStringList headings;
    QStringList firstRow;
    int rows = -1;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* viewer = qobject_cast<TfrmMapViewer*>(QApplication::activeModalWidget());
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
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(headings, QStringList({"NUMER KONTA", "NAZWA KONTA", "CZĘŚĆ BUDŻETU", "SALDO WN", "SALDO MA",
                                     "ROK BUDŻETOWY", "OKRES ROZLICZENIOWY"}));
    EXPECT_EQ(firstRow,
              QStringList({"1300-750-75411-4210", "Zakup materiałów", "85", "0.00", "0.00", "2010", "7"}));
}

TEST_F(ArchiwumPageTest, SendAgainDeliversAWaitingPackageAndRefusesAChangedOne)
{
    SftpTestServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    ASSERT_TRUE(QDir(server.rootDir()).mkdir(QStringLiteral("upload")));
    for (const QString& name : {QStringLiteral("WinSCP3.com"), QStringLiteral("WinSCP3.exe")})
        ASSERT_TRUE(QFile::copy(winscp3ClientPath(), QDir(start).filePath(name)));
    std::map<QString, QByteArray> package;
    for (const char* suffix : {".zip", ".md5", ".sem"})
        package[kWaiting + suffix] = readFileBytes(QDir(start).filePath(kWaiting + suffix));

    auto w = openOnArchiwum();
    control<QCheckBox>(*w, "chbFTP")->setChecked(true);
    w->setFtpFieldsEnabled(true);
    control<QLineEdit>(*w, "edtUzytkownik")->setText(server.options().user);
    control<QLineEdit>(*w, "edtHaslo1")->setText(server.options().password);
    control<QLineEdit>(*w, "edtHaslo2")->setText(server.options().password);
    control<QLineEdit>(*w, "edtFTP")->setText(QStringLiteral("127.0.0.1"));
    control<QLineEdit>(*w, "edtPort")->setText(QString::number(server.port()));
    control<QLineEdit>(*w, "edtSciezkaFTP")->setText(QStringLiteral("upload"));
    ArchiwumPage* p = page(*w);
    p->refresh();

    MessageBoxRecorder boxes;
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
    EXPECT_FALSE(control<QPushButton>(*p, "btnWyslijPonownie")->isEnabled());

    ASSERT_TRUE(p->selectPackage(kWaiting));
    ASSERT_TRUE(control<QPushButton>(*p, "btnWyslijPonownie")->isEnabled());
    control<QPushButton>(*p, "btnWyslijPonownie")->click();
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].title, QStringLiteral("Sukces.")) << boxes.shown[1].text.toStdString();
    // The success text, with the information icon; a new server's key is
    // in the details.
    EXPECT_EQ(boxes.shown[1].text, "Pomyślnie zakończono wysyłanie danych o identyfikatorze " + kWaiting + ".");
    EXPECT_EQ(boxes.shown[1].icon, MessageIcon::Information);
    EXPECT_TRUE(boxes.shown[1].details.contains("\nPierwsze połączenie z serwerem 127.0.0.1:"))
        << boxes.shown[1].details.toStdString();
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
    ASSERT_TRUE(QFile::remove(passwordKeyPath()));

    MessageBoxRecorder boxes;
    auto w = openOnArchiwum();
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.shown.size(), 1u);  // the warning at start-up
    ArchiwumPage* p = page(*w);
    ASSERT_TRUE(p->selectPackage(kWaiting));
    ASSERT_TRUE(control<QPushButton>(*p, "btnWyslijPonownie")->isEnabled());
    control<QPushButton>(*p, "btnWyslijPonownie")->click();
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].title, QStringLiteral("Błąd!"));
    EXPECT_TRUE(boxes.shown[1].text.contains("brak pliku klucza ochrony haseł"))
        << boxes.shown[1].text.toStdString();
    EXPECT_TRUE(QDir(server.rootDir() + "/upload").isEmpty());
    EXPECT_TRUE(QFileInfo::exists(QDir(start).filePath(kWaiting + ".zip")));
}

}  // namespace
