// Started from the desktop menu, the program works in ~/Tarvin, made
// owner-only on the first start, and writes nothing into the home directory
// or the directory the menu started it in.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "TestSupport.h"

namespace {

TEST(MenuStartTest, WorksInAFolderOfItsOwnMadeOwnerOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = dir.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home));

    QProcess window;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    window.setProcessEnvironment(env);
    window.setWorkingDirectory(home);  // where a menu starts programs
    window.start(QStringLiteral(TARVIN_TARVIN_PATH), {QStringLiteral("--menu")});
    ASSERT_TRUE(window.waitForStarted(30000));

    // The first start writes the settings with their defaults.
    const QString own = QDir(home).filePath(QStringLiteral("Tarvin"));
    const QString settings = QDir(own).filePath(QStringLiteral("config_kvr.ini"));
    const QDeadlineTimer deadline(60000);
    while (!QFileInfo::exists(settings) && !deadline.hasExpired() && window.state() == QProcess::Running)
        QThread::msleep(50);
    window.terminate();
    if (!window.waitForFinished(10000)) {
        window.kill();
        window.waitForFinished(10000);
    }

    ASSERT_TRUE(QFileInfo::exists(settings)) << window.readAllStandardError().toStdString();
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(own).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(QDir(home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("Tarvin")});
}

}  // namespace
