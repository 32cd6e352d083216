// The window on screens of every size, under the offscreen platform: where
// its own size does not fit the free area of the screen (a scale factor of
// 1.5 or 2, a small laptop screen) it takes that area and the pages scroll,
// so that every button of every page can be scrolled into view and clicked
// and Tab reaches every field of a page with the field in view.
#include <QtTest/qtestspontaneevent.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QWindow>

#include "GuiTestSupport.h"
#include "PackageFixture.h"
#include "TestSupport.h"
#include "WindowControls.h"
#include "platform/Clock.h"
#include "shell/TfrmKVR.h"

namespace {

// AddGlobalTestEnvironment gives googletest ownership of the environment and runs its SetUp before
// any test; the constant exists only so the call runs during static initialisation.
const auto* const kConfigHome = ::testing::AddGlobalTestEnvironment(new IsolatedConfigHome);

// Indexed by page number. showPage looks up the tree item with exactly this text and then checks
// that the stack shows that index, so the order must match the stack's pages, and the stack must
// have no more pages than this list.
const QStringList kNodes{QStringLiteral("Start"), QStringLiteral("Fin-księg"), QStringLiteral("Płace"),
                         QStringLiteral("Archiwum"), QStringLiteral("Ustawienia")};

// A screen of `pixels` at a scale factor, a panel of `panel` pixels along its
// top: the free area the window is given, in the window's own units.
struct ScreenCase {
    const char* name;
    QSize pixels;
    double scale;
    int panel;

    QRect area() const
    {
        // The panel offset is rounded and the sizes are truncated. For example, 1366x768 at 1.5
        // with a panel of 48 gives y = 48/1.5 = 32, width int(910.67) = 910 and height
        // (768-48)/1.5 = 480.
        return QRect(0, qRound(panel / scale), int(pixels.width() / scale),
                     int((pixels.height() - panel) / scale));
    }
};

// googletest finds this by argument-dependent lookup and prints the case's name, instead of its
// bytes, in failure messages.
void PrintTo(const ScreenCase& screen, std::ostream* os)
{
    *os << screen.name;
}

// Tests are named by index into this array (Screen0 to Screen6), and two fixed tests take
// kScreens[4], so reordering changes what those names and tests cover.
const ScreenCase kScreens[] = {
    {"desktop 1280x1024 at 1", {1280, 1024}, 1.0, 0},
    {"laptop 1366x768 at 1 with a panel", {1366, 768}, 1.0, 32},
    {"1920x1080 at 1.5", {1920, 1080}, 1.5, 0},
    {"laptop 1366x768 at 1.5 with a panel", {1366, 768}, 1.5, 48},
    {"1280x900 at 2", {1280, 900}, 2.0, 0},
    {"1920x1080 at 2 with a panel", {1920, 1080}, 2.0, 64},
    {"1024x768 at 2, narrower than the window", {1024, 768}, 2.0, 0},
};

// The widget inside the scroll area's view: whole where it fits in it,
// else in part.
bool inView(const QScrollArea* area, const QWidget* widget)
{
    // The widget's rectangle in viewport coordinates, so the widget must be a descendant of the
    // viewport.
    const QRect r(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
    const QRect view = area->viewport()->rect();
    // A widget taller or wider than the view, say 300 high in a 240-high view, counts as in view
    // if any part of it shows.
    if (r.width() <= view.width() && r.height() <= view.height())
        return view.contains(r);
    return view.intersects(r);
}

// Counts the presses and releases that reach a widget and keeps them from
// it: the click lands, the command does not run.
class ClickCatcher : public QObject {
public:
    explicit ClickCatcher(QWidget* widget) : m_widget(widget) { widget->installEventFilter(this); }
    // The catcher lives for one loop pass, so its filter is removed before the next button's
    // catcher is made; the widget must outlive it.
    ~ClickCatcher() override { m_widget->removeEventFilter(this); }
    int presses = 0;
    int releases = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        // The incremented count is at least 1, so it converts to true and the event is consumed
        // before the widget sees it.
        if (e->type() == QEvent::MouseButtonPress)
            return ++presses;
        if (e->type() == QEvent::MouseButtonRelease)
            return ++releases;
        return false;
    }

private:
    QWidget* m_widget;
};

// Follows the chain of focus proxies to its end, because focus lands on the last proxy and that is
// what QApplication::focusWidget reports.
QWidget* focusTarget(QWidget* widget)
{
    while (widget->focusProxy())
        widget = widget->focusProxy();
    return widget;
}

class WindowFitBase : public ::testing::Test {
protected:
    // Builds the shared folder for every test in this file: settings saved by a first window, then
    // one package, all before any test window is made on `start`.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        start = dir.filePath(QStringLiteral("start"));
        ASSERT_TRUE(QDir().mkpath(start));
        // Sending on, so that the SFTP fields take part; a package waits.
        TfrmKVR first(clock, start);
        fillCheckedSettings(first, dir);
        control<QCheckBox>(first, "chbFTP")->setChecked(true);
        // The fields are enabled directly as well as the box being checked, so they are enabled
        // when counted as Tab stops and clicked.
        first.setFtpFieldsEnabled(true);
        control<QLineEdit>(first, "edtFTP")->setText(QStringLiteral("kvr.example.pl"));
        ASSERT_TRUE(first.saveSettings());
        ASSERT_TRUE(makePackageFiles(start, QStringLiteral("1234567F10EF20100816090507000000"),
                                     {{QStringLiteral("EFSTK2010-07-01.csv"), statementText("STK", 2)}}));
    }

