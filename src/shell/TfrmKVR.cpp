/*
 * The program's main window: a fixed-size frame with a five-node tree on the left, a stack of
 * pages in a scroll area, a confirm bar below them, a three-panel status bar and a tray icon.
 * buildControls creates the frame and takes each page's form controls into members through
 * pageControl. loadSettings then fills the controls from config_kvr.ini in the start directory,
 * and initWindow fills the tree and the status bar. Choosing a tree node runs showPage, which
 * switches the page, shows or hides the confirm bar and refreshes the Start page's delivery state.
 * currentSettings and applySettings copy values between the controls and a SettingsState through
 * the settings table, and the fitTo family keeps the window inside the screen's free area.
 */
#include "shell/TfrmKVR.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QValidator>
#include <QWindow>

#include "fk/windows/WindowsFkSource.h"
#include "package/SendPackage.h"
#include "settings/SettingsFile.h"
#include "shell/ArchiwumPage.h"
#include "shell/CWykonawca.h"
#include "shell/FkPage.h"
#include "shell/MessageBox.h"
#include "shell/PlacePage.h"
#include "shell/SettingsFields.h"
#include "shell/ShellIcon.h"
#include "shell/StartPage.h"
#include "shell/StartPageChanges.h"
#include "shell/TfrmAboutBox.h"
#include "shell/UstawieniaPage.h"
#include "shell/WindowFeedback.h"

namespace {

// The client area's size in pixels. ownSize adds the menu bar's height on top of kClientHeight,
// and the tree takes kTreeWidth of the width, leaving the rest to the pages.
constexpr int kClientWidth = 634;
constexpr int kClientHeight = 634;  // below the menu bar
constexpr int kTreeWidth = 120;

// Indexes into pgKVR. They hold only because buildControls adds the pages in this order and
// initWindow gives the tree nodes the same numbers as user data.
constexpr int kPageStart = 0;
constexpr int kPageFK = 1;
constexpr int kPagePlace = 2;
constexpr int kPageArchiwum = 3;
constexpr int kPageUstawienia = 4;

// Sets the object name and hands the widget back, so a widget can be created and named in one
// expression. settingsControl later finds controls by these names.
template <typename W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A control of a page built from its form, by its object name. The form and
// the window must agree on every name: a missing one ends the program at
// once, not at the first use.
template <typename W>
W* pageControl(QWidget* page, const char* name)
{
    // findChild searches all descendants recursively, so a control nested inside group boxes of
    // the form is still found.
    W* control = page->findChild<W*>(QString::fromLatin1(name));
    if (!control)
        qFatal("The page %s has no control %s", qPrintable(page->objectName()), name);
    return control;
}

}  // namespace

// One clock for the whole process, built on the first call. A function-local static lives until
// the program ends, so the returned reference never dangles.
const Clock& TfrmKVR::systemClock()
{
    static const SystemClock clock;
    return clock;
}

// The order of the steps matters. loadSettings reads and writes controls that buildControls must
// already have made. refreshDeliveryState reads edtDzienFK, edtArchFK and edtRok, so the settings
// must be loaded before it runs.
TfrmKVR::TfrmKVR(const Clock& clock, const QString& startDirectory, QWidget* parent)
    : QMainWindow(parent), m_clock(clock)
{
    setObjectName(QStringLiteral("frmKVR"));

    // 1. The controls; the window stays invisible until it is shown.
    buildControls();

    // 2. The members start empty (in-class initialisers).

    // 3. The helper object with the highlighter's state.
    pWykonawca = new CWykonawca(this);

    // 4., 5. The start-up directory and the settings file in it.
    sKatalog = startDirectory.isEmpty() ? QDir::currentPath() : QDir(startDirectory).absolutePath();
    // A relative start directory is first made absolute against the current directory. For
    // example, "data" run from C:\Tarvin gives C:\Tarvin\data\config_kvr.ini.
    sPlikIni = QDir(sKatalog).filePath(QStringLiteral("config_kvr.ini"));
    // A transfer script (it holds the password) left by a run that was killed.
    removeLeftoverScript(sKatalog);

    // 6. The settings.
    loadSettings();

    // 7. The highlighter, for the whole application.
    connect(qApp, &QApplication::focusChanged, pWykonawca, [this] { pWykonawca->highlightFocusedField(); });
    // A field that gets the focus (Tab, a check that shows it) is scrolled
    // into view, the whole field: the scroll area's own would show only the
    // text cursor of a line edit.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // Only fields inside the pages count. Focus moving to the tree or to the confirm bar never
        // scrolls the page.
        if (now && pgKVR->isAncestorOf(now)) {
            // mapTo gives the field's rectangle in pgKVR's coordinates, which are the scroll
            // area's content. The margins are half the field plus 8, so the area around the centre
            // covers the whole field with 8 pixels to spare. For example, a 200×24 field at
            // (30,500) keeps x 22–238 and y 492–532 in view.
            const QRect field(now->mapTo(pgKVR, QPoint(0, 0)), now->size());
            sbxKVR->ensureVisible(field.center().x(), field.center().y(), field.width() / 2 + 8,
                                  field.height() / 2 + 8);
        }
    });

    // 8. The title.
    sTytul = QStringLiteral("Tarvin - System przesyłania danych straży pożarnej. Version[1.0.1.15]");
    setWindowTitle(sTytul);

    // 9.
    initWindow();

    // 10.
    sPrefiks = QStringLiteral("EF");

    // 11. Open on the FK page with the confirm bar, its node the selected one.
    pgKVR->setCurrentWidget(tbsFK);
    // initWindow left the Start page current and the bar hidden. These lines set the FK page and
    // the bar directly, because treeKVRChange, which selectNodeOf triggers, returns at once while
    // handlersActive() is false.
    pnlZatwierdz->setVisible(true);
    selectNodeOf(kPageFK);

    // This month's delivery, and one reminder when its deadline is near.
    refreshDeliveryState();
    // The reminder line is always kept in m_startupReminder. The tray balloon is shown only when a
    // notification area exists.
    if (m_startPage->status().reminderDue()) {
        m_startupReminder = deliveryStatusLine(m_startPage->status());
        if (QSystemTrayIcon::isSystemTrayAvailable())
            tyiKVR->showMessage(QStringLiteral("Tarvin - termin wysyłki danych"), m_startupReminder,
                                QSystemTrayIcon::Warning);
    }

    // 12. The window becomes visible when its owner shows it.
}

