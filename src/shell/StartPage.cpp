#include "shell/StartPage.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* valueLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

QLabel* captionLabel(QWidget* parent, const QString& text, QLabel* buddy)
{
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    return label;
}

}  // namespace

StartPage::StartPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pnlStart"));
    lblStartOkres = valueLabel(this, "lblStartOkres");
    lblStartTermin = valueLabel(this, "lblStartTermin");
    lblStartStan = valueLabel(this, "lblStartStan");
    lblStartDni = valueLabel(this, "lblStartDni");
    lblStartRok = valueLabel(this, "lblStartRok");
    lblStartRok->setStyleSheet(QStringLiteral("color: #a00000;"));
    lblStartRok->hide();
    lblStartUszkodzone = valueLabel(this, "lblStartUszkodzone");
    lblStartUszkodzone->setStyleSheet(QStringLiteral("color: #a00000;"));
    lblStartUszkodzone->hide();
    btnStartFK = new QPushButton(this);
    btnStartFK->setObjectName(QStringLiteral("btnStartFK"));

    QFont bold = lblStartStan->font();
    bold.setBold(true);
    lblStartStan->setFont(bold);
    lblStartStan->setMargin(3);

    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    grid->addWidget(captionLabel(this, QStringLiteral("Dane za okres:"), lblStartOkres), 0, 0);
    grid->addWidget(lblStartOkres, 0, 1);
    grid->addWidget(captionLabel(this, QStringLiteral("Termin wysyłki:"), lblStartTermin), 1, 0);
    grid->addWidget(lblStartTermin, 1, 1);
    grid->addWidget(captionLabel(this, QStringLiteral("Stan:"), lblStartStan), 2, 0);
    grid->addWidget(lblStartStan, 2, 1);
    grid->addWidget(captionLabel(this, QStringLiteral("Do terminu:"), lblStartDni), 3, 0);
    grid->addWidget(lblStartDni, 3, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addWidget(lblStartRok);
    layout->addWidget(lblStartUszkodzone);
    layout->addSpacing(4);
    layout->addWidget(btnStartFK, 0, Qt::AlignLeft);
    layout->addStretch(1);

    connect(btnStartFK, &QPushButton::clicked, this, [this] { Q_EMIT feedRequested(m_status.month); });
}

void StartPage::display(const DeliveryStatus& status, const QString& budgetYear)
{
    m_status = status;
    lblStartOkres->setText(QStringLiteral("%1 (okres %2)").arg(deliveryPeriodText(status)).arg(status.month));
    lblStartTermin->setText(status.deadline.toString(QStringLiteral("yyyy-MM-dd")));
    lblStartStan->setText(deliveryStateDetail(status));
    const QString days = deliveryDaysText(status);
    lblStartDni->setText(days.isEmpty() ? QStringLiteral("dane wysłane") : days);

    // Green once sent, amber while there is time, red when the deadline is
    // near or past.
    QColor colour(255, 226, 153);
    if (status.delivered())
        colour = QColor(190, 235, 190);
    else if (status.reminderDue())
        colour = QColor(250, 185, 175);
    lblStartStan->setAutoFillBackground(true);
    QPalette palette = lblStartStan->palette();
    palette.setColor(QPalette::Window, colour);
    palette.setColor(QPalette::WindowText, Qt::black);
    lblStartStan->setPalette(palette);

    btnStartFK->setText(QStringLiteral("Przygotuj dane za %1").arg(deliveryPeriodText(status)));

    const QStringList damaged = deliveryDamagedLines(status);
    lblStartUszkodzone->setText(damaged.join(QLatin1Char('\n')));
    lblStartUszkodzone->setVisible(!damaged.isEmpty());

    const QString warning = budgetYearWarning(status, budgetYear);
    lblStartRok->setText(warning);
    lblStartRok->setVisible(!warning.isEmpty());
}
