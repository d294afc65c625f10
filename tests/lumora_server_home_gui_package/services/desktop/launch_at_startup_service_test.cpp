/*
 * Tests how LaunchAtStartup quotes the Exec value against fixed cases. It also tests
 * LaunchAtStartupService::init against the real entry file under the user's config location: the
 * first write, a repeat that changes nothing, rewrites of a stale or hidden entry, and a failure
 * when the entry's folder is a file. Outcomes are read back from both the entry and the log, which
 * the logger writes to a temporary file.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "lumora_test/event_loop.hpp"
#include "services/desktop/launch_at_startup.hpp"
#include "services/desktop/launch_at_startup_service.hpp"
#include "utils/logger.hpp"

namespace lumora {
namespace {

QString readAll(const QString& path)
{
    QFile file(path);
    // An unreadable or missing file reads as an empty string, so comparisons fail instead of
    // throwing.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(LaunchAtStartup, ExecValuesAreQuotedAsDesktopEntriesRequire)
{
    // In the expected values the whole path is quoted, a space needs nothing more, a $, a double
    // quote or a backslash gets two backslashes in front, and a % is doubled.
    const struct {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/opt/lumora/App", R"("/opt/lumora/App")"},
        {"/home/a b/App", R"("/home/a b/App")"},
        {"/x/$HOME/100%/App", R"("/x/\\$HOME/100%%/App")"},
        {R"(/x/"q"/b\c/App)", R"("/x/\\"q\\"/b\\\\c/App")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LaunchAtStartup::execValue(QString::fromUtf8(c.path)), QString::fromUtf8(c.exec)) << c.path;
}

// One test, because the logger's file is attached once for the whole process.
TEST(LaunchAtStartupService, WritesTheEntryOnceAndThenFindsItEnabled)
{
    QTemporaryDir logs;
    const QString logPath = logs.filePath(QStringLiteral("app_logs.txt"));
    logger.configureFileOutput(logPath.toStdString());
    const QString entryPath = LaunchAtStartupService::launchAtStartup().entryPath();
    // Checked first, since the test later overwrites the entry at this path, deletes it and
    // removes its folder.
    ASSERT_TRUE(entryPath.startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)));

    lumora_test::run(LaunchAtStartupService::init());
    const QString entry = readAll(entryPath);
    EXPECT_TRUE(entry.startsWith(QStringLiteral("[Desktop Entry]\nType=Application\n")));
    EXPECT_TRUE(
        entry.contains(QStringLiteral("\nExec=\"") + QCoreApplication::applicationFilePath() + QStringLiteral("\"\n")));
    // Desktops skip the entry once the program is gone (the package removed).
    EXPECT_TRUE(
        entry.contains(QStringLiteral("\nTryExec=") + QCoreApplication::applicationFilePath() + QStringLiteral("\n")));
    EXPECT_TRUE(readAll(logPath).contains(QStringLiteral("Auto-launch successfully enabled")));

    // A second init finds a matching entry, leaves the file byte for byte the same and only logs
    // that it was already enabled.
    lumora_test::run(LaunchAtStartupService::init());
    EXPECT_EQ(readAll(entryPath), entry);
    EXPECT_TRUE(readAll(logPath).contains(QStringLiteral("Auto-launch was already enabled")));

    // An entry left by a copy of the program in another place, or turned off, is written again.
    for (const QString& stale : {QString(entry).replace(QStringLiteral("Exec=\""), QStringLiteral("Exec=\"/old")),
                                 entry + QStringLiteral("Hidden=true\n")}) {
        // Overwrites the entry with the stale text; isEnabled must then report false, and init
        // must restore the exact original.
        QFile file(entryPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(stale.toUtf8());
        file.close();
        EXPECT_FALSE(LaunchAtStartupService::launchAtStartup().isEnabled());
        lumora_test::run(LaunchAtStartupService::init());
        EXPECT_EQ(readAll(entryPath), entry);
    }
    // One success from the first write and one for each of the two stale variants makes 3.
    EXPECT_EQ(readAll(logPath).count(QStringLiteral("Auto-launch successfully enabled")), 3);

    // A folder that cannot hold the entry: logged, not raised.
    ASSERT_TRUE(QFile::remove(entryPath));
    // Removing the entry's folder and creating a plain file at its path makes creating that folder
    // fail on the next init.
    ASSERT_TRUE(QDir(QFileInfo(entryPath).absolutePath()).removeRecursively());
    QFile blocker(QFileInfo(entryPath).absolutePath());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // init must not throw here; the failure shows only as the logged text.
    EXPECT_NO_THROW(lumora_test::run(LaunchAtStartupService::init()));
    EXPECT_TRUE(readAll(logPath).contains(QStringLiteral("Error configuring auto-launch: Cannot create the folder")));
}

} // namespace
} // namespace lumora
