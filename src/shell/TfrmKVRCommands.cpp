// The window's commands and the handlers of its settings fields.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>

#include "accountmap/AccountMap.h"
#include "fk/windows/WindowsFkSource.h"
#include "package/BuildPackage.h"
#include "package/ResendPackage.h"
#include "platform/StartLock.h"
#include "settings/Requests.h"
#include "settings/SettingsFile.h"
#include "settings/Validation.h"
#include "shell/ArchiwumPage.h"
#include "shell/DirectoryChooser.h"
#include "shell/MessageBox.h"
#include "shell/StartPageChanges.h"
#include "shell/TfrmAboutBox.h"
#include "shell/TfrmKVR.h"
#include "shell/TfrmMapViewer.h"
#include "shell/WindowFeedback.h"

namespace {

const QString kValidationTitle = QStringLiteral(" Wystąpiły błędy.");
const QString kFeedErrorTitle = QStringLiteral("Błąd!");

}  // namespace

void TfrmKVR::actUstawienieChangeExecute()
{
    if (!handlersActive())
        return;
    btnZatwierdz->setEnabled(true);
}

void TfrmKVR::chbFTPClick()
{
    if (!handlersActive())
        return;
    if (pnlZatwierdz->isVisible()) {
        btnZatwierdz->setEnabled(true);
        setFtpFieldsEnabled(chbFTP->isChecked());
    }
}

void TfrmKVR::HelpAbout1Execute()
{
    if (!m_aboutBox)
        m_aboutBox = new TfrmAboutBox(this);
    m_aboutBox->exec();
}

bool TfrmKVR::validateSettings()
{
    const ValidationResult result = checkSettings(currentSettings(), sKatalog);

    // The account lists get their closing comma whatever else failed; the
    // change is an edit like any other.
    for (auto it = result.closedLists.cbegin(); it != result.closedLists.cend(); ++it) {
        const SettingDescriptor* list = findSetting(it.key());
        if (auto* edit = list ? findChild<QLineEdit*>(list->control) : nullptr)
            edit->setText(it.value());
    }

    if (result.ok())
        return true;

    // The first field at fault is shown, as the list begins with it; the
    // tree and the confirm bar stay as they are.
    const ValidationFailure& first = result.failures.front();
    if (auto* page = pgKVR->findChild<QWidget*>(first.page); page && pgKVR->indexOf(page) >= 0)
        pgKVR->setCurrentWidget(page);
    // A field switched off (the SFTP fields without sending) cannot take the
    // focus; the message is shown all the same.
    if (auto* field = findChild<QWidget*>(first.field); field && field->isEnabled())
        field->setFocus(Qt::OtherFocusReason);
    MessageBox::show(this, result.message(), kValidationTitle, MessageIcon::Error);
    return false;
}

// Confirming the settings.
void TfrmKVR::actZatwierdzExecute()
{
    // Nothing to confirm on the pages without the confirm bar, or without an edit.
    if (!pnlZatwierdz->isVisible() || !btnZatwierdz->isEnabled())
        return;
    if (!validateSettings())
        return;
    if (!saveSettings())
        return;  // told; the edits stay pending
    btnZatwierdz->setEnabled(false);
}

// The directory chooser of the four "..." buttons.
void TfrmKVR::actKatalogExecute(QObject* sender)
{
    if (!handlersActive())
        return;
    QLineEdit* field = nullptr;
    if (sender == btnFK)
        field = edtFK;
    else if (sender == btnArchFK)
        field = edtArchFK;
    else if (sender == btnPlace)
        field = edtPlace;
    else if (sender == btnPlaceArch)
        field = edtPlaceArch;
    if (!field)
        return;

    const QString start = field->text().isEmpty() ? sKatalog : field->text();
    const QString chosen = DirectoryChooser::choose(this, start);
    if (chosen.isEmpty())
        return;
    // A path the settings file cannot hold would come back as another one.
    const QString path = QDir::toNativeSeparators(chosen);
    if (const QString bad = unstorableCharacter(path); !bad.isEmpty()) {
        MessageBox::show(
            this,
            QStringLiteral("Katalogu „%1” nie można zapisać w ustawieniach: %2 Wybierz inny katalog.")
                .arg(path, unstorableCharacterMessage(bad)),
            QStringLiteral("Błąd!"), MessageIcon::Error);
        return;
    }
    field->setText(path);  // an edit: enables the confirm button
}

