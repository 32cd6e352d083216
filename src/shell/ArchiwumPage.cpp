#include "shell/ArchiwumPage.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>

#include "package/PackageList.h"
#include "platform/Error.h"
#include "shell/MessageBox.h"
#include "shell/PackageTableModel.h"
#include "shell/PageHost.h"
#include "shell/TfrmMapViewer.h"
#include "shell/WindowFeedback.h"
#include "ui_ArchiwumPage.h"

namespace {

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
    m_ui->tblArchiwum->verticalHeader()->setDefaultSectionSize(m_ui->tblArchiwum->fontMetrics().height() + 6);
    connect(m_ui->tblArchiwum->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { updateButtons(); });
    connect(m_ui->tblArchiwum, &QTableView::doubleClicked, this, [this] {
        if (m_ui->btnPokaz->isEnabled() && !m_ui->btnPokaz->menu())
            showStatement(0);
    });

    connect(m_ui->btnWyslijPonownie, &QPushButton::clicked, this, [this] { btnWyslijPonownieClick(); });
    connect(m_ui->btnPokaz, &QPushButton::clicked, this, [this] {
        if (!m_ui->btnPokaz->menu())
            showStatement(0);
    });
    connect(m_ui->btnOdswiez, &QPushButton::clicked, this, [this] { refresh(); });

    m_feedback =
        std::make_unique<WindowFeedback>(host.hostWidget(), m_ui->pgbArchiwum, m_ui->lblArchiwum, this);
    m_feedback->setCancelButton(m_ui->btnPrzerwijArchiwum);
    updateButtons();
}

ArchiwumPage::~ArchiwumPage() = default;

void ArchiwumPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

const PackageRow* ArchiwumPage::selectedPackage() const
{
    const QModelIndexList rows = m_ui->tblArchiwum->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : m_model->rowAt(rows.first().row());
}

bool ArchiwumPage::selectPackage(const QString& id)
{
    int found = -1;
    for (int i = 0; i < m_model->rowCount(); ++i) {
        const PackageRow* row = m_model->rowAt(i);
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

void ArchiwumPage::refresh()
{
    const PackageRow* selected = selectedPackage();
    const QString selectedId = selected ? selected->id : QString();
    m_model->setRows(listPackages(m_host.startDirectory(), m_host.archiveDirectory()));
    m_ui->tblArchiwum->resizeColumnsToContents();
    if (!selectedId.isEmpty())
        selectPackage(selectedId);
    updateButtons();
}

void ArchiwumPage::updateButtons()
{
    const PackageRow* row = selectedPackage();

    // "Pokaż": one statement at once, several through a menu.
    delete m_statementMenu;
    m_statementMenu = nullptr;
    m_ui->btnPokaz->setMenu(nullptr);
    m_ui->btnPokaz->setEnabled(row && !row->statements.empty());
    if (row && row->statements.size() > 1) {
        m_statementMenu = named(new QMenu(this), "mnuPokaz");
        for (size_t i = 0; i < row->statements.size(); ++i) {
            const PackageStatement& statement = row->statements[i];
            QAction* action = m_statementMenu->addAction(QStringLiteral("%1 (%2)").arg(
                statement.fileName, statement.kind == QLatin1String("STK") ? QStringLiteral("stan kont")
                                                                           : QStringLiteral("plan budżetu")));
            connect(action, &QAction::triggered, this, [this, i] { showStatement(int(i)); });
        }
        m_ui->btnPokaz->setMenu(m_statementMenu);
    }

    const bool sendingOn = m_host.sendingEnabled();
    m_ui->btnWyslijPonownie->setEnabled(row && row->state == PackageState::Waiting && sendingOn);
    QString note;
    if (!sendingOn)
        note =
            QStringLiteral("Wysyłka na FTP jest wyłączona w ustawieniach, więc zestawów nie można wysłać.");
    else if (row && row->state == PackageState::Sent)
        note = QStringLiteral("Zestaw %1 został już wysłany.").arg(row->id);
    else if (row && row->problem.isEmpty() && row->digest != DigestCheck::Matches)
        note = row->digestProblem.isEmpty() || row->digestProblem.startsWith(QStringLiteral("skrót MD5"))
                   ? QStringLiteral(
                         "Archiwum zestawu %1 nie zgadza się ze skrótem MD5: zmieniło się po "
                         "podpisaniu.")
                         .arg(row->id)
                   : QStringLiteral("Zestawu %1 nie można wysłać: %2.").arg(row->id, row->digestProblem);
    // Why an archive cannot be read is told whatever else holds.
    if (row && !row->problem.isEmpty())
        note = (note.isEmpty() ? QString() : note + QLatin1Char('\n')) +
               QStringLiteral("Archiwum zestawu %1 jest nieczytelne: %2").arg(row->id, row->problem);
    m_ui->lblArchiwumUwaga->setText(note);
    m_ui->lblArchiwumUwaga->setVisible(!note.isEmpty());
}

void ArchiwumPage::btnWyslijPonownieClick()
{
    const PackageRow* row = selectedPackage();
    if (!row || row->state != PackageState::Waiting || !m_host.sendingEnabled())
        return;
    const QString id = row->id;
    m_host.sendWaitingPackage(id, *m_feedback);
    refresh();
    m_host.deliveryChanged();
}

void ArchiwumPage::showStatement(int index)
{
    const PackageRow* row = selectedPackage();
    if (!row || index < 0 || size_t(index) >= row->statements.size())
        return;
    const PackageStatement statement = row->statements[size_t(index)];
    const QString id = row->id;
    QByteArray bytes;
    try {
        bytes = readPackageEntry(row->zipPath(), statement.entry);
    } catch (const TarvinError& error) {
        MessageBox::show(m_host.hostWidget(), error.text(), QStringLiteral("Błąd!"), MessageIcon::Error);
        return;
    }
    TfrmMapViewer::showStatement(statement.fileName + QStringLiteral(" - ") + id, bytes, m_host.hostWidget());
}
