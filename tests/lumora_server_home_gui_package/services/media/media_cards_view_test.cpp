/*
 * Runs the server home page in a Quick view with a real MediaLibrary and checks each video card.
 * Ready videos must show their length and a thumbnail. A file that cannot be read shows the
 * generic picture and "unknown length", and a file still pending shows no length. The probe
 * program is a shell script that prints a ready line, then passes each request to the real probe
 * program and keeps only the last line of its output. It sleeps for an hour on any request
 * containing Still, so that file stays pending throughout. Pictures are told apart by counting
 * coarse colours in a grab of the window.
 */
#include <gtest/gtest.h>

#include <set>

#include <QDir>
#include <QFileInfo>
#include <QQuickItem>

#include "lumora_test/quick_view.hpp"
#include "media_test_files.hpp"
#include "ui/pages/server_home_page/server_home_view_model.hpp"
#include "ui/pages/server_home_page/server_home_views.hpp"

namespace lumora {
namespace {

using namespace media_test;

// How many clearly different colours the window shows inside `item`: a frame of the test
// pattern shows many, the generic picture few.
int coloursIn(const QImage& window, QQuickItem* item)
{
    // The item's own rectangle is mapped to scene coordinates, which is how it is located in the
    // grabbed window image.
    const QRect area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
    EXPECT_TRUE(window.rect().contains(area)) << "a card is outside the window";
    std::set<QRgb> colours;
    // Samples every second pixel in each direction and keeps only the top four bits of each
    // channel, so near shades count once: channel values 0x12 and 0x1F both become 0x10.
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2) colours.insert(window.pixel(x, y) & 0xF0F0F0);
    return int(colours.size());
}

void collect(QQuickItem* item, const QString& name, std::vector<QQuickItem*>& found)
{
    // Hidden items and everything under them are skipped, so only cards actually shown are
    // collected.
    if (!item->isVisible()) return;
    if (item->objectName() == name) found.push_back(item);
    for (QQuickItem* child : item->childItems()) collect(child, name, found);
}

TEST(MediaCards, ShowEachVideosPictureAndLengthAGenericPictureWhenBrokenAndAPlaceholderWhilePending)
{
    QTemporaryDir videos, cache, tools;
    // Each pair is a source file and the name its copy gets; two copies share the hevc source, and
    // only the one named Still is held back by the script.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"h264_aac.mp4", "Holiday in Lisbon.mp4"}, {"h264_ac3.mkv", "Birthday.mkv"},  {"hevc.mkv", "Concert 2024.mkv"},
        {"random.mp4", "Broken download.mp4"},     {"hevc.mkv", "Still copying.mkv"},
    };
    ServerState::Files entries;
    ServerState::VideoFiles list;
    std::vector<std::string> paths;
    for (const auto& [from, to] : files) {
        const QString target = videos.filePath(QString::fromStdString(to));
        ASSERT_TRUE(QFile::copy(fixtureFolder() + "/" + QString::fromStdString(from), target));
        paths.push_back(target.toStdString());
        entries.push_back(std::make_shared<const FolderEntry>(FolderEntry{target.toStdString()}));
        // The listing pairs each path with its size on disk.
        list.emplace_back(target.toStdString(), QFileInfo(target).size());
    }
    // A stand-in helper that never answers for the file still being copied.
    const QString standIn = tools.filePath("stand_in");
    QFile script(standIn);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho '{\"ready\":true}'\nwhile IFS= read -r line; do\n"
                 "  case \"$line\" in *Still*) sleep 3600;; esac\n"
                 "  printf '%s\\n' \"$line\" | '" LUMORA_MEDIA_PROBE_PROGRAM "' | tail -n 1\ndone\n");
    script.close();
    // Owner execute permission lets the script be started as the probe program.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto settings = options(cache.path());
    settings.probe.program = standIn;
    // Two workers, so the one stuck on the Still file leaves another for the rest.
    settings.probe.workers = 2;
    auto library = std::make_shared<MediaLibrary>(settings);
    library->setPaths(paths);
    // Waits until exactly one file is pending, so the page opens with every other card's details
    // in place.
    ASSERT_TRUE(lumora_test::waitUntil([&] { return library->pending() == 1; }, std::chrono::seconds(30)));

    ServerHomeViewModel::Commands commands;
    // The commands this test does not exercise finish at once.
    commands.init = [](ServerHomeViewModel::ErrorCallback) -> QCoro::Task<void> { co_return; };
    commands.isVpnActive = []() -> QCoro::Task<bool> { co_return false; };
    commands.media = library;
    ServerHomeViewModel viewModel(std::move(commands));
    // Tall enough for every card at once.
    lumora_test::QuickView view({1280, 1100});
    ServerHomeViews::setUp(view.engine());
    viewModel.setState(ServerState().copyWith({.status = StateStatus::loaded,
                                               .currentDirectory = std::string("/home/ana/Videos"),
                                               .files = entries,
                                               .videoFiles = std::optional<ServerState::VideoFiles>(list)}));
    ASSERT_TRUE(
        view.load("import Lumora.ServerHome\nServerHomePage {}", {{"viewModel", QVariant::fromValue(&viewModel)}}));
    // The pictures load off the UI thread.
    ASSERT_TRUE(lumora_test::waitUntil([&] {
        view.waitFrames();
        // Seeing the 0:05 length shows the details have reached the page.
        return view.visibleTexts().contains("0:05");
    }));
    // A further half second lets the thumbnails finish loading before the grab.
    lumora_test::spin(std::chrono::milliseconds(500));
    view.waitFrames();

    const QStringList shown = view.visibleTexts();
    for (const char* text : {"0:05", "0:03"}) EXPECT_TRUE(shown.contains(text)) << shown.join("|").toStdString();
    // Exactly one card, the broken one, reads "unknown length"; the pending card shows no length
    // text at all.
    EXPECT_EQ(shown.filter("unknown length").size(), 1) << shown.join("|").toStdString();

    const QImage window = view.grab().convertToFormat(QImage::Format_RGB32);
    std::map<QString, int> colours;
    std::vector<QQuickItem*> pictures;
    collect(view.root(), "cardPicture", pictures);
    for (QQuickItem* card : pictures) {
        // The picture's parent is the card item, which carries the name, detailsState and
        // lengthText properties.
        QQuickItem* cardItem = card->parentItem();
        colours[cardItem->property("name").toString()] = coloursIn(window, card);
        const QString state = cardItem->property("detailsState").toString();
        const QString name = cardItem->property("name").toString();
        EXPECT_EQ(state, name.startsWith("Broken")  ? "unknown"
                         : name.startsWith("Still") ? "pending"
                                                    : "ready")
            << name.toStdString();
        // While pending there is no length yet, only the dimmed generic picture.
        if (state == "pending") EXPECT_TRUE(cardItem->property("lengthText").toString().isEmpty());
    }
    // One entry per file, keyed by distinct names, shows that every card was visible and measured.
    ASSERT_EQ(colours.size(), files.size());
    // Thumbnails of the test pattern are colourful; the generic picture is not.
    for (const char* name : {"Holiday in Lisbon.mp4", "Birthday.mkv", "Concert 2024.mkv"})
        EXPECT_GT(colours[name], 2 * colours["Broken download.mp4"]) << name;

    // Set only to save a screenshot of the page; the test passes without it.
    const QString dir = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        EXPECT_TRUE(lumora_test::QuickView::saveScreenshot(view.grab(), dir + "/home-video-details.png"));
    }
}

} // namespace
} // namespace lumora
