/*
 * Widget behind the "Archiwum" page. The constructor connects the table model, the selection and
 * the buttons. refresh reloads the rows from START and the archive directory, and then finds the
 * previously selected package again. updateButtons runs after each selection change and refresh:
 * it decides which buttons are enabled, builds the "Pokaż" menu and writes the note under the
 * table. Each action handler takes the selected row again and repeats the enabling test before it
 * acts. Removal is done under the START lock.
 */
#include "shell/ArchiwumPage.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>

#include "package/PackageList.h"
#include "package/PackageSummary.h"
#include "package/RemovePackage.h"
#include "platform/Error.h"
#include "platform/StartLock.h"
#include "shell/MessageBox.h"
#include "shell/PackageTableModel.h"
#include "shell/PageHost.h"
#include "shell/TfrmFeedSummary.h"
#include "shell/TfrmMapViewer.h"
#include "shell/WindowFeedback.h"
#include "ui_ArchiwumPage.h"

namespace {

// Names a widget in the same expression that creates it.
template <typename W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

}  // namespace

ArchiwumPage::ArchiwumPage(PageHost& host) : m_ui(std::make_unique<Ui::ArchiwumPage>()), m_host(host)
{
    m_ui->setupUi(this);

    m_model = new PackageTableModel(this);
    m_ui->tblArchiwum->setModel(m_model);
    // Rows are the font height plus 6 pixels.
    m_ui->tblArchiwum->verticalHeader()->setDefaultSectionSize(m_ui->tblArchiwum->fontMetrics().height() + 6);
    connect(m_ui->tblArchiwum->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { updateButtons(); });
    connect(m_ui->tblArchiwum, &QTableView::doubleClicked, this, [this] {
        // Double-click opens the first statement only when the button would. With several
        // statements the button has a menu, and the choice is left to it.
        if (m_ui->btnPokaz->isEnabled() && !m_ui->btnPokaz->menu())
            showStatement(0);
    });

    connect(m_ui->btnWyslijPonownie, &QPushButton::clicked, this, [this] { btnWyslijPonownieClick(); });
    connect(m_ui->btnPokaz, &QPushButton::clicked, this, [this] {
        if (!m_ui->btnPokaz->menu())
            showStatement(0);
    });
    connect(m_ui->btnPodsumowanie, &QPushButton::clicked, this, [this] { showSummary(); });
    connect(m_ui->btnUsun, &QPushButton::clicked, this, [this] { btnUsunClick(); });
    connect(m_ui->btnOdswiez, &QPushButton::clicked, this, [this] { refresh(); });

    // Progress goes to this page's bar and label, and dialogs go to the host window.
    m_feedback =
        std::make_unique<WindowFeedback>(host.hostWidget(), m_ui->pgbArchiwum, m_ui->lblArchiwum, this);
    m_feedback->setCancelButton(m_ui->btnPrzerwijArchiwum);
    // Sets the initial, nothing-selected state of the buttons and the note.
    updateButtons();
}

ArchiwumPage::~ArchiwumPage() = default;

void ArchiwumPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The list is read again each time the page becomes visible.
    refresh();
}

const PackageRow* ArchiwumPage::selectedPackage() const
{
    const QModelIndexList rows = m_ui->tblArchiwum->selectionModel()->selectedRows();
    // Only the first selected row counts.
    return rows.isEmpty() ? nullptr : m_model->rowAt(rows.first().row());
}

bool ArchiwumPage::selectPackage(const QString& id)
{
    int found = -1;
    for (int i = 0; i < m_model->rowCount(); ++i) {
        const PackageRow* row = m_model->rowAt(i);
        // Incomplete packages are never chosen. When an identifier appears twice, the START copy
        // wins: archive at row 2 and START at row 5 select row 5.
        if (row->id != id || row->state == PackageState::Incomplete)
            continue;
        if (found < 0 || row->location == PackageLocation::Start)
            found = i;
    }
    if (found < 0) {
        m_ui->tblArchiwum->clearSelection();
        return false;
    }
    m_ui->tblArchiwum->selectRow(found);
    m_ui->tblArchiwum->scrollTo(m_model->index(found, 0));
    return true;
}

void ArchiwumPage::selectRow(const QString& id, int location)
{
    for (int i = 0; i < m_model->rowCount(); ++i) {
        const PackageRow* row = m_model->rowAt(i);
        // The location is compared as an int, the form refresh saves it in.
        if (row->id == id && int(row->location) == location) {
            m_ui->tblArchiwum->selectRow(i);
            m_ui->tblArchiwum->scrollTo(m_model->index(i, 0));
            return;
        }
    }
    // When the same place no longer holds the package, for example after sending moved it, any
    // complete package with that identifier is selected.
    selectPackage(id);
}

