#include "shell/ArchiwumPage.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "package/PackageList.h"
#include "package/ResendPackage.h"
#include "platform/Error.h"
#include "platform/StartLock.h"
#include "shell/MessageBox.h"
#include "shell/PackageTableModel.h"
#include "shell/PageHost.h"
#include "shell/TfrmMapViewer.h"
#include "shell/WindowFeedback.h"

namespace {

template <typename W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

}  // namespace

ArchiwumPage::ArchiwumPage(PageHost& host) : m_host(host)
{
    setObjectName(QStringLiteral("tbsArchiwum"));
    setWindowTitle(QStringLiteral(" &Archiwum "));  // the page's caption; the pages show no tabs

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    lblArchiwumOpis =
        named(new QLabel(QStringLiteral("Zestawy plików: oczekujące na wysyłkę w katalogu "
                                        "programu i wysłane w katalogu archiwum FK, od najnowszego."),
                         this),
              "lblArchiwumOpis");
    lblArchiwumOpis->setWordWrap(true);
    layout->addWidget(lblArchiwumOpis);

    model = new PackageTableModel(this);
    tblArchiwum = named(new QTableView(this), "tblArchiwum");
    tblArchiwum->setModel(model);
    tblArchiwum->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblArchiwum->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblArchiwum->setSelectionMode(QAbstractItemView::SingleSelection);
    tblArchiwum->setAlternatingRowColors(true);
    tblArchiwum->setWordWrap(false);
    tblArchiwum->verticalHeader()->hide();
    tblArchiwum->verticalHeader()->setDefaultSectionSize(tblArchiwum->fontMetrics().height() + 6);
    tblArchiwum->horizontalHeader()->setHighlightSections(false);
    tblArchiwum->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(tblArchiwum, 1);
    connect(tblArchiwum->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { updateButtons(); });
    connect(tblArchiwum, &QTableView::doubleClicked, this, [this] {
        if (btnPokaz->isEnabled() && !btnPokaz->menu())
            showStatement(0);
    });

    lblArchiwumUwaga = named(new QLabel(this), "lblArchiwumUwaga");
    lblArchiwumUwaga->setWordWrap(true);
    layout->addWidget(lblArchiwumUwaga);

    auto* buttons = new QHBoxLayout;
    btnWyslijPonownie = named(new QPushButton(QStringLiteral("&Wyślij ponownie"), this), "btnWyslijPonownie");
    btnWyslijPonownie->setToolTip(QStringLiteral("Wysyła wybrany zestaw oczekujący na serwer KVR"));
    btnPokaz = named(new QPushButton(QStringLiteral("&Pokaż"), this), "btnPokaz");
    btnPokaz->setToolTip(QStringLiteral("Pokazuje zestawienie z archiwum wybranego zestawu"));
    btnOdswiez = named(new QPushButton(QStringLiteral("&Odśwież"), this), "btnOdswiez");
    buttons->addWidget(btnWyslijPonownie);
    buttons->addWidget(btnPokaz);
    buttons->addStretch(1);
    buttons->addWidget(btnOdswiez);
    layout->addLayout(buttons);
    connect(btnWyslijPonownie, &QPushButton::clicked, this, [this] { btnWyslijPonownieClick(); });
    connect(btnPokaz, &QPushButton::clicked, this, [this] {
        if (!btnPokaz->menu())
            showStatement(0);
    });
    connect(btnOdswiez, &QPushButton::clicked, this, [this] { refresh(); });

    pgbArchiwum = named(new QProgressBar(this), "pgbArchiwum");
    pgbArchiwum->setRange(0, 7);
    pgbArchiwum->setValue(0);
    pgbArchiwum->setTextVisible(false);
    pgbArchiwum->setFixedHeight(16);
    // Ends the SFTP client of a running upload.
    btnPrzerwijArchiwum = named(new QPushButton(QStringLiteral("Przerwij"), this), "btnPrzerwijArchiwum");
    btnPrzerwijArchiwum->setFocusPolicy(Qt::NoFocus);
    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(pgbArchiwum, 1);
    progressRow->addWidget(btnPrzerwijArchiwum);
    layout->addLayout(progressRow);
    lblArchiwum = named(new QLabel(this), "lblArchiwum");
    layout->addWidget(lblArchiwum);

    m_feedback = std::make_unique<WindowFeedback>(host.hostWidget(), pgbArchiwum, lblArchiwum, this);
    m_feedback->setCancelButton(btnPrzerwijArchiwum);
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
    const QModelIndexList rows = tblArchiwum->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : model->rowAt(rows.first().row());
}

bool ArchiwumPage::selectPackage(const QString& id)
{
    int found = -1;
    for (int i = 0; i < model->rowCount(); ++i) {
        const PackageRow* row = model->rowAt(i);
        if (row->id != id || row->state == PackageState::Incomplete)
            continue;
        if (found < 0 || row->location == PackageLocation::Start)
            found = i;
    }
    if (found < 0) {
        tblArchiwum->clearSelection();
        return false;
    }
    tblArchiwum->selectRow(found);
    tblArchiwum->scrollTo(model->index(found, 0));
    return true;
}

void ArchiwumPage::refresh()
{
    const PackageRow* selected = selectedPackage();
    const QString selectedId = selected ? selected->id : QString();
    model->setRows(listPackages(m_host.startDirectory(), m_host.archiveDirectory()));
    tblArchiwum->resizeColumnsToContents();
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
    btnPokaz->setMenu(nullptr);
    btnPokaz->setEnabled(row && !row->statements.empty());
    if (row && row->statements.size() > 1) {
        m_statementMenu = named(new QMenu(this), "mnuPokaz");
        for (size_t i = 0; i < row->statements.size(); ++i) {
            const PackageStatement& statement = row->statements[i];
            QAction* action = m_statementMenu->addAction(QStringLiteral("%1 (%2)").arg(
                statement.fileName, statement.kind == QLatin1String("STK") ? QStringLiteral("stan kont")
                                                                           : QStringLiteral("plan budżetu")));
            connect(action, &QAction::triggered, this, [this, i] { showStatement(int(i)); });
        }
        btnPokaz->setMenu(m_statementMenu);
    }

    const bool sendingOn = m_host.sendingEnabled();
    btnWyslijPonownie->setEnabled(row && row->state == PackageState::Waiting && sendingOn);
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
    lblArchiwumUwaga->setText(note);
    lblArchiwumUwaga->setVisible(!note.isEmpty());
}

void ArchiwumPage::btnWyslijPonownieClick()
{
    const PackageRow* row = selectedPackage();
    if (!row || row->state != PackageState::Waiting || !m_host.sendingEnabled())
        return;
    const QString id = row->id;
    const StartLock lock(m_host.startDirectory());
    if (!lock.acquired()) {
        MessageBox::show(m_host.hostWidget(), lock.refusal(), QStringLiteral("Błąd KVR."),
                         MessageIcon::Error);
        return;
    }
    if (!m_host.checkSettingsForSending())
        return;
    PackageRequest request = m_host.sendingRequest();
    resendPackage(request, id, *m_feedback);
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
