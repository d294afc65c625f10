/*
 * Checks how the device info service picks the computer name: a PRETTY_HOSTNAME entry in a
 * machine-info file wins over the system host name. The system host name is used when the entry is
 * missing or empty, or when the file is absent. Each case rewrites one file in a temporary folder
 * and reads it through a fresh service.
 */
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "lumora_test/event_loop.hpp"
#include "services/device_info/device_info_service.hpp"

using namespace lumora;

namespace {

std::string computerNameFrom(const QString& path)
{
    const auto info = lumora_test::run(DeviceInfoService(path).getInfo());
    return info ? info->computerName() : "<none>";
}

} // namespace

TEST(DeviceInfoService, ThePrettyHostNameWinsOverTheHostName)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("machine-info");
    struct Case {
        const char* content;
        std::string name;
    };
    // Values may be bare, double-quoted or single-quoted, and escaped quotes and UTF-8 must come
    // through. A key that only starts with PRETTY_HOSTNAME, or an empty value, falls back to the
    // host name.
    const Case cases[] = {
        {"PRETTY_HOSTNAME=Studio\n", "Studio"},
        {"CHASSIS=desktop\nPRETTY_HOSTNAME=\"Anna's Studio Mac\"\nDEPLOYMENT=home\n", "Anna's Studio Mac"},
        {"PRETTY_HOSTNAME='Living room \"TV\" box'\n", "Living room \"TV\" box"},
        {"PRETTY_HOSTNAME=\"Caf\xc3\xa9 \\\"Nord\\\"\"\n", "Caf\xc3\xa9 \"Nord\""},
        {"PRETTY_HOSTNAME_OLD=Old\n", QSysInfo::machineHostName().toStdString()},
        {"PRETTY_HOSTNAME=\n", QSysInfo::machineHostName().toStdString()},
    };
    for (const auto& c : cases) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();
        EXPECT_EQ(computerNameFrom(path), c.name) << c.content;
    }
}

TEST(DeviceInfoService, WithoutMachineInfoTheHostNameIsUsed)
{
    // A non-empty host name is required, or the fallback comparison could pass on an empty result.
    ASSERT_FALSE(QSysInfo::machineHostName().isEmpty());
    EXPECT_EQ(computerNameFrom("/nonexistent/machine-info"), QSysInfo::machineHostName().toStdString());
}