TfrmKVR::~TfrmKVR()
{
    // Destroying the controls below moves the focus; the highlighter must not
    // be called back into a window that is half gone.
    disconnect(qApp, &QApplication::focusChanged, pWykonawca, nullptr);
    // Removes the second connection too, the scrolling lambda whose context object is this window.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

void TfrmKVR::buildControls()
{
    setFont(arial(13));
    setWindowIcon(tarvinIcon());
    // Together with setFixedSize below, the fixed-size hint keeps the user from resizing the
    // window.
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint);

    // The actions must exist before anything below. The confirm button copies actZatwierdz's
    // caption and tips, the tray menu adds actZakoncz, and buildFkPage wires its buttons to
    // actZasilFK and actFKGenKont.
    buildMenusAndActions();

    auto* central = named(new QWidget(this), "pnlKlient");
    // Vertically, the page row sits above the confirm bar. Both have zero margins, so the tree and
    // the scroll area reach the window's edges.
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    // Stretch 1 gives the page row all the height left over by the 32-pixel confirm bar.
    outer->addLayout(body, 1);

    treeKVR = named(new QTreeWidget(central), "treeKVR");
    treeKVR->setFixedWidth(kTreeWidth);
    treeKVR->setColumnCount(1);
    treeKVR->setHeaderHidden(true);
    treeKVR->setIndentation(19);
    treeKVR->setEditTriggers(QAbstractItemView::NoEditTriggers);
    treeKVR->setSelectionMode(QAbstractItemView::SingleSelection);
    treeKVR->setSelectionBehavior(QAbstractItemView::SelectRows);
    treeKVR->setAllColumnsShowFocus(true);
    treeKVR->setAutoExpandDelay(0);
    {
        // The selection stays as visible when the tree loses the focus.
        QPalette p = treeKVR->palette();
        // The inactive colours are copied from the active ones, so the selected node keeps the
        // same highlight after focus moves into a page.
        p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
        p.setColor(QPalette::Inactive, QPalette::HighlightedText,
                   p.color(QPalette::Active, QPalette::HighlightedText));
        treeKVR->setPalette(p);
    }
    body->addWidget(treeKVR);

    sbxKVR = named(new QScrollArea(central), "sbxKVR");
    sbxKVR->setFrameShape(QFrame::NoFrame);
    sbxKVR->setWidgetResizable(true);
    sbxKVR->setFocusPolicy(Qt::NoFocus);  // the fields are the stops; a field focused is scrolled to
    // pgKVR is created without a parent. setWidget takes it into the scroll area, which then owns
    // it.
    pgKVR = named(new QStackedWidget, "pgKVR");
    sbxKVR->setWidget(pgKVR);
    body->addWidget(sbxKVR, 1);

    // Each build function makes a page and binds its named controls to members.
    // connectChangeHandlers runs only after all five, because its lists use members from every
    // page.
    tbsStart = buildStartPage();
    tbsFK = buildFkPage();
    tbsPlace = buildPlacePage();
    tbsArchiwum = buildArchiwumPage();
    tbsUstawienia = buildUstawieniaPage();
    // Adding the pages in this order gives indexes 0 to 4, matching the kPage constants.
    for (QWidget* page : {tbsStart, tbsFK, tbsPlace, tbsArchiwum, tbsUstawienia})
        pgKVR->addWidget(page);
    // The scroll area scrolls as far as the page shown needs, not as far as
    // the largest page; a page chosen is shown from its top.
    auto sizeToPage = [this] {
        // Pages that are not shown get the Ignored policy, so their size hints do not count. For
        // example, if the settings page is 900 pixels tall and Start is 500, the Start page
        // scrolls only over its own 500.
        for (int i = 0; i < pgKVR->count(); ++i) {
            const auto policy = i == pgKVR->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored;
            pgKVR->widget(i)->setSizePolicy(policy, policy);
        }
        // Every page change also resets both scroll bars, so the new page opens at its top-left
        // corner.
        sbxKVR->horizontalScrollBar()->setValue(0);
        sbxKVR->verticalScrollBar()->setValue(0);
    };
    connect(pgKVR, &QStackedWidget::currentChanged, this, sizeToPage);
    // Called once by hand, because currentChanged does not fire for the page that is current from
    // the start.
    sizeToPage();
    // While the page scrolls, the wheel over a list or a number that has not
    // the focus scrolls the page: it must not change the period or a date
    // the user only moved the mouse over. Nor does the wheel give them the
    // focus, or it would take the focus first and then change the field.
    for (QWidget* field : pgKVR->findChildren<QWidget*>()) {
        // StrongFocus replaces the spin boxes' default WheelFocus. The event filter then passes
        // the wheel on to the page. Only fields that exist at this moment get the filter.
        if (qobject_cast<QComboBox*>(field) || qobject_cast<QAbstractSpinBox*>(field)) {
            field->setFocusPolicy(Qt::StrongFocus);
            field->installEventFilter(this);
        }
    }

    // The confirm bar has a fixed height of 32 pixels. Only showPage decides whether it is shown,
    // and it is shown for the FK, Płace and Ustawienia pages.
    pnlZatwierdz = named(new QFrame(central), "pnlZatwierdz");
    pnlZatwierdz->setFrameStyle(QFrame::NoFrame);
    pnlZatwierdz->setFixedHeight(32);
    {
        auto* row = new QHBoxLayout(pnlZatwierdz);
        row->setContentsMargins(4, 3, 6, 4);
        row->addStretch(1);
        // The button mirrors actZatwierdz and triggers it when clicked. Ctrl+S and the button
        // therefore both end in actZatwierdzExecute.
        btnZatwierdz = named(new QPushButton(actZatwierdz->text(), pnlZatwierdz), "btnZatwierdz");
        btnZatwierdz->setFixedSize(96, 25);
        btnZatwierdz->setStatusTip(actZatwierdz->statusTip());
        btnZatwierdz->setToolTip(actZatwierdz->toolTip());
        connect(btnZatwierdz, &QPushButton::clicked, actZatwierdz, &QAction::trigger);
        row->addWidget(btnZatwierdz);
    }
    outer->addWidget(pnlZatwierdz);
    setCentralWidget(central);

    // The status bar has three sunken panels. Panel 0, fixed at 150 pixels, receives hints and
    // refused-character messages. initWindow sizes panels 1 and 2 to their text.
    stbKVR = named(new QStatusBar(this), "stbKVR");
    stbKVR->setSizeGripEnabled(false);
    stbKVR->setFixedHeight(20);
    for (int i = 0; i < 3; ++i) {
        stbPanels[i] = new QLabel(stbKVR);
        stbPanels[i]->setObjectName(QStringLiteral("stbKVRPanel%1").arg(i));
        stbPanels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        stbPanels[i]->setContentsMargins(2, 0, 2, 0);
        stbKVR->addWidget(stbPanels[i]);
    }
    stbPanels[0]->setFixedWidth(150);
    setStatusBar(stbKVR);

    // The tray icon's menu restores the window or quits the program, and a double-click toggles
    // the window through tyiKVRDblClick.
    tyiKVR = new QSystemTrayIcon(tarvinIcon(), this);
    tyiKVR->setObjectName(QStringLiteral("tyiKVR"));
    tyiKVR->setToolTip(QStringLiteral("Tarvin system przesyłania danych do KVR"));
    {
        auto* menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("mnuZasobnik"));
        QAction* showAction = menu->addAction(QStringLiteral("&Pokaż okno"));
        connect(showAction, &QAction::triggered, this, [this] {
            showNormal();
            raise();
            activateWindow();
        });
        menu->addSeparator();
        menu->addAction(actZakoncz);
        tyiKVR->setContextMenu(menu);
    }
    connect(tyiKVR, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            tyiKVRDblClick();
    });
    // The icon is shown only where a notification area exists. actZasobnikExecute checks again
    // before hiding the window.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        tyiKVR->show();

    connectChangeHandlers();

    connect(treeKVR, &QTreeWidget::currentItemChanged, this, [this] { treeKVRChange(); });
    // A click on the node already selected shows its page too.
    connect(treeKVR, &QTreeWidget::itemClicked, this, [this] { treeKVRChange(); });

    // The window is fixed at 634 × (634 + the menu bar's height). fitTo may shrink it later when
    // the screen's free area is smaller.
    setFixedSize(ownSize());
    move(197, 111);

    // Each WindowFeedback ties a progress bar, a label and a panel to this window. The feed and
    // the account-structure generation share pnlWyslijFK, and the latter has no label.
    m_feedFeedback = std::make_unique<WindowFeedback>(this, pgbFK, lblFK, pnlWyslijFK);
    m_feedFeedback->setCancelButton(btnPrzerwij);
    m_mapFeedback = std::make_unique<WindowFeedback>(this, pgbGen, nullptr, pnlWyslijFK);
    // The start page's progress controls are looked up by name as well, so a start page without
    // them ends the program at start-up.
    m_startFeedback =
        std::make_unique<WindowFeedback>(this, pageControl<QProgressBar>(m_startPage, "pgbStart"),
                                         pageControl<QLabel>(m_startPage, "lblStartPostep"), m_startPage);
    m_startFeedback->setCancelButton(pageControl<QPushButton>(m_startPage, "btnStartPrzerwij"));
}