    // The window shown, then fitted to the case's screen.
    std::unique_ptr<TfrmKVR> openOn(const ScreenCase& screen, QSize* ownSize)
    {
        // The size is taken before the window is shown and fitted, so `ownSize` is the unfitted
        // size that the tests compare against.
        auto w = std::make_unique<TfrmKVR>(clock, start);
        *ownSize = w->size();
        // EXPECT, not ASSERT, because googletest's fatal assertions can only be used in functions
        // that return void.
        EXPECT_TRUE(showActive(*w));
        // Fitting comes after showing, so the native window and its frame exist; processEvents
        // lets the resize and layouts settle.
        w->fitTo(screen.area());
        QCoreApplication::processEvents();
        return w;
    }

    void showPage(TfrmKVR& w, int page)
    {
        auto* tree = control<QTreeWidget>(w, "treeKVR");
        tree->setCurrentItem(tree->findItems(kNodes[page], Qt::MatchExactly).first());
        QCoreApplication::processEvents();
        // A fatal failure here returns only from showPage; callers go on unless they check for it.
        ASSERT_EQ(control<QStackedWidget>(w, "pgKVR")->currentIndex(), page);
    }

    QTemporaryDir dir;
    QString start;
    // Each window in these tests reads this fixed moment, so dates derived from the clock are the
    // same on every run.
    FixedClock clock{QDateTime(QDate(2010, 8, 16), QTime(9, 5, 7))};
};

class WindowFitTest : public WindowFitBase, public ::testing::WithParamInterface<ScreenCase> {};

// Uses the system clock and its own folder, not the fixture, and pins the offscreen screen to
// 1280x1024 with no panel, matching kScreens[0].
TEST(WindowFitScreen, TheTestsScreenIsADesktopsAndTheWindowKeepsItsSizeAndPlaceOnIt)
{
    QTemporaryDir dir;
    TfrmKVR w(TfrmKVR::systemClock(), dir.path());
    const QSize own = w.size();
    const QPoint place = w.pos();
    ASSERT_TRUE(showActive(w));
    EXPECT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1280, 1024));
    EXPECT_EQ(own.width(), 634);
    EXPECT_EQ(w.size(), own);
    EXPECT_EQ(w.pos(), place);
    EXPECT_EQ(w.minimumSize(), w.maximumSize()) << "the window keeps a fixed size";
}