void ArchiwumPage::refresh()
{
    const PackageRow* selected = selectedPackage();
    const QString selectedId = selected ? selected->id : QString();
    // The identifier and location are copied before setRows replaces the rows.
    const int selectedLocation = selected ? int(selected->location) : 0;
    m_model->setRows(listPackages(m_host.startDirectory(), m_host.archiveDirectory()));
    m_ui->tblArchiwum->resizeColumnsToContents();
    if (!selectedId.isEmpty())
        selectRow(selectedId, selectedLocation);
    updateButtons();
}

void ArchiwumPage::rememberFeedSummary(const FeedSummary& summary)
{
    // Summaries without an identifier are ignored; a later one for the same package replaces the
    // earlier.
    if (!summary.packageId.isEmpty())
        m_madeSummaries.insert_or_assign(summary.packageId, summary);
}

void ArchiwumPage::updateButtons()
{
    const PackageRow* row = selectedPackage();

    // "Pokaż": one statement at once, several through a menu.
    delete m_statementMenu;
    // The old menu is deleted and detached on every update, so the menu never lists another row's
    // statements.
    m_statementMenu = nullptr;
    m_ui->btnPokaz->setMenu(nullptr);
    // One statement enables a plain button, which shows index 0; only more than one builds a menu.
    m_ui->btnPokaz->setEnabled(row && !row->statements.empty());
    if (row && row->statements.size() > 1) {
        m_statementMenu = named(new QMenu(this), "mnuPokaz");
        for (size_t i = 0; i < row->statements.size(); ++i) {
            const PackageStatement& statement = row->statements[i];
            QAction* action = m_statementMenu->addAction(QStringLiteral("%1 (%2)").arg(
                statement.fileName, statement.kind == QLatin1String("STK") ? QStringLiteral("stan kont")
                                                                           : QStringLiteral("plan budżetu")));
            // The index is captured by value; showStatement checks it against the row selected
            // when the action fires.
            connect(action, &QAction::triggered, this, [this, i] { showStatement(int(i)); });
        }
        m_ui->btnPokaz->setMenu(m_statementMenu);
    }

    m_ui->btnPodsumowanie->setEnabled(row && row->hasZip && row->problem.isEmpty() &&
                                      !row->statements.empty());
    QString removal;
    // packageRemovable also fills removal with its reason; it is used in the incomplete-package
    // note below.
    m_ui->btnUsun->setEnabled(row && packageRemovable(*row, m_model->rows(), &removal));

    const bool sendingOn = m_host.sendingEnabled();
    m_ui->btnWyslijPonownie->setEnabled(row && row->state == PackageState::Waiting && sendingOn);
    QString note;
    if (!sendingOn)
        note =
            QStringLiteral("Wysyłka na FTP jest wyłączona w ustawieniach, więc zestawów nie można wysłać.");
    if (row && row->state == PackageState::Incomplete) {
        // What is there and what is missing, and whether it can go.
        QStringList missing;
        // Lists whichever of the three files are absent, for example "X.md5, X.sem" when only the
        // zip exists.
        if (!row->hasZip)
            missing << row->id + QStringLiteral(".zip");
        if (!row->hasDigest)
            missing << row->id + QStringLiteral(".md5");
        if (!row->hasSemaphore)
            missing << row->id + QStringLiteral(".sem");
        note =
            (note.isEmpty() ? QString() : note + QLatin1Char('\n')) +
            QStringLiteral("Zestaw %1 jest niekompletny: w katalogu %2 brak %3. ")
                .arg(row->id, QDir::toNativeSeparators(row->directory), missing.join(QStringLiteral(", "))) +
            (removal.isEmpty() ? QStringLiteral("To pozostałość nieudanego zasilenia; można ją usunąć "
                                                "przyciskiem „Usuń”.")
                               : removal);
    } else if (sendingOn && row && row->state == PackageState::Sent) {
        note = QStringLiteral("Zestaw %1 został już wysłany.").arg(row->id);
    } else if (sendingOn && row && row->problem.isEmpty() && row->digest != DigestCheck::Matches) {
        // An empty problem text or one starting with "skrót MD5" gets the generic mismatch
        // sentence; any other reason is quoted.
        note = row->digestProblem.isEmpty() || row->digestProblem.startsWith(QStringLiteral("skrót MD5"))
                   ? QStringLiteral(
                         "Archiwum zestawu %1 nie zgadza się ze skrótem MD5: zmieniło się po "
                         "podpisaniu.")
                         .arg(row->id)
                   : QStringLiteral("Zestawu %1 nie można wysłać: %2.").arg(row->id, row->digestProblem);
    }
    // Why an archive cannot be read is told whatever else holds.
    if (row && !row->problem.isEmpty())
        note = (note.isEmpty() ? QString() : note + QLatin1Char('\n')) +
               QStringLiteral("Archiwum zestawu %1 jest nieczytelne: %2").arg(row->id, row->problem);
    m_ui->lblArchiwumUwaga->setText(note);
    // The label is hidden when there is nothing to say.
    m_ui->lblArchiwumUwaga->setVisible(!note.isEmpty());
}

