/*
 * Loads the plugin library through PluginLoader onto a HostMessenger and then calls it over a
 * MethodChannel that has the plugin's name. getPlatformVersion answers with this machine's version
 * text whatever arguments it gets. Any other method name, matched exactly, answers notImplemented.
 * The last test copies the built library into the last of the search folders derived from a
 * temporary install's bin folder and loads it from there.
 */
#include <fstream>
#include <sstream>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "channel/method_channel.hpp"
#include "platform_version.hpp"
#include "runtime/plugin_loader.hpp"

using namespace lumora;

namespace {

const QString pluginName = QStringLiteral("lumora_server_home_gui_package");

// What this machine should answer: its system name and version text.
std::string expectedPlatformVersion()
{
#if defined(__linux__)
    // On Linux the expected text is "Linux " plus the name PlatformVersion::prettyName reads from
    // os-release. If no name is found, it falls back to PlatformVersion::text().
    std::ifstream file("/etc/os-release");
    std::stringstream contents;
    contents << file.rdbuf();
    const auto prettyName = PlatformVersion::prettyName(contents.str());
    return prettyName ? "Linux " + *prettyName : PlatformVersion::text();
#else
    return PlatformVersion::text();
#endif
}

// Every reply to one call.
std::vector<MethodReply> call(MethodChannel& channel, const std::string& method, const EncodableValue& arguments)
{
    std::vector<MethodReply> replies;
    // Only replies delivered before invokeMethod returns are collected. Comparing the whole vector
    // then demands exactly one reply, not none or two.
    channel.invokeMethod(method, arguments, [&](const MethodReply& reply) { replies.push_back(reply); });
    return replies;
}

class LoadedPlugin : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(loader.loadPlugin(pluginName, {QStringLiteral(LUMORA_TEST_PLUGIN_FOLDER)})); }

    HostMessenger messenger;
    // The messenger is declared first, so it is built before the loader and channel that take it.
    PluginLoader loader{messenger};
    MethodChannel channel{messenger, "lumora_server_home_gui_package"};
};

} // namespace

TEST_F(LoadedPlugin, AnswersPlatformVersionWhateverTheArguments)
{
    const auto expected = MethodReply::success(expectedPlatformVersion());
    // The arguments cover null, a string, a list and a map, and each must get the same single
    // reply.
    const EncodableValue arguments[] = {
        {}, "ignored", EncodableList{std::int32_t{1}, true}, EncodableMap{{"key", 2.5}}};
    for (const auto& argument : arguments)
        EXPECT_EQ(call(channel, "getPlatformVersion", argument), std::vector{expected});
#if defined(__linux__)
    EXPECT_TRUE(std::get<std::string>(expected.result).starts_with("Linux "));
#endif
}

TEST_F(LoadedPlugin, AnyOtherMethodIsNotImplemented)
{
    // Case variants, a trailing space and an empty name show that method names are matched
    // exactly.
    const std::string methods[] = {
        "getplatformversion", "GETPLATFORMVERSION", "GetPlatformVersion", "getPlatformVersion ", "", "unknownMethod"};
    for (const auto& method : methods) {
        EXPECT_EQ(call(channel, method, {}), std::vector{MethodReply::notImplemented()}) << method;
        EXPECT_EQ(call(channel, method, "argument"), std::vector{MethodReply::notImplemented()}) << method;
    }
}

TEST(InstalledPlugin, IsFoundInTheInstallsLibraryFolder)
{
    QTemporaryDir install;
    ASSERT_TRUE(install.isValid());
    // The test treats the last search folder as the library folder and creates it, since a fresh
    // install has none.
    const auto folders = PluginLoader::searchFolders(install.filePath(QStringLiteral("bin")));
    ASSERT_TRUE(QDir().mkpath(folders.last()));
    const QString fileName = PluginLoader::libraryFileName(pluginName);
    // The library built for the test is copied there, so loading can only succeed from that
    // folder.
    ASSERT_TRUE(QFile::copy(QDir(QStringLiteral(LUMORA_TEST_PLUGIN_FOLDER)).filePath(fileName),
                            QDir(folders.last()).filePath(fileName)));

    HostMessenger messenger;
    PluginLoader loader(messenger);
    ASSERT_TRUE(loader.loadPlugin(pluginName, folders));
    MethodChannel channel(messenger, "lumora_server_home_gui_package");
    EXPECT_EQ(call(channel, "getPlatformVersion", {}), std::vector{MethodReply::success(expectedPlatformVersion())});
}