TEST_P(WindowFitTest, TheWindowFitsTheScreenAndEveryButtonCanBeScrolledToAndClicked)
{
    const ScreenCase& screen = GetParam();
    SCOPED_TRACE(screen.name);
    const QRect area = screen.area();
    QSize own;
    const auto w = openOn(screen, &own);

    // Its own size where that fits with its frame, else the free area's
    // less the frame; always inside the area.
    const QMargins frame = w->windowHandle()->frameMargins();
    // Each dimension is bounded separately. For example, at 1024x768 and 2 the area is 512x384, so
    // the width of 634 becomes 512 less the left and right frame.
    EXPECT_EQ(w->size(), own.boundedTo(area.size().shrunkBy(frame)));
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    EXPECT_TRUE(area.contains(w->frameGeometry())) << qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                     .arg(w->frameGeometry().x())
                                                                     .arg(w->frameGeometry().y())
                                                                     .arg(w->width())
                                                                     .arg(w->height()));
    // The opening position is checked only where the framed window at its own size would lie
    // inside the area there.
    if (area.contains(QRect(QPoint(197, 111), own.grownBy(frame)))) {
        EXPECT_EQ(w->pos(), QPoint(197, 111)) << "a window that fits stays where it opens";
    }

    // A long message in the feed's status line, as while a package is made,
    // does not widen the page.
    control<QLabel>(*w, "lblFK")
        ->setText(QStringLiteral(
            "Tworzenie pliku archiwum 1234567F10EF20100816090507000000.zip. Podpisywanie algorytmem MD5"));
    auto* scroller = control<QScrollArea>(*w, "sbxKVR");
    auto* stack = control<QStackedWidget>(*w, "pgKVR");
    for (int page = 0; page < stack->count(); ++page) {
        SCOPED_TRACE(kNodes[page].toStdString());
        showPage(*w, page);
        // Only when no shrinking took place must both bars have no range at all.
        if (w->size() == own) {
            EXPECT_EQ(scroller->horizontalScrollBar()->maximum(), 0) << "at its own size nothing scrolls";
            EXPECT_EQ(scroller->verticalScrollBar()->maximum(), 0) << "at its own size nothing scrolls";
        }
        QList<QAbstractButton*> buttons;
        // Buttons hidden on this page are left out; an empty page aborts the test for this screen.
        for (QAbstractButton* b : stack->widget(page)->findChildren<QAbstractButton*>())
            if (b->isVisibleTo(stack->widget(page)))
                buttons << b;
        ASSERT_FALSE(buttons.isEmpty());
        auto* confirm = control<QPushButton>(*w, "btnZatwierdz");
        // The confirm button lies outside the stack, so it is not scrolled to; it is only checked
        // on screen and clicked.
        if (confirm->isVisible())
            buttons << confirm;
        for (QAbstractButton* button : buttons) {
            SCOPED_TRACE(button->objectName().toStdString() + " " + button->text().toStdString());
            if (stack->isAncestorOf(button)) {
                scroller->ensureWidgetVisible(button);
                QCoreApplication::processEvents();
                EXPECT_TRUE(inView(scroller, button));
            }
            const QPoint middle = button->mapToGlobal(button->rect().center());
            EXPECT_TRUE(area.contains(middle)) << middle.x() << "," << middle.y();
            // childAt must return the button itself, so nothing overlaps its middle.
            EXPECT_EQ(w->childAt(button->mapTo(w.get(), button->rect().center())), button);
            ClickCatcher caught(button);
            clickAt(button);
            EXPECT_EQ(caught.presses, 1);
            EXPECT_EQ(caught.releases, 1);
        }
    }
}