void TfrmKVR::buildMenusAndActions()
{
    // Each action is also added to the window itself. This makes its shortcut work even when the
    // action sits in no menu, as with actZatwierdz. WindowShortcut makes the key act anywhere in
    // this window.
    auto action = [this](const char* name, const QString& caption, const QKeySequence& shortcut,
                         const QString& hint) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        if (!shortcut.isEmpty()) {
            a->setShortcut(shortcut);
            a->setShortcutContext(Qt::WindowShortcut);
        }
        if (!hint.isEmpty()) {
            // "short|long": the tool tip and the status bar text.
            const qsizetype bar = hint.indexOf(QLatin1Char('|'));
            a->setToolTip(bar < 0 ? hint : hint.left(bar));
            a->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
        }
        addAction(a);
        return a;
    };

    HelpAbout1 = action("HelpAbout1", QStringLiteral("&O programie"), {},
                        QStringLiteral("About|Displays program information, version number, and copyright"));
    actZasobnik = action("actZasobnik", QStringLiteral("&Minimalizuj do zasobnika"),
                         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M), {});
    actZakoncz = action("actZakoncz", QStringLiteral("&Zakończ program"),
                        QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Z), {});
    actZatwierdz = action("actZatwierdz", QStringLiteral("&Zatwierdź"), QKeySequence(Qt::CTRL | Qt::Key_S),
                          QStringLiteral("Ctrl-S - zatwierdź"));
    actZasilFK = action("actZasilFK", QStringLiteral("KVR zasilenie &F-K"), {}, {});
    actKatalog = action("actKatalog", QStringLiteral("..."), {}, {});
    actFKGenKont = action("actFKGenKont", QStringLiteral("&Generowanie struktury kont"), {}, {});

    connect(HelpAbout1, &QAction::triggered, this, [this] { HelpAbout1Execute(); });
    connect(actZasobnik, &QAction::triggered, this, [this] { actZasobnikExecute(); });
    connect(actZakoncz, &QAction::triggered, this, [this] { actZakonczExecute(); });
    connect(actZatwierdz, &QAction::triggered, this, [this] { actZatwierdzExecute(); });
    connect(actZasilFK, &QAction::triggered, this, [this] { actZasilFKExecute(); });
    connect(actFKGenKont, &QAction::triggered, this, [this] { actFKGenKontExecute(); });

    // QMainWindow creates the menu bar on first access. Its height hint is part of ownSize.
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("mnuKVR"));
    mnuSystem = bar->addMenu(QStringLiteral("&System"));
    mnuSystem->setObjectName(QStringLiteral("mnuSystem"));
    mnuSystem->menuAction()->setStatusTip(QStringLiteral("File related commands"));
    mnuSystem->addAction(actZasobnik);
    mnuSystem->addAction(actZakoncz);
    mnuHelp = bar->addMenu(QStringLiteral("&Help"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    mnuHelp->menuAction()->setStatusTip(QStringLiteral("Help topics"));
    mnuHelp->addAction(HelpAbout1);
}

QWidget* TfrmKVR::buildStartPage()
{
    m_startPage = new StartPage;
    m_changesCheck = new DeliveredChangesCheck(this);
    m_feedChangesCheck = new DeliveredChangesCheck(this);
    // The Start page is redrawn when the year's check starts and when it finishes, so it can show
    // that a check is running and then its result.
    const auto showChanges = [this] {
        m_startPage->displayChanges(m_changesCheck->outcome(), m_changesCheck->running());
    };
    connect(m_changesCheck, &DeliveredChangesCheck::started, this, showChanges);
    connect(m_changesCheck, &DeliveredChangesCheck::finished, this, showChanges);
    // The Start page's requests are handled by the window: a feed request opens the FK page for
    // the given month, and a send request calls sendFromStartPage with the package id.
    connect(m_startPage, &StartPage::feedRequested, this, [this](int month) { openFeedForPeriod(month); });
    connect(m_startPage, &StartPage::sendRequested, this,
            [this](const QString& packageId) { sendFromStartPage(packageId); });
    return m_startPage;
}

QWidget* TfrmKVR::buildFkPage()
{
    auto* page = new FkPage;
    // Each lookup goes through pageControl, which ends the program at once if the form lacks the
    // name.
    chbWindows = pageControl<QCheckBox>(page, "chbWindows");
    edtDzienFK = pageControl<QSpinBox>(page, "edtDzienFK");
    edtUzytkownikFK = pageControl<QLineEdit>(page, "edtUzytkownikFK");
    edtHasloFK = pageControl<QLineEdit>(page, "edtHasloFK");
    edtFK = pageControl<QLineEdit>(page, "edtFK");
    btnFK = pageControl<QPushButton>(page, "btnFK");
    edtArchFK = pageControl<QLineEdit>(page, "edtArchFK");
    btnArchFK = pageControl<QPushButton>(page, "btnArchFK");
    cmbKodFK = pageControl<QComboBox>(page, "cmbKodFK");
    chbDodNumer = pageControl<QCheckBox>(page, "chbDodNumer");
    edtGenWyd = pageControl<QLineEdit>(page, "edtGenWyd");
    edtGenDoch = pageControl<QLineEdit>(page, "edtGenDoch");
    edtGenPlan = pageControl<QLineEdit>(page, "edtGenPlan");
    edtGenZan = pageControl<QLineEdit>(page, "edtGenZan");
    btnStanKont = pageControl<QPushButton>(page, "btnStanKont");
    cmbOkresFK = pageControl<QComboBox>(page, "cmbOkresFK");
    dtpFK = pageControl<QDateEdit>(page, "dtpFK");
    chbPBD = pageControl<QCheckBox>(page, "chbPBD");
    chbSTK = pageControl<QCheckBox>(page, "chbSTK");
    pgbFK = pageControl<QProgressBar>(page, "pgbFK");
    btnPrzerwij = pageControl<QPushButton>(page, "btnPrzerwij");
    lblFK = pageControl<QLabel>(page, "lblFK");
    pnlWyslijFK = pageControl<QFrame>(page, "pnlWyslijFK");
    edtGenOper = pageControl<QLineEdit>(page, "edtGenOper");
    edtGenCzesc = pageControl<QLineEdit>(page, "edtGenCzesc");
    btnGenKont = pageControl<QPushButton>(page, "btnGenKont");
    pgbGen = pageControl<QProgressBar>(page, "pgbGen");
    // The page's two command buttons run the window's actions.
    connect(btnStanKont, &QPushButton::clicked, actZasilFK, &QAction::trigger);
    connect(btnGenKont, &QPushButton::clicked, actFKGenKont, &QAction::trigger);
    return page;
}

QWidget* TfrmKVR::buildPlacePage()
{
    auto* page = new PlacePage;
    edtPlace = pageControl<QLineEdit>(page, "edtPlace");
    btnPlace = pageControl<QPushButton>(page, "btnPlace");
    edtPlaceArch = pageControl<QLineEdit>(page, "edtPlaceArch");
    btnPlaceArch = pageControl<QPushButton>(page, "btnPlaceArch");
    cmbKodPlace = pageControl<QComboBox>(page, "cmbKodPlace");
    return page;
}

QWidget* TfrmKVR::buildArchiwumPage()
{
    // The archive page gets the window itself, and no controls are taken from it into members
    // here.
    return new ArchiwumPage(*this);
}

QWidget* TfrmKVR::buildUstawieniaPage()
{
    auto* page = new UstawieniaPage;
    chbFTP = pageControl<QCheckBox>(page, "chbFTP");
    edtUzytkownik = pageControl<QLineEdit>(page, "edtUzytkownik");
    edtHaslo1 = pageControl<QLineEdit>(page, "edtHaslo1");
    edtHaslo2 = pageControl<QLineEdit>(page, "edtHaslo2");
    edtFTP = pageControl<QLineEdit>(page, "edtFTP");
    edtSciezkaFTP = pageControl<QLineEdit>(page, "edtSciezkaFTP");
    edtPort = pageControl<QLineEdit>(page, "edtPort");
    edtWersjaKVR = pageControl<QLineEdit>(page, "edtWersjaKVR");
    edtRok = pageControl<QLineEdit>(page, "edtRok");
    cmbWoj = pageControl<QComboBox>(page, "cmbWoj");
    edtNumerJedn = pageControl<QLineEdit>(page, "edtNumerJedn");
    return page;
}

void TfrmKVR::connectChangeHandlers()
{
    // Every listed field, the spin box, the three combos and the two check boxes run
    // actUstawienieChangeExecute when they change.
    auto changed = [this] { actUstawienieChangeExecute(); };
    for (QLineEdit* e :
         {edtFK,         edtArchFK, edtGenWyd,    edtGenDoch,    edtGenPlan,   edtGenZan,       edtGenOper,
          edtGenCzesc,   edtPlace,  edtPlaceArch, edtUzytkownik, edtHaslo1,    edtHaslo2,       edtFTP,
          edtSciezkaFTP, edtPort,   edtWersjaKVR, edtRok,        edtNumerJedn, edtUzytkownikFK, edtHasloFK})
        connect(e, &QLineEdit::textChanged, this, changed);
    // The search covers every line edit in the window, not only those in the list above. Any edit
    // with a SettingsTextValidator reports a refused key. dynamic_cast yields null for other
    // validators and for edits without one.
    for (QLineEdit* e : findChildren<QLineEdit*>()) {
        if (auto* validator = dynamic_cast<const SettingsTextValidator*>(e->validator())) {
            connect(e, &QLineEdit::inputRejected, this,
                    [this, e, validator] { showRefusedCharacter(e, validator->refused()); });
        }
    }
    connect(edtDzienFK, &QSpinBox::textChanged, this, changed);
    for (QComboBox* c : {cmbKodFK, cmbKodPlace, cmbWoj})
        connect(c, &QComboBox::currentIndexChanged, this, changed);
    // clicked is emitted only when the box is activated by the user or by click(). setChecked, as
    // used in initWindow and applySettings, does not emit it.
    for (QCheckBox* c : {chbDodNumer, chbWindows})
        connect(c, &QCheckBox::clicked, this, changed);
    connect(chbFTP, &QCheckBox::clicked, this, [this] { chbFTPClick(); });
    for (QPushButton* b : {btnFK, btnArchFK, btnPlace, btnPlaceArch})
        connect(b, &QPushButton::clicked, this, [this, b] { actKatalogExecute(b); });
}

void TfrmKVR::initWindow()
{
    // 1. The pages show no tabs: pgKVR has none.

    // 2. The tree's nodes; each carries the index of its page.
    treeKVR->clear();
    // The nodes are listed in page order. Each node's position is also the page index it stores.
    const QString nodes[] = {QStringLiteral("Start"), QStringLiteral("Fin-księg"), QStringLiteral("Płace"),
                             QStringLiteral("Archiwum"), QStringLiteral("Ustawienia")};
    for (int i = 0; i < 5; ++i) {
        auto* item = new QTreeWidgetItem(treeKVR, QStringList{nodes[i]});
        // UserRole holds the page index, which selectNodeOf and treeKVRChange read back.
        item->setData(0, Qt::UserRole, i);
    }

    // 3. Select the node of page 0.
    selectNodeOf(kPageStart);

    // 4.
    pgKVR->setCurrentIndex(kPageStart);

    // 5. Status bar.
    stbPanels[0]->setFixedWidth(150);
    // Panel 1 shows the start directory with native separators and panel 2 shows today's date.
    // Both are then sized to their text width plus 25 pixels.
    stbPanels[1]->setText(QDir::toNativeSeparators(sKatalog));
    stbPanels[2]->setText(m_clock.today().toString(QStringLiteral("yyyy-MM-dd")));
    for (int i = 1; i < 3; ++i) {
        const QFontMetrics metrics(stbPanels[i]->font());
        stbPanels[i]->setFixedWidth(metrics.horizontalAdvance(stbPanels[i]->text()) + 25);
    }

    // 6.
    pnlZatwierdz->setVisible(false);
    // The confirm button starts disabled. Only changes made after start-up can enable it.
    btnZatwierdz->setEnabled(false);

    // 7.
    dtpFK->setDate(m_clock.today());
    lblFK->setText(QString());

    // 8. The previous month; none in January.
    const int month = m_clock.today().month() - 1;
    // The month number minus one is used as the index into cmbOkresFK. March gives index 2.
    // January gives 0, so no period is chosen and the check boxes keep their state. An index past
    // the combo's items is skipped too.
    if (month > 0 && month < cmbOkresFK->count()) {
        cmbOkresFK->setCurrentIndex(month);
        chbPBD->setChecked(true);
        chbSTK->setChecked(true);
    }
}

void TfrmKVR::showPage(int index)
{
    // The delivery state is refreshed before the switch. refreshDeliveryState starts the changes
    // check only if Start is already current, so after switching the check is requested below.
    if (index == kPageStart && m_startPage)
        refreshDeliveryState();
    pgKVR->setCurrentIndex(index);
    // The confirm bar is shown only on the pages that hold settings: FK, Płace and Ustawienia.
    pnlZatwierdz->setVisible(index == kPageFK || index == kPagePlace || index == kPageUstawienia);
    if (index == kPageStart && m_startPage)
        checkDeliveredChanges();
}

void TfrmKVR::refreshDeliveryState()
{
    // The status is worked out from today's date, the delivery day in edtDzienFK, the start
    // directory and the FK archive path. It feeds both the Start page and the tray tool tip.
    const DeliveryStatus status =
        deliveryStatus(m_clock.today(), edtDzienFK->value(), sKatalog, edtArchFK->text());
    m_startPage->display(status, edtRok->text(), bWyslijFTP);
    tyiKVR->setToolTip(QStringLiteral("Tarvin system przesyłania danych do KVR\n") +
                       deliveryStatusLine(status));
    // A feed or a send changed the archive while the page is in view.
    if (isVisible() && pgKVR->currentWidget() == tbsStart)
        checkDeliveredChanges();
}

void TfrmKVR::checkDeliveredChanges()
{
    // The request is made and the Start page is redrawn at once with whatever outcome exists and
    // the running state. The started and finished signals redraw it again later.
    m_changesCheck->request(currentSettings(), sKatalog);
    m_startPage->displayChanges(m_changesCheck->outcome(), m_changesCheck->running());
}

std::optional<ChangesOutcome> TfrmKVR::changesFromYearCheck(const SettingsState& settings, int period) const
{
    // The year's check is reused only if its outcome exists, has a result and was made from the
    // same settings and directory, as compared by inputsKey. Otherwise the result is nullopt.
    const ChangesOutcome* year = m_changesCheck->outcome();
    if (!year || !year->result ||
        m_changesCheck->outcomeKey() != DeliveredChangesCheck::inputsKey(settings, sKatalog))
        return std::nullopt;
    // The plan compared is the newest one sent: one sent for this period or
    // a later one is not the one a feed of this period compares.
    for (const DeliveredPackage& p : year->result->delivered) {
        // A plan (PBD) sent for this period or a later one makes the year's comparison unfit. For
        // example, with packages for periods 2, 3 and 6, a PBD in period 6 gives nullopt for
        // period 5.
        if (p.period >= period && p.statements.contains(QStringLiteral("PBD")))
            return std::nullopt;
    }
    ChangesOutcome before;
    ChangesResult& result = before.result.emplace();
    result.year = year->result->year;
    result.notes = year->result->notes;
    // Only deliveries and changes before the period are kept. For period 5 with deliveries 2, 3
    // and 4, all three stay, along with the changes from periods below 5.
    for (const DeliveredPackage& p : year->result->delivered) {
        if (p.period < period)
            result.delivered.push_back(p);
    }
    for (const AccountChange& c : year->result->changes) {
        if (c.period < period)
            result.changes.push_back(c);
    }
    return before;
}

void TfrmKVR::openFeedForPeriod(int month)
{
    if (!handlersActive())
        return;
    // An out-of-range month keeps the current period. If neither statement box is checked, both
    // are checked, so the FK page opens with something to feed.
    if (month > 0 && month < cmbOkresFK->count())
        cmbOkresFK->setCurrentIndex(month);
    if (!chbPBD->isChecked() && !chbSTK->isChecked()) {
        chbPBD->setChecked(true);
        chbSTK->setChecked(true);
    }
    selectNodeOf(kPageFK);
}

void TfrmKVR::selectNodeOf(int page)
{
    // Every node whose index matches becomes current. setCurrentItem emits currentItemChanged only
    // when the item really changes, so re-selecting the current node shows no page.
    for (int i = 0; i < treeKVR->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = treeKVR->topLevelItem(i);
        if (item->data(0, Qt::UserRole).toInt() == page)
            treeKVR->setCurrentItem(item);
    }
}

void TfrmKVR::treeKVRChange()
{
    if (!handlersActive())
        return;
    QTreeWidgetItem* item = treeKVR->currentItem();
    if (!item)
        return;
    // The page index comes from the node's user data, not from the node's position in the tree.
    showPage(item->data(0, Qt::UserRole).toInt());
}

void TfrmKVR::setFtpFieldsEnabled(bool flag)
{
    // The flag is stored first, because currentSettings reads bWyslijFTP. The six FTP fields then
    // get a white base when sending is on and the tool-tip colour when it is off, and are enabled
    // or disabled to match.
    bWyslijFTP = flag;
    const QColor background = flag ? QColor(Qt::white) : palette().color(QPalette::ToolTipBase);
    const QList<QLineEdit*> fields{edtUzytkownik, edtHaslo1, edtHaslo2, edtFTP, edtSciezkaFTP, edtPort};
    for (QLineEdit* field : fields) {
        QPalette p = field->palette();
        p.setColor(QPalette::Base, background);  // every state, the disabled one included
        field->setPalette(p);
    }
    for (QLineEdit* field : fields)
        field->setEnabled(flag);
}

void TfrmKVR::actZasobnikExecute()
{
    // Without a notification area nothing could bring a hidden window back.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        // The icon is shown again if it is not visible, so the hidden window keeps a way back.
        if (!tyiKVR->isVisible())
            tyiKVR->show();
        hide();
    } else {
        showMinimized();
    }
}