// The feed of one period.
void TfrmKVR::actZasilFKExecute()
{
    if (!handlersActive())
        return;
    // One run at a time in START: nothing is saved or made while another works there.
    const StartLock lock(sKatalog);
    if (!lock.acquired()) {
        MessageBox::show(this, lock.refusal(), QStringLiteral("Błąd KVR."), MessageIcon::Error);
        return;
    }

    const bool ok = validateSettings();
    saveSettings();  // whatever the check said
    if (!ok)
        return;

    const int period = cmbOkresFK->currentIndex();
    if (period <= 0) {
        cmbOkresFK->setFocus(Qt::OtherFocusReason);
        MessageBox::show(this, QStringLiteral("Wybierz okres za jaki wygenerować dane."), kFeedErrorTitle,
                         MessageIcon::Error);
        return;
    }
    if (!chbPBD->isChecked() && !chbSTK->isChecked()) {
        chbSTK->setFocus(Qt::OtherFocusReason);
        MessageBox::show(this, QStringLiteral("Wybierz jedną z opcji plan budżetu lub stan kont "),
                         kFeedErrorTitle, MessageIcon::Error);
        return;
    }

    // A stored password that does not unprotect is never used.
    if (!storedPasswordsUsable(passwordsNeededByFeed(currentSettings())))
        return;

    PackageRequest request = feedRequestFrom(currentSettings(), sKatalog);
    request.period = period;
    request.dispatchDate = dtpFK->date();
    request.withPlan = chbPBD->isChecked();
    request.withBalances = chbSTK->isChecked();

    if (!m_fkDatabase)
        m_fkDatabase = std::make_unique<FkDatabase>();
    // What changed in the months delivered before this one, for the
    // summary: the year's check when it is of these very inputs, else a
    // check of its own that runs beside the feed.
    const SettingsState settings = currentSettings();
    std::optional<ChangesOutcome> changes = changesFromYearCheck(settings, period);
    if (!changes)
        m_feedChangesCheck->request(settings, sKatalog, period);

    FeedSummary summary;
    feedFeedback().setSummary(&summary);
    feedFeedback().setChanges([this, changes]() -> ChangesOutcome {
        if (changes)
            return *changes;
        if (m_feedChangesCheck->running()) {
            // Not for long: the check runs since the feed began. The window
            // paints meanwhile and takes no input.
            const QString status = lblFK->text();
            feedFeedback().setStatus(
                QStringLiteral("Sprawdzanie, czy dane wysłanych miesięcy się zmieniły…"));
            QApplication::setOverrideCursor(Qt::BusyCursor);
            m_feedChangesCheck->waitForIdle();
            QApplication::restoreOverrideCursor();
            feedFeedback().setStatus(status);
        }
        if (const ChangesOutcome* outcome = m_feedChangesCheck->outcome())
            return *outcome;
        return ChangesOutcome{std::nullopt, QStringLiteral("sprawdzanie nie zakończyło się.")};
    });
    const auto forget = qScopeGuard([this] {
        feedFeedback().setSummary(nullptr);
        feedFeedback().setChanges({});
    });
    buildPackage(request, feedFeedback(), m_clock, m_fkDatabase.get(), &summary);
    if (auto* archiwum = qobject_cast<ArchiwumPage*>(tbsArchiwum)) {
        archiwum->rememberFeedSummary(summary);
        archiwum->refresh();
    }
    refreshDeliveryState();
}

bool TfrmKVR::storedPasswordsUsable(const QStringList& names)
{
    const QString unusable = names.isEmpty() ? QString() : unusablePasswordsMessage(currentSettings(), names);
    if (unusable.isEmpty())
        return true;
    MessageBox::show(this, unusable, kFeedErrorTitle, MessageIcon::Error);
    return false;
}

// What sending needs, from the fields as they stand: START, the send flag,
// the SFTP fields and the archive directory.
PackageRequest TfrmKVR::sendingRequest() const
{
    return sendingRequestFrom(currentSettings(), sKatalog);
}

QString TfrmKVR::archiveDirectory() const
{
    return edtArchFK->text();
}

// A waiting package is sent with the SFTP password: the settings' rules
// first, then whether the stored password could be read.
bool TfrmKVR::checkSettingsForSending()
{
    return validateSettings() && storedPasswordsUsable({QStringLiteral("HASLO")});
}

// A package that waits in START, sent as the pages send one: "Wyślij
// ponownie" on the "Archiwum" page and "Wyślij zestaw" on the "Start" page.
bool TfrmKVR::sendWaitingPackage(const QString& packageId, Feedback& feedback)
{
    // The identifier is the caller's: a page that reads its list again
    // meanwhile must not take it away.
    const QString id = packageId;
    const StartLock lock(sKatalog);
    if (!lock.acquired()) {
        MessageBox::show(this, lock.refusal(), QStringLiteral("Błąd KVR."), MessageIcon::Error);
        return false;
    }
    if (!checkSettingsForSending())
        return false;
    return resendPackage(sendingRequest(), id, feedback);
}

void TfrmKVR::sendFromStartPage(const QString& packageId)
{
    if (!handlersActive() || !bWyslijFTP)
        return;
    sendWaitingPackage(packageId, *m_startFeedback);
    if (auto* archiwum = qobject_cast<ArchiwumPage*>(tbsArchiwum))
        archiwum->refresh();
    refreshDeliveryState();
}

// The account map.
void TfrmKVR::actFKGenKontExecute()
{
    if (!handlersActive())
        return;
    if (edtGenOper->text().isEmpty())
        return;
    const StartLock lock(sKatalog);
    if (!lock.acquired()) {
        MessageBox::show(this, lock.refusal(), QStringLiteral("Błąd"), MessageIcon::Error);
        return;
    }

    const bool ok = validateSettings();
    saveSettings();  // whatever the check said
    if (!ok)
        return;

    // The lists as they are now, closing commas included.
    const AccountMapRequest request = accountMapRequestFrom(currentSettings(), sKatalog);
    if (iFKGenKont(request, mapFeedback()) > 0)
        TfrmMapViewer::showMapFile(QDir(sKatalog).filePath(QStringLiteral("MapKont.csv")), this);
}
