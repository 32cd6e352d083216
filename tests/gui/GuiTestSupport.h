#pragma once

// Helpers shared by the window's tests.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "WindowControls.h"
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
