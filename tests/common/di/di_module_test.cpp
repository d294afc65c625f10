/*
 * Tests that `DiModule::prefs` loads the stored preferences and throws `std::runtime_error` when
 * the settings store cannot be read. Each test uses a settings location of its own, emptied first.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

#include "di/di_module.hpp"
#include "lumora_test/event_loop.hpp"

namespace lumora {
namespace {

class DiModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Setting these names gives the default `QSettings` a location of its own for these tests.
        QCoreApplication::setOrganizationName(QStringLiteral("LumoraTest"));
        QCoreApplication::setApplicationName(QStringLiteral("DiModuleTest"));
        // Both a folder and a file are removed, because the failure test leaves a folder where the
        // file belongs.
        QDir(QSettings().fileName()).removeRecursively();
        QFile::remove(QSettings().fileName());
    }
};

TEST_F(DiModuleTest, LoadsTheStoredPreferences)
{
    {
        // The scope ends before loading, so this object's destructor writes the value to the store
        // first.
        QSettings stored;
        stored.setValue(QStringLiteral("theme"), QStringLiteral("dark"));
    }
    const auto prefs = lumora_test::run(DiModule().prefs());
    EXPECT_EQ(prefs->value(QStringLiteral("theme")).toString(), QStringLiteral("dark"));
}

TEST_F(DiModuleTest, AnUnreadableStoreFails)
{
    const QString path = QSettings().fileName();
    // A folder where the settings file belongs cannot be read, whatever the user's rights.
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_THROW(lumora_test::run(DiModule().prefs()), std::runtime_error);
}

} // namespace
} // namespace lumora
