/*
 * Tests PluginLoader's handling of failures and its search order. loadPlugin takes a plug-in name
 * and a list of folders. For a missing file, a file that is no library, a library without the
 * entry point, and one whose registration fails, it must return false and write a matching warning
 * or error to the application log. The fixture sends that log to a temporary file, which each case
 * reads back. searchFolders must give the program's folder first and then the installed library
 * folder beside it.
 */
#include <fstream>
#include <sstream>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "runtime/plugin_loader.hpp"
#include "utils/logger.hpp"

using namespace lumora;

namespace {

// Sends the application log to a file of its own, to read back what the loader reported.
class LoggedLoad : public testing::Test {
protected:
    // Runs before each test, so the loader's messages from then on go to this test's own file.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        logger.configureFileOutput(folder.filePath(QStringLiteral("log.txt")).toStdString());
    }

    // Reads the whole log each time; the text keeps earlier cases' lines, so checks search for a
    // substring.
    std::string log() const
    {
        std::ifstream in(folder.filePath(QStringLiteral("log.txt")).toStdString());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    QTemporaryDir folder;
    HostMessenger messenger;
    PluginLoader loader{messenger};
};

} // namespace

TEST_F(LoggedLoad, MissingOrBrokenPluginsAreLoggedAndSkipped)
{
    // libraryFileName turns a plug-in name into its file name; for "text" the cases expect
    // libtext.so.
    QFile notALibrary(folder.filePath(PluginLoader::libraryFileName(QStringLiteral("text"))));
    ASSERT_TRUE(notALibrary.open(QIODevice::WriteOnly));
    notALibrary.write("this is not a shared library\n");
    notALibrary.close();
    // Prebuilt test libraries are copied in under the plug-in names the cases ask for.
    QFile::copy(QStringLiteral(LUMORA_TEST_PLUGIN_WITHOUT_ENTRY),
                folder.filePath(PluginLoader::libraryFileName(QStringLiteral("no_entry"))));
    QFile::copy(QStringLiteral(LUMORA_TEST_PLUGIN_FAILING),
                folder.filePath(PluginLoader::libraryFileName(QStringLiteral("failing"))));

    struct Case {
        QString name;
        std::string logged;
    };
    const Case cases[] = {
        {QStringLiteral("missing"), "[W]\x1b[0m  Plug-in missing not found; looked for libmissing.so in "},
        {QStringLiteral("text"), "[E]\x1b[0m  Plug-in " + folder.filePath(QStringLiteral("libtext.so")).toStdString()
                                     + " cannot be loaded  ERROR: "},
        {QStringLiteral("no_entry"), "[E]\x1b[0m  Plug-in "
                                         + folder.filePath(QStringLiteral("libno_entry.so")).toStdString()
                                         + " has no entry point lumora_plugin_register  ERROR: "},
        {QStringLiteral("failing"), "[E]\x1b[0m  Plug-in "
                                        + folder.filePath(QStringLiteral("libfailing.so")).toStdString()
                                        + " refused to register (result 4)"},
    };
    // The first folder does not exist, so any plug-in found was found in the second one.
    const QStringList folders{folder.filePath(QStringLiteral("nowhere")), folder.path()};
    for (const auto& c : cases) {
        EXPECT_FALSE(loader.loadPlugin(c.name, folders)) << c.name.toStdString();
        EXPECT_NE(log().find(c.logged), std::string::npos) << c.name.toStdString() << "\n" << log();
    }
}

TEST(PluginLoader, LooksBesideTheProgramThenInTheInstalledLibraryFolder)
{
    // For the program folder /opt/lumora/bin, the second folder is LUMORA_TEST_INSTALL_LIBDIR
    // under its parent, /opt/lumora.
    const auto folders = PluginLoader::searchFolders(QStringLiteral("/opt/lumora/bin"));
    ASSERT_EQ(folders.size(), 2);
    EXPECT_EQ(folders[0], QStringLiteral("/opt/lumora/bin"));
    EXPECT_EQ(folders[1], QStringLiteral("/opt/lumora/" LUMORA_TEST_INSTALL_LIBDIR));
}
