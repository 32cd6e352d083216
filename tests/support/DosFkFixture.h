#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "DbfWriter.h"
#include "statement/ExportSettings.h"

// A temporary start-up directory holding the package directory ID, an FK
// directory beside it, and the settings of a small DOS-edition feed for the
// two (smallDosFkSettings).
class DosFkFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        QDir().mkpath(startDir() + QStringLiteral("/ID"));
        QDir().mkpath(fkDir());
        settings = smallDosFkSettings(startDir(), fkDir());
    }

    // The start-up directory's name; a test may choose another (with a
    // blank, say).
    virtual QString startName() const { return QStringLiteral("start"); }
    QString startDir() const { return m_root.filePath(startName()); }
    QString fkDir() const { return m_root.filePath(QStringLiteral("fk")); }

    QTemporaryDir m_root;
    ExportSettings settings;
};
