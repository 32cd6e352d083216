#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <memory>

#include "changes/DeliveredChanges.h"
#include "package/BuildPackage.h"
#include "platform/Clock.h"
#include "settings/SettingsTable.h"
#include "shell/PageHost.h"

class CWykonawca;
class FkDatabase;
class TfrmAboutBox;
class WindowFeedback;
class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QScrollArea;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QStatusBar;
class QSystemTrayIcon;
class StartPage;
class DeliveredChangesCheck;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// The main window: navigation tree, five pages, confirm bar, status bar,
// menu and notification area, and the wiring between the pages. Each page
// is a class of its own with a Designer form; every control carries its
// designer name as its object name, and the settings fields are the
// settings while the program runs. The window's widgets are private: what
// is outside finds a control by its object name. The pages ask what they
// need of the window through PageHost.
class TfrmKVR : public QMainWindow, public PageHost {
    Q_OBJECT

public:
    // startDirectory empty: the process's current directory. The window is
    // built invisible; show() makes it the normal, working window.
    explicit TfrmKVR(const Clock& clock = systemClock(), const QString& startDirectory = QString(),
                     QWidget* parent = nullptr);
    ~TfrmKVR() override;

    static const Clock& systemClock();

    // Settings file <-> fields.
    // Loading keeps what the user must be told and tells it when the window
    // is first shown. A failed save is told in a "Błąd" box and gives false.
    void loadSettings();
    bool saveSettings();
    // The settings fields (and the members loading fills) as a state.
    SettingsState currentSettings() const;
    // Fields := state. Members are not touched.
    void applySettings(const SettingsState& state);

    void setFtpFieldsEnabled(bool flag);

    // Checks the settings fields; closes the account lists with their comma.
    // On failure shows the page and field of the last failing rule and the
    // message, and returns false.
    bool validateSettings();

    // False, after a "Błąd!" message naming the key file, when one of the
    // stored passwords (setting names) did not unprotect and has not been
    // entered again: a run that needs it waits until the user does.
    bool storedPasswordsUsable(const QStringList& names);

    // START, the send flag, the SFTP fields and the archive directory as they
    // stand: what sending a package needs.
    PackageRequest sendingRequest() const override;

    // This month's delivery read again from START and the archive directory:
    // the "Start" page and the notification area's tooltip show it.
    void refreshDeliveryState();
    // The notification shown at start-up when the period due is not
    // delivered and its deadline is near or past; empty when none was due.
    QString startupReminder() const { return m_startupReminder; }
    // The "Start" page's button: the "Fin-księg" page with that period chosen.
    void openFeedForPeriod(int month);
    // What changed in the delivered months of the year, checked on a worker
    // thread when the settings, the FK data or the archive directory changed
    // since the last check; the "Start" page says what was found.
    void checkDeliveredChanges();
    DeliveredChangesCheck& deliveredChangesCheck() const { return *m_changesCheck; }

    // The About box that HelpAbout1 shows (created on first use when none is given).
    void setAboutBox(TfrmAboutBox* box);

    // Progress, status and messages of the feed (pgbFK, lblFK, pnlWyslijFK)
    // and of the account map (pgbGen).
    WindowFeedback& feedFeedback();
    WindowFeedback& mapFeedback();

    // The text of edtNumerJedn as its mask keeps it: always 7 characters,
    // a space for each position without a digit.
    static QString maskedText(const QLineEdit* edit);

    // The start-up directory (START) and the settings file in it.
    QString startDirectory() const override { return sKatalog; }
    QString settingsFilePath() const { return sPlikIni; }
    // The send flag as the settings stand (iWYSLIJFTP).
    bool sendingEnabled() const override { return bWyslijFTP; }
    // The prefix the package's statements carry ("EF").
    QString prefix() const { return sPrefiks; }
    // The focused-field highlighter.
    CWykonawca& highlighter() const { return *pWykonawca; }

    // Handlers. Those that react to fields and the tree do nothing while
    // the window is invisible.
    void treeKVRChange();
    void actZasobnikExecute();
    void actZakonczExecute();
    void tyiKVRDblClick();
    void actUstawienieChangeExecute();
    void chbFTPClick();
    void actZatwierdzExecute();
    void actKatalogExecute(QObject* sender);
    void actZasilFKExecute();
    void actFKGenKontExecute();
    void HelpAbout1Execute();

    // The window's size and place for an available screen area: its own
    // size where it fits with its frame, else the area's size, the pages
    // scrolling; a frame that sticks out is moved in. Called when the window
    // is shown and when its screen or the screen's free area changes.
    void fitTo(const QRect& available);

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void moveEvent(QMoveEvent* e) override;

private:
    // PageHost: what the pages ask of the window.
    QWidget* hostWidget() override { return this; }
    QString archiveDirectory() const override;
    bool checkSettingsForSending() override;
    bool sendWaitingPackage(const QString& packageId, Feedback& feedback) override;
    void deliveryChanged() override { refreshDeliveryState(); }
    // The "Start" page's "Wyślij zestaw".
    void sendFromStartPage(const QString& packageId);

    // Members.
    QString sKatalog;
    bool bWyslijFTP = false;
    QString sPlikIni;
    QString sNumerJedn;
    QString sWersja;
    int iKodFK = 0;
    int iKodPlace = 0;
    QString sTytul;
    CWykonawca* pWykonawca = nullptr;  // child of the window, lives as long as it
    QString sPrefiks;