void ArchiwumPage::btnWyslijPonownieClick()
{
    const PackageRow* row = selectedPackage();
    // Repeats the button's enabling test, so a call on a stale state does nothing.
    if (!row || row->state != PackageState::Waiting || !m_host.sendingEnabled())
        return;
    // Copied before sending, because refresh rebuilds the rows afterwards.
    const QString id = row->id;
    m_host.sendWaitingPackage(id, *m_feedback);
    refresh();
    // The host is told after the list is reread, so other pages can update.
    m_host.deliveryChanged();
}

void ArchiwumPage::showStatement(int index)
{
    const PackageRow* row = selectedPackage();
    // The index is checked against the row selected now, which can differ from the row the menu
    // was built for.
    if (!row || index < 0 || size_t(index) >= row->statements.size())
        return;
    // Copied out of the row before the archive is read.
    const PackageStatement statement = row->statements[size_t(index)];
    const QString id = row->id;
    QByteArray bytes;
    try {
        bytes = readPackageEntry(row->zipPath(), statement.entry);
    } catch (const TarvinError& error) {
        // An entry that cannot be read gives an error box and no viewer.
        MessageBox::show(m_host.hostWidget(), error.text(), QStringLiteral("Błąd!"), MessageIcon::Error);
        return;
    }
    TfrmMapViewer::showStatement(statement.fileName + QStringLiteral(" - ") + id, bytes, m_host.hostWidget());
}

void ArchiwumPage::showSummary()
{
    const PackageRow* row = selectedPackage();
    if (!row || !row->hasZip || !row->problem.isEmpty() || row->statements.empty())
        return;
    ArchivedSummary archived;
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The guard restores the cursor whether reading returns or throws.
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        archived = readPackageSummary(*row);
    } catch (const TarvinError& error) {
        MessageBox::show(m_host.hostWidget(), error.text(), QStringLiteral("Błąd!"), MessageIcon::Error);
        return;
    }
    const auto made = m_madeSummaries.find(archived.id);
    // The feed summary is passed only when this window made that package; otherwise the viewer
    // gets nullptr.
    TfrmFeedSummary::showPackageSummary(archived, made == m_madeSummaries.end() ? nullptr : &made->second,
                                        m_host.hostWidget());
}

void ArchiwumPage::btnUsunClick()
{
    const PackageRow* row = selectedPackage();
    if (!row || !packageRemovable(*row, m_model->rows()))
        return;
    const QString id = row->id;
    const QString title = QStringLiteral("Usuwanie niekompletnego zestawu");
    // Held from the look at START to the last removal, as a feed or a send
    // holds it: nothing of ours changes START meanwhile.
    const StartLock lock(m_host.startDirectory());
    // Without the lock nothing is touched; the lock's own refusal text is shown.
    if (!lock.acquired()) {
        MessageBox::show(m_host.hostWidget(), lock.refusal(), QStringLiteral("Błąd"), MessageIcon::Error);
        return;
    }
    // The plan is made under the lock from the directories as they are now. A refusal also rereads
    // the list, since the row may have been out of date.
    const PackageRemoval plan = planPackageRemoval(m_host.startDirectory(), m_host.archiveDirectory(), id);
    if (!plan.refusal.isEmpty()) {
        MessageBox::show(m_host.hostWidget(), plan.refusal, title, MessageIcon::Warning);
        refresh();
        return;
    }
    const QString question = QStringLiteral(
                                 "Usunąć pozostałość niekompletnego zestawu %1?\n\nZostaną usunięte:\n%2\n\n"
                                 "Usuniętych plików nie można przywrócić w programie.")
                                 .arg(id, removalLines(plan).join(QLatin1Char('\n')));
    // Declining leaves every file in place.
    if (!MessageBox::ask(m_host.hostWidget(), question, title, MessageIcon::Warning, QStringLiteral("Usuń"),
                         QStringLiteral("Anuluj")))
        return;
    // removePackage returns what it could not remove. The list is reread and the host told in
    // either case, because a partial removal also changes START.
    const QStringList failures = removePackage(plan);
    refresh();
    m_host.deliveryChanged();
    if (failures.isEmpty()) {
        // Full success is reported on the page's status label rather than in a box.
        m_ui->lblArchiwum->setText(QStringLiteral("Usunięto pozostałość zestawu %1.").arg(id));
        return;
    }
    MessageBox::show(m_host.hostWidget(),
                     QStringLiteral("Nie wszystko z zestawu %1 zostało usunięte; pozostało:\n%2")
                         .arg(id, failures.join(QLatin1Char('\n'))),
                     title, MessageIcon::Warning);
}
