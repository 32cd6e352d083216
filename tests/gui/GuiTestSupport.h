#pragma once

// Helpers shared by the window's tests.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <QWindow>
#include <functional>

#include "WindowControls.h"
#include "shell/MessageBox.h"
#include "shell/TfrmFeedSummary.h"
#include "shell/TfrmKVR.h"

// Keeps the per-user key of the password protection out of the real home.
class IsolatedConfigHome : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
    }

private:
    QTemporaryDir m_dir;
};

// A table's cells as shown, a row a string, cells joined by "|".
inline QStringList tableCells(const QTableView* table)
{
    QStringList rows;
    const QAbstractItemModel* m = table->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < m->columnCount(); ++c)
            row << m->index(r, c).data().toString();
        rows << row.join('|');
    }
    return rows;
}

// Shows the window and waits until it is the active one, so that focus moves.
inline bool showActive(QWidget& window)
{
    window.show();
    window.activateWindow();
    QElapsedTimer timer;
    timer.start();
    while (QApplication::activeWindow() != &window && timer.elapsed() < 5000) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    return QApplication::activeWindow() == &window;
}

// Fills the window's settings so that they pass the check: the FK, archive
// and payroll directories under `dir` (FK in dir/fk, its archive in
// dir/fk-archiwum) and a unit number.
inline void fillCheckedSettings(TfrmKVR& window, const QTemporaryDir& dir)
{
    control<QLineEdit>(window, "edtFK")->setText(dir.filePath(QStringLiteral("fk")));
    control<QLineEdit>(window, "edtArchFK")->setText(dir.filePath(QStringLiteral("fk-archiwum")));
    control<QLineEdit>(window, "edtPlace")->setText(dir.filePath(QStringLiteral("place")));
    control<QLineEdit>(window, "edtPlaceArch")->setText(dir.filePath(QStringLiteral("place-archiwum")));
    control<QLineEdit>(window, "edtNumerJedn")->setText(QStringLiteral("1234567"));
}

// The tree's node of that text; null when there is none.
inline QTreeWidgetItem* node(const TfrmKVR& window, const QString& text)
{
    const QList<QTreeWidgetItem*> found =
        control<QTreeWidget>(window, "treeKVR")->findItems(text, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
}

// A click at the middle of the widget and a key, as the window system gives
// them: to the window, which passes them on to the widget seen under the
// mouse or to the one with the focus.
inline void clickAt(QWidget* widget)
{
    QWindow* window = widget->window()->windowHandle();
    const QPointF local = widget->mapTo(widget->window(), widget->rect().center());
    const QPointF global = widget->mapToGlobal(widget->rect().center());
    QMouseEvent press(QEvent::MouseButtonPress, local, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(window, &release);
}

inline void pressKey(QWidget* anyWidgetOfTheWindow, int key, const QString& text = {})
{
    QWindow* window = anyWidgetOfTheWindow->window()->windowHandle();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(window, &release);
}

// Counts the paint events of a widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// Gives the widget the focus and lets the focus notice run.
inline void focusOn(QWidget* widget)
{
    widget->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
}

// Runs the action. A modal window that comes up meanwhile (a viewer) is
// closed once it is up; gives its class name, or "" when none came up.
inline QString modalShownDuring(const std::function<void()>& action)
{
    QString shown;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            shown = QString::fromLatin1(modal->metaObject()->className());
            static_cast<QDialog*>(modal)->reject();
        }
    });
    closer.start();
    action();
    closer.stop();
    return shown;
}

// Runs action; the summary viewer it opens is given to look while it is
// open, and is then closed.
inline void lookAtSummary(const std::function<void()>& action,
                          const std::function<void(TfrmFeedSummary&)>& look)
{
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* viewer = qobject_cast<TfrmFeedSummary*>(QApplication::activeModalWidget())) {
            look(*viewer);
            viewer->reject();
        }
    });
    closer.start();
    action();
    closer.stop();
}

// "KVR zasilenie F-K" pressed in the window and "Podsumowanie" chosen in
// the message that follows: look is given the summary viewer while it is
// open. Gives the message boxes shown.
inline std::vector<MessageBox::Shown> feedAndOpenSummary(TfrmKVR& window,
                                                         const std::function<void(TfrmFeedSummary&)>& look)
{
    MessageBoxRecorder boxes;
    boxes.answers.push_back(MessageBox::kActionAnswer);
    lookAtSummary([&] { control<QPushButton>(window, "btnStanKont")->click(); }, look);
    return boxes.shown;
}

// What the summary viewer opened by the Archiwum page's "Podsumowanie"
// showed.
struct PackageSummarySeen {
    QString title, statementsLabel, leftOutLabel;
    QStringList statements, leftOut;
    bool leftOutShown = false;
};

// Presses "Podsumowanie" on the Archiwum page (its package chosen) and
// reads the viewer.
inline PackageSummarySeen openPackageSummary(QWidget& archiwumPage)
{
    PackageSummarySeen seen;
    EXPECT_TRUE(control<QPushButton>(archiwumPage, "btnPodsumowanie")->isEnabled());
    lookAtSummary([&] { control<QPushButton>(archiwumPage, "btnPodsumowanie")->click(); },
                  [&](TfrmFeedSummary& viewer) {
                      seen.title = viewer.windowTitle();
                      seen.statementsLabel = viewer.lblZestawienia->text();
                      seen.statements = tableCells(viewer.tblZestawienia);
                      seen.leftOutLabel = viewer.lblPominiete->text();
                      seen.leftOutShown = viewer.tblPominiete->isVisible();
                      seen.leftOut = tableCells(viewer.tblPominiete);
                  });
    return seen;
}