    // Navigation and frame.
    QTreeWidget* treeKVR = nullptr;
    QScrollArea* sbxKVR = nullptr;
    QStackedWidget* pgKVR = nullptr;
    QWidget* tbsStart = nullptr;
    QWidget* tbsFK = nullptr;
    QWidget* tbsPlace = nullptr;
    QWidget* tbsArchiwum = nullptr;
    QWidget* tbsUstawienia = nullptr;
    QFrame* pnlZatwierdz = nullptr;
    QPushButton* btnZatwierdz = nullptr;
    QStatusBar* stbKVR = nullptr;
    QLabel* stbPanels[3] = {nullptr, nullptr, nullptr};
    QSystemTrayIcon* tyiKVR = nullptr;

    // Menus and commands.
    QMenu* mnuSystem = nullptr;
    QMenu* mnuHelp = nullptr;
    QAction* HelpAbout1 = nullptr;
    QAction* actZasobnik = nullptr;
    QAction* actZakoncz = nullptr;
    QAction* actZatwierdz = nullptr;
    QAction* actZasilFK = nullptr;
    QAction* actKatalog = nullptr;
    QAction* actFKGenKont = nullptr;

    // The controls of the pages built from forms, found by their object
    // names; the pages own them.
    // tbsFK, gbxFK
    QCheckBox* chbWindows = nullptr;
    QSpinBox* edtDzienFK = nullptr;
    QLineEdit* edtUzytkownikFK = nullptr;
    QLineEdit* edtHasloFK = nullptr;
    QLineEdit* edtFK = nullptr;
    QPushButton* btnFK = nullptr;
    QLineEdit* edtArchFK = nullptr;
    QPushButton* btnArchFK = nullptr;
    QComboBox* cmbKodFK = nullptr;
    QCheckBox* chbDodNumer = nullptr;
    QLineEdit* edtGenWyd = nullptr;
    QLineEdit* edtGenDoch = nullptr;
    QLineEdit* edtGenPlan = nullptr;
    QLineEdit* edtGenZan = nullptr;
    // tbsFK, gbxZasilSTK
    QPushButton* btnStanKont = nullptr;
    QComboBox* cmbOkresFK = nullptr;
    QDateEdit* dtpFK = nullptr;
    QCheckBox* chbPBD = nullptr;
    QCheckBox* chbSTK = nullptr;
    QProgressBar* pgbFK = nullptr;
    QPushButton* btnPrzerwij = nullptr;  // beside pgbFK: ends a running outside program
    QLabel* lblFK = nullptr;
    // tbsFK, pnlWyslijFK with gbxGenKont
    QFrame* pnlWyslijFK = nullptr;
    QLineEdit* edtGenOper = nullptr;
    QLineEdit* edtGenCzesc = nullptr;
    QPushButton* btnGenKont = nullptr;
    QProgressBar* pgbGen = nullptr;
    // tbsPlace, gbxPlace
    QLineEdit* edtPlace = nullptr;
    QPushButton* btnPlace = nullptr;
    QLineEdit* edtPlaceArch = nullptr;
    QPushButton* btnPlaceArch = nullptr;
    QComboBox* cmbKodPlace = nullptr;
    // tbsUstawienia, gbxUstawienia
    QCheckBox* chbFTP = nullptr;
    QLineEdit* edtUzytkownik = nullptr;
    QLineEdit* edtHaslo1 = nullptr;
    QLineEdit* edtHaslo2 = nullptr;
    QLineEdit* edtFTP = nullptr;
    QLineEdit* edtSciezkaFTP = nullptr;
    QLineEdit* edtPort = nullptr;
    QLineEdit* edtWersjaKVR = nullptr;
    QLineEdit* edtRok = nullptr;
    QComboBox* cmbWoj = nullptr;
    QLineEdit* edtNumerJedn = nullptr;

    void buildControls();
    void buildMenusAndActions();
    QWidget* buildStartPage();
    QWidget* buildFkPage();
    QWidget* buildPlacePage();
    QWidget* buildArchiwumPage();
    QWidget* buildUstawieniaPage();
    void connectChangeHandlers();
    void initWindow();
    void showPage(int index);
    // Makes the node of that page the selected one.
    void selectNodeOf(int page);
    bool handlersActive() const { return isVisible(); }
    void fitToScreen();
    // The window's size where the screen has room for it.
    QSize ownSize() const;
    // The window manager's frame as far as it is known (none before the
    // window is first up, none on platforms without frames).
    QMargins frameAround() const;
    QWidget* settingsControl(const QString& name) const;
    // A settings field refused a character: said in the status bar and a tip.
    void showRefusedCharacter(QLineEdit* field, const QString& character);

    const Clock& m_clock;
    StartPage* m_startPage = nullptr;
    QString m_startupReminder;
    QPointer<TfrmAboutBox> m_aboutBox;
    std::unique_ptr<WindowFeedback> m_feedFeedback;
    std::unique_ptr<WindowFeedback> m_mapFeedback;
    std::unique_ptr<WindowFeedback> m_startFeedback;  // the "Start" page's send
    // The year's delivered months (the "Start" page), and those before the
    // period of a feed (its summary) when the year's outcome cannot serve.
    // Children of the window: each waits for its worker when it goes.
    DeliveredChangesCheck* m_changesCheck = nullptr;
    DeliveredChangesCheck* m_feedChangesCheck = nullptr;
    // The changes before `period` for the summary of a feed, from the
    // year's check when it is of the same inputs; else empty.
    std::optional<ChangesOutcome> changesFromYearCheck(const SettingsState& settings, int period) const;
    // The Windows edition's FK database: opened by the first feed, kept
    // until the window goes.
    std::unique_ptr<FkDatabase> m_fkDatabase;
    // The stored passwords as loaded or last saved.
    QHash<QString, PasswordOrigin> m_passwordOrigins;
    // Told when the window is first shown.
    QStringList m_startupWarnings;
    // The frame the last fit allowed for; the screen's signals are watched.
    QMargins m_fitFrame;
    bool m_screenWatched = false;
    QMetaObject::Connection m_screenArea;
};