void TfrmKVR::tyiKVRDblClick()
{
    // A double-click hides a window that is open and not minimised. In any other case the window
    // is restored, raised and activated.
    if (isVisible() && !isMinimized()) {
        hide();
    } else {
        showNormal();
        raise();
        activateWindow();
    }
}

void TfrmKVR::actZakonczExecute()
{
    // Quitting ends the application's event loop, whether or not the window is visible.
    QCoreApplication::quit();
}

void TfrmKVR::closeEvent(QCloseEvent* e)
{
    // Closing ends the program; settings not confirmed are not saved.
    e->accept();
    QCoreApplication::quit();
}

bool TfrmKVR::event(QEvent* e)
{
    // Hints go to the first panel; the other panels stay as they are.
    if (e->type() == QEvent::StatusTip) {
        // The event is consumed here. Passing it on to QMainWindow would show the tip as a
        // temporary status bar message over the panels.
        stbPanels[0]->setText(static_cast<QStatusTipEvent*>(e)->tip());
        return true;
    }
    return QMainWindow::event(e);
}

bool TfrmKVR::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::Wheel && watched->isWidgetType()) {
        // The page counts as scrolling when either scroll bar has any range. A page that fits
        // leaves the wheel to the field.
        const bool pageScrolls =
            sbxKVR->verticalScrollBar()->maximum() > 0 || sbxKVR->horizontalScrollBar()->maximum() > 0;
        if (pageScrolls && !static_cast<QWidget*>(watched)->hasFocus()) {
            // Returning true keeps the field from seeing the wheel. Since the event stays
            // unaccepted, Qt passes it on to the parents, among them the scroll area.
            e->ignore();  // on to the page
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

void TfrmKVR::setAboutBox(TfrmAboutBox* box)
{
    m_aboutBox = box;
}

WindowFeedback& TfrmKVR::feedFeedback()
{
    return *m_feedFeedback;
}

WindowFeedback& TfrmKVR::mapFeedback()
{
    return *m_mapFeedback;
}

QString TfrmKVR::maskedText(const QLineEdit* edit)
{
    // Without a mask the plain text is returned. With one, the shown text is used and each "_"
    // becomes a space, so "12-3__" gives "12-3  ".
    if (edit->inputMask().isEmpty())
        return edit->text();
    // The mask shows "_" for a position without a digit; the text has a space there.
    QString text = edit->displayText();
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    return text;
}

QWidget* TfrmKVR::settingsControl(const QString& name) const
{
    // The search goes by object name across all descendants, so names in the settings table must
    // match those set by named or by the page forms.
    return findChild<QWidget*>(name);
}

SettingsState TfrmKVR::currentSettings() const
{
    SettingsState state;
    // Each table entry is read according to its kind. A control that is missing or of another type
    // is skipped, and its name is then absent from the state. Both combo kinds store the index.
    for (const SettingDescriptor& d : settingsTable()) {
        QWidget* w = settingsControl(d.control);
        switch (d.kind) {
            case ControlKind::Edit:
            case ControlKind::Password:
                if (auto* e = qobject_cast<QLineEdit*>(w))
                    state.text.insert(d.name, e->text());
                break;
            case ControlKind::MaskEdit:
                if (auto* e = qobject_cast<QLineEdit*>(w))
                    state.text.insert(d.name, maskedText(e));
                break;
            case ControlKind::Spin:
                if (auto* s = qobject_cast<QSpinBox*>(w))
                    state.text.insert(d.name, s->cleanText());
                break;
            case ControlKind::ComboText:
            case ControlKind::ComboIndex:
                if (auto* c = qobject_cast<QComboBox*>(w))
                    state.index.insert(d.name, c->currentIndex());
                break;
            case ControlKind::Check:
                if (auto* c = qobject_cast<QCheckBox*>(w))
                    state.checked.insert(d.name, c->isChecked());
                break;
        }
    }
    // These values are kept outside the table: the password repeat, where the passwords came from
    // and the window's own fields.
    state.passwordRepeat = edtHaslo2->text();
    state.passwords = m_passwordOrigins;
    state.bWyslijFTP = bWyslijFTP;
    state.sNumerJedn = sNumerJedn;
    state.sWersja = sWersja;
    state.iKodFK = iKodFK;
    state.iKodPlace = iKodPlace;
    return state;
}

void TfrmKVR::applySettings(const SettingsState& state)
{
    // Only names present in the state are applied, so an entry the state lacks leaves its control
    // as it is.
    for (const SettingDescriptor& d : settingsTable()) {
        QWidget* w = settingsControl(d.control);
        switch (d.kind) {
            case ControlKind::Edit:
            case ControlKind::Password:
            case ControlKind::MaskEdit:
                if (auto* e = qobject_cast<QLineEdit*>(w); e && state.text.contains(d.name))
                    e->setText(state.text.value(d.name));
                break;
            case ControlKind::Spin:
                if (auto* s = qobject_cast<QSpinBox*>(w); s && state.text.contains(d.name)) {
                    bool ok = false;
                    // The text is trimmed and parsed, so " 15" sets 15, while text that is not a
                    // number leaves the spin box unchanged.
                    const int value = state.text.value(d.name).trimmed().toInt(&ok);
                    if (ok)
                        s->setValue(value);
                }
                break;
            case ControlKind::ComboText:
            case ControlKind::ComboIndex:
                if (auto* c = qobject_cast<QComboBox*>(w); c && state.index.contains(d.name)) {
                    const int i = state.index.value(d.name);
                    // An index outside the combo's items clears the selection. For example, 7 in a
                    // combo with five items sets -1.
                    c->setCurrentIndex(i >= 0 && i < c->count() ? i : -1);
                }
                break;
            case ControlKind::Check:
                if (auto* c = qobject_cast<QCheckBox*>(w); c && state.checked.contains(d.name))
                    c->setChecked(state.checked.value(d.name));
                break;
        }
    }
    edtHaslo2->setText(state.passwordRepeat);
}

void TfrmKVR::showRefusedCharacter(QLineEdit* field, const QString& character)
{
    // An empty character means there is nothing to report. Otherwise the message goes to panel 0,
    // to its tool tip and to a tool tip just under the field's lower-left corner.
    if (character.isEmpty())
        return;
    const QString text = unstorableCharacterMessage(character);
    stbPanels[0]->setText(text);
    stbPanels[0]->setToolTip(text);
    QToolTip::showText(field->mapToGlobal(QPoint(0, field->height())), text, field);
}

void TfrmKVR::fitTo(const QRect& available)
{
    // The frame margins used are remembered, so moveEvent can tell when the window manager reports
    // different ones.
    m_fitFrame = frameAround();
    // The client size is capped at the free area minus the frame. An 800×600 area with margins 8,
    // 31, 8, 8 leaves 784×561, so a window of 634×655 becomes 634×561.
    const QSize size = ownSize().boundedTo(available.size().shrunkBy(m_fitFrame));
    if (size != this->size() || minimumSize() != maximumSize())
        setFixedSize(size);
    // Where the frame sticks out of the area, it is moved in; a window that
    // is inside stays where it is.
    const QSize outer = size.grownBy(m_fitFrame);
    const QPoint at = pos();
    // The position is clamped so the framed window stays inside the area. With the area's x
    // running 0–1365 and a frame 650 wide, x 900 moves to 716 and x -20 moves to 0.
    const QPoint in(qMax(available.left(), qMin(at.x(), available.right() + 1 - outer.width())),
                    qMax(available.top(), qMin(at.y(), available.bottom() + 1 - outer.height())));
    if (in != at)
        move(in);
}

QSize TfrmKVR::ownSize() const
{
    return QSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
}

QMargins TfrmKVR::frameAround() const
{
    const QWindow* handle = windowHandle();
    // The margins are zero until the native window exists, which is the case before the first
    // show.
    return handle ? handle->frameMargins() : QMargins();
}

void TfrmKVR::fitToScreen()
{
    // With no screen there is nothing to fit to, and the window keeps its size.
    if (const QScreen* s = screen())
        fitTo(s->availableGeometry());
}

void TfrmKVR::moveEvent(QMoveEvent* e)
{
    QMainWindow::moveEvent(e);
    // The window manager tells its frame once the window is up.
    if (isVisible() && frameAround() != m_fitFrame)
        fitToScreen();
}

void TfrmKVR::showEvent(QShowEvent* e)
{
    // The screen is watched once per window. Each screen change moves the free-area connection to
    // the new screen, and the earlier connection is dropped first.
    if (!m_screenWatched && windowHandle()) {
        // Another screen, or a panel that takes room: the window fits again.
        m_screenWatched = true;
        auto watch = [this](QScreen* s) {
            disconnect(m_screenArea);
            if (s)
                m_screenArea =
                    connect(s, &QScreen::availableGeometryChanged, this, [this] { fitToScreen(); });
        };
        connect(windowHandle(), &QWindow::screenChanged, this, [this, watch](QScreen* s) {
            watch(s);
            fitToScreen();
        });
        watch(screen());
    }
    // The window is fitted before the base show handling, so it appears already sized to the
    // screen.
    fitToScreen();
    QMainWindow::showEvent(e);
    // What loading found wrong is told once, over the window that is up.
    if (!m_startupWarnings.isEmpty()) {
        // The warnings are joined and cleared first, so they are told once. The zero-delay timer
        // opens the box only after the show event has finished.
        const QString text = m_startupWarnings.join(QStringLiteral("\n\n"));
        m_startupWarnings.clear();
        QTimer::singleShot(0, this, [this, text] {
            MessageBox::show(this, text, QStringLiteral("Ostrzeżenie"), MessageIcon::Warning);
        });
    }
}

void TfrmKVR::loadSettings()
{
    // The state starts from the controls' current values. Whatever loadSettingsFile leaves
    // untouched is written back unchanged by applySettings.
    SettingsState state = currentSettings();
    QStringList warnings;
    const bool loaded = loadSettingsFile(sPlikIni, state, &warnings);
    // Warnings are kept even when loading fails. In that case nothing is applied and the controls
    // keep their defaults.
    m_startupWarnings = warnings;
    if (!loaded)
        return;
    if (const QString passwords = unusablePasswordsMessage(state); !passwords.isEmpty())
        m_startupWarnings << passwords;
    m_passwordOrigins = state.passwords;
    applySettings(state);
    bWyslijFTP = state.bWyslijFTP;
    sNumerJedn = state.sNumerJedn;
    sWersja = state.sWersja;
    iKodFK = state.iKodFK;
    iKodPlace = state.iKodPlace;
    // The FTP fields' look follows the flag only when the file carried it. Otherwise they stay as
    // they were built.
    if (state.sendFlagLoaded)
        setFtpFieldsEnabled(bWyslijFTP);
}

bool TfrmKVR::saveSettings()
{
    SettingsState state = currentSettings();
    QString error;
    // On failure the error is shown and false is returned, leaving the password origins and the
    // FTP fields unchanged.
    if (!saveSettingsFile(sPlikIni, state, error)) {
        MessageBox::show(this, error, QStringLiteral("Błąd"), MessageIcon::Error);
        return false;
    }
    m_passwordOrigins = state.passwords;
    setFtpFieldsEnabled(bWyslijFTP);
    return true;
}