TEST_P(WindowFitTest, TabReachesEveryFieldOfEveryPageAndShowsIt)
{
    SCOPED_TRACE(GetParam().name);
    QSize own;
    const auto w = openOn(GetParam(), &own);
    auto* scroller = control<QScrollArea>(*w, "sbxKVR");
    auto* stack = control<QStackedWidget>(*w, "pgKVR");
    auto* tree = control<QTreeWidget>(*w, "treeKVR");
    for (int page = 0; page < stack->count(); ++page) {
        SCOPED_TRACE(kNodes[page].toStdString());
        showPage(*w, page);
        QWidget* shown = stack->widget(page);
        QSet<QWidget*> stops;
        // The stops are the Tab-focusable, visible and enabled widgets of the page, each resolved
        // to its proxy so they compare with what Tab actually focuses.
        for (QWidget* c : shown->findChildren<QWidget*>())
            if ((c->focusPolicy() & Qt::TabFocus) && c->isVisibleTo(shown) && c->isEnabled())
                stops << focusTarget(c);

        focusOn(tree);
        QSet<QWidget*> reached;
        // There are at most 100 presses. Focus that leaves the page, such as on the confirm
        // button, is skipped, and the loop stops once focus returns to the tree.
        for (int i = 0; i < 100; ++i) {
            pressKey(tree, Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            ASSERT_NE(now, nullptr);
            if (now == tree)
                break;
            if (!shown->isAncestorOf(now))
                continue;
            reached << now;
            EXPECT_TRUE(inView(scroller, now)) << now->objectName().toStdString();
        }
        EXPECT_EQ(QApplication::focusWidget(), tree)
            << "Tab comes round, not at " << QApplication::focusWidget()->objectName().toStdString() << " "
            << QApplication::focusWidget()->metaObject()->className();
        // Every stop must have been reached; reached may also hold widgets that are not stops.
        for (QWidget* stop : stops)
            EXPECT_TRUE(reached.contains(stop)) << stop->objectName().toStdString();
    }
}

TEST_F(WindowFitBase, ConfirmOnASmallScreenSavesTheSettings)
{
    QSize own;
    // The area here is 640x450, smaller than the window, so the pages scroll.
    const auto w = openOn(kScreens[4], &own);  // 1280x900 at 2
    showPage(*w, 4);
    auto* year = control<QLineEdit>(*w, "edtRok");
    focusOn(year);
    year->setText(QStringLiteral("2011"));
    auto* confirm = control<QPushButton>(*w, "btnZatwierdz");
    ASSERT_TRUE(confirm->isEnabled());
    clickAt(confirm);
    // The button turning disabled after the click shows the save ran with nothing left to confirm.
    EXPECT_FALSE(confirm->isEnabled());
    EXPECT_TRUE(
        readFileBytes(QDir(start).filePath(QStringLiteral("config_kvr.ini"))).contains("sROK^2011^edtRok"));
}

TEST_F(WindowFitBase, TheWheelOverAFieldWithoutTheFocusScrollsThePageAndLeavesTheField)
{
    QSize own;
    const auto w = openOn(kScreens[4], &own);  // 1280x900 at 2
    showPage(*w, 1);
    auto* scroller = control<QScrollArea>(*w, "sbxKVR");
    auto* period = control<QComboBox>(*w, "cmbOkresFK");
    auto* date = control<QDateEdit>(*w, "dtpFK");
    // Focus is put elsewhere, so neither field under the wheel holds the focus.
    focusOn(control<QLineEdit>(*w, "edtGenOper"));
    for (QWidget* field : {static_cast<QWidget*>(period), static_cast<QWidget*>(date)}) {
        SCOPED_TRACE(field->objectName().toStdString());
        scroller->ensureWidgetVisible(field);
        // Stepping back 20 leaves the value at least 20 below the maximum whenever the range
        // allows, so a downward wheel still has room to raise it.
        scroller->verticalScrollBar()->setValue(scroller->verticalScrollBar()->value() - 20);
        QCoreApplication::processEvents();
        const int before = scroller->verticalScrollBar()->value();
        const int month = period->currentIndex();
        const QDate day = date->date();
        const QPointF local = field->mapTo(w.get(), field->rect().center());
        // An angle delta of -120 is one wheel notch toward the user, so the page should scroll
        // down and the bar's value grow.
        QWheelEvent wheel(local, field->mapToGlobal(field->rect().center()), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // As the window system gives it (sendEvent would make it a
        // programme's own, which is not passed up to the page).
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        // Delivered to the QWindow, so Qt routes it like a window-system event to the widget under
        // the point.
        qApp->notify(w->windowHandle(), &wheel);
        QCoreApplication::processEvents();
        EXPECT_EQ(period->currentIndex(), month);
        EXPECT_EQ(date->date(), day);
        EXPECT_GT(scroller->verticalScrollBar()->value(), before) << "the page scrolled";
    }
}

// Names use the index because googletest names may hold only letters, digits and underscores, and
// the case names have spaces and commas.
INSTANTIATE_TEST_SUITE_P(Screens, WindowFitTest, ::testing::ValuesIn(kScreens),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) {
                             return "Screen" + std::to_string(info.index);
                         });

}  // namespace
