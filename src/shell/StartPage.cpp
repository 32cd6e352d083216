/*
 * Drives the Start page from two inputs. display fills the delivery state, its colour and the next
 * step from a DeliveryStatus. displayChanges fills the changed-months panel from the last change
 * check. What the buttons need later stays in members: display keeps the status and the waiting
 * package's id for the feed and send buttons, and displayChanges keeps a copy of the changes and
 * the month buttons it created. The page only emits feedRequested and sendRequested for the window
 * to act on.
 */
#include "shell/StartPage.h"

#include <QGridLayout>

#include "shell/StartPageChanges.h"
#include "shell/TfrmChanges.h"
#include "ui_StartPage.h"

StartPage::StartPage(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::StartPage>())
{
    m_ui->setupUi(this);
    // The warnings show only when there is something to say.
    m_ui->lblStartRok->hide();
    m_ui->lblStartUszkodzone->hide();
    m_ui->pnlStartZmiany->hide();
    // The handlers read the members when clicked, so they act on what display or displayChanges
    // set last.
    connect(m_ui->btnStartZmiany, &QPushButton::clicked, this, [this] { showChanges(); });
    connect(m_ui->btnStartFK, &QPushButton::clicked, this, [this] { Q_EMIT feedRequested(m_status.month); });
    connect(m_ui->btnStartWyslij, &QPushButton::clicked, this, [this] {
        // An empty id means nothing waits, so a click then emits nothing.
        if (!m_waitingId.isEmpty())
            Q_EMIT sendRequested(m_waitingId);
    });
}

StartPage::~StartPage() = default;

void StartPage::display(const DeliveryStatus& status, const QString& budgetYear, bool sendingOn)
{
    m_status = status;
    m_ui->lblStartOkres->setText(
        QStringLiteral("%1 (okres %2)").arg(deliveryPeriodText(status)).arg(status.month));
    m_ui->lblStartTermin->setText(status.deadline.toString(QStringLiteral("yyyy-MM-dd")));
    m_ui->lblStartStan->setText(deliveryStateDetail(status));
    const QString days = deliveryDaysText(status);
    // An empty days text is shown as "dane wysłane" instead.
    m_ui->lblStartDni->setText(days.isEmpty() ? QStringLiteral("dane wysłane") : days);

    // Green once sent, amber while there is time, red when the deadline is
    // near or past.
    QColor colour(255, 226, 153);
    // Delivered wins over a due reminder: a sent month is green even when its deadline is past.
    if (status.delivered())
        colour = QColor(190, 235, 190);
    else if (status.reminderDue())
        colour = QColor(250, 185, 175);
    // Without autoFillBackground the label would not paint the Window colour set in its palette.
    m_ui->lblStartStan->setAutoFillBackground(true);
    QPalette palette = m_ui->lblStartStan->palette();
    palette.setColor(QPalette::Window, colour);
    // Black text is fixed so it stays readable on all three light colours whatever the system
    // palette.
    palette.setColor(QPalette::WindowText, Qt::black);
    m_ui->lblStartStan->setPalette(palette);

    // The next step: send what waits, make what is missing, or nothing.
    m_waitingId = status.state == DeliveryState::Waiting ? status.packageId : status.newerWaitingId;
    const bool sendStep = !m_waitingId.isEmpty();
    // Feeding is offered only when nothing waits and the month is not delivered, so at most one of
    // the two buttons shows.
    const bool feedStep = !sendStep && !status.delivered();
    m_ui->btnStartFK->setText(QStringLiteral("Przygotuj dane za %1").arg(deliveryPeriodText(status)));
    m_ui->btnStartFK->setVisible(feedStep);
    m_ui->btnStartWyslij->setVisible(sendStep);
    m_ui->pnlStartWyslij->setVisible(sendStep);
    // With sending off, the send button stays visible but disabled, and the note below says why.
    m_ui->btnStartWyslij->setEnabled(sendStep && sendingOn);
    m_ui->btnStartWyslij->setToolTip(
        sendStep ? QStringLiteral("Wysyła zestaw %1 na serwer KVR.").arg(m_waitingId) : QString());
    const QString note = sendStep && !sendingOn
                             ? QStringLiteral(
                                   "Wysyłka na FTP jest wyłączona w ustawieniach: zestaw %1 czeka w katalogu "
                                   "startowym. Aby go wysłać, włącz wysyłkę na stronie Ustawienia.")
                                   .arg(m_waitingId)
                             : QString();
    m_ui->lblStartWysylka->setText(note);
    m_ui->lblStartWysylka->setVisible(!note.isEmpty());
    // What a send before left in the progress row is not this state's.
    m_ui->pgbStart->setValue(0);
    m_ui->lblStartPostep->clear();

    const QStringList damaged = deliveryDamagedLines(status);
    m_ui->lblStartUszkodzone->setText(damaged.join(QLatin1Char('\n')));
    // Each damaged archive gets its own line; an empty list hides the label.
    m_ui->lblStartUszkodzone->setVisible(!damaged.isEmpty());

    const QString warning = budgetYearWarning(status, budgetYear);
    m_ui->lblStartRok->setText(warning);
    m_ui->lblStartRok->setVisible(!warning.isEmpty());
}

void StartPage::displayChanges(const ChangesOutcome* outcome, bool checking)
{
    const QString line = deliveredChangesLine(outcome, checking);
    m_ui->lblStartZmiany->setText(line);
    m_ui->pnlStartZmiany->setVisible(!line.isEmpty());

    // While a check runs, what an older one found is not offered.
    m_changes.reset();
    if (!checking && outcome && outcome->result && !outcome->result->changes.empty())
        m_changes = *outcome->result;
    m_ui->btnStartZmiany->setVisible(m_changes.has_value());

    // A button for each changed month, one to a row (two side by side
    // would not fit the page with the longest month names), in the tab
    // order after "Pokaż zmiany".
    for (QPushButton* button : m_againButtons)
        delete button;
    // The old month buttons are deleted before new ones are made, so each call leaves one button
    // per changed month of the current result.
    m_againButtons.clear();
    if (!m_changes)
        return;
    // The form gives the panel a grid layout; each new button takes the next row in column 0.
    auto* grid = static_cast<QGridLayout*>(m_ui->pnlStartPonownie->layout());
    QWidget* previous = m_ui->btnStartZmiany;
    for (const auto& [period, accounts] : m_changes->changedAccountsPerPeriod()) {
        (void)accounts;
        auto* button = new QPushButton(QStringLiteral("Przygotuj ponownie dane za %1").arg(monthName(period)),
                                       m_ui->pnlStartPonownie);
        // The object name pads the month to two digits; e.g. period 3 gives btnStartPonownie03.
        button->setObjectName(QStringLiteral("btnStartPonownie%1").arg(period, 2, 10, QLatin1Char('0')));
        // The month is copied into each lambda, so each button requests its own month.
        const int month = period;
        connect(button, &QPushButton::clicked, this, [this, month] { Q_EMIT feedRequested(month); });
        grid->addWidget(button, int(m_againButtons.size()), 0, Qt::AlignLeft);
        // Each button follows the previous one in the tab order, starting after btnStartZmiany.
        setTabOrder(previous, button);
        previous = button;
        m_againButtons.push_back(button);
    }
}

void StartPage::showChanges()
{
    // Nothing opens when no changes are kept; otherwise the table opens modally over the top-level
    // window.
    if (m_changes)
        TfrmChanges::showChanges(*m_changes, window());
}
