/*
 * Loads the server home page in a QML view over a view model whose commands only count calls and
 * keep callbacks, then sets server states and reads back texts, colours, visibility, geometry and
 * drawn pixels. The fixture sets the state before loading the page, so the first frame already
 * shows it; later states go through setState, followed by a wait for frames or for the expected
 * text. The tests cover folder and video listings, the loader, the start, stop and VPN flows, and
 * the error dialog. They also cover the web player panel, its QR code read back from a screenshot
 * by zbarimg, its layout at the smallest window and its TV line. One test covers the binding that
 * keeps a view model on a state holder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWebSocket>

#include "lumora_test/event_loop.hpp"
#include "lumora_test/quick_view.hpp"
#include "services/client_module/client_module.hpp"
#include "themes/custom_designs.hpp"
#include "ui/pages/server_home_page/server_home_view_model.hpp"
#include "ui/pages/server_home_page/server_home_views.hpp"
#include "ui/pages/server_home_page/server_state_binding.hpp"
#include "ui/snack_messages_state.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;

// What the page asked of the server controller.
struct Calls {
    // Counts for each command, compared by the tests after clicks and tasks.
    int init = 0, start = 0, stop = 0, pick = 0, vpnChecks = 0;
};

// Builds folder entries with full paths under one fixed folder, in the order given.
ServerState::Files filesNamed(std::initializer_list<const char*> names)
{
    ServerState::Files files;
    for (auto* name : names)
        files.push_back(std::make_shared<const FolderEntry>(FolderEntry{std::string("/home/ana/Videos/") + name}));
    return files;
}

// Builds video list entries of path and byte size under the same folder.
ServerState::VideoFiles videosNamed(std::initializer_list<std::pair<const char*, std::int64_t>> videos)
{
    ServerState::VideoFiles list;
    for (auto& [name, size] : videos) list.emplace_back(std::string("/home/ana/Videos/") + name, size);
    return list;
}

// A session object around a new, unconnected QWebSocket, used only to fill the client list with
// the given id.
std::shared_ptr<ClientModule> client(const char* id)
{
    return std::make_shared<ClientModule>(new QWebSocket, id, ClientModule::WebRtcServiceRequest{});
}

struct HomePage : ::testing::Test {
    Calls calls;
    bool vpnActive = false;
    // When set, start reports this text through the error callback.
    std::optional<std::string> startRefusal;
    // How the page hears of the videos in sub-folders.
    std::function<void(int)> showVideosInSubFolders;
    std::unique_ptr<ServerHomeViewModel> viewModel;
    lumora_test::QuickView view;

    HomePage()
    {
        ServerHomeViewModel::Commands commands;
        // Each command is a coroutine that counts its call and finishes at once, so tasks started
        // by the page complete without a real server.
        commands.init = [this](ServerHomeViewModel::ErrorCallback) -> QCoro::Task<void> {
            ++calls.init;
            co_return;
        };
        commands.start = [this](ServerHomeViewModel::ErrorCallback showError) -> QCoro::Task<void> {
            ++calls.start;
            // Reports the refusal through the callback the page passed in.
            if (startRefusal) showError(*startRefusal);
            co_return;
        };
        commands.stop = [this]() -> QCoro::Task<void> {
            ++calls.stop;
            co_return;
        };
        commands.pickVideoDirectory = [this]() -> QCoro::Task<void> {
            ++calls.pick;
            co_return;
        };
        commands.isVpnActive = [this]() -> QCoro::Task<bool> {
            ++calls.vpnChecks;
            co_return vpnActive;
        };
        // The page subscribes by handing over a callback. The returned function clears it, so a
        // null callback means nothing is following.
        commands.followVideosInSubFolders = [this](std::function<void(int)> show) {
            showVideosInSubFolders = std::move(show);
            return std::function<void()>([this] { showVideosInSubFolders = nullptr; });
        };
        viewModel = std::make_unique<ServerHomeViewModel>(std::move(commands));
        // Registers the page's QML types on the engine before anything is loaded.
        ServerHomeViews::setUp(view.engine());
    }

    void load(const ServerState& state)
    {
        // The state is set first, so the page's bindings read it on their first evaluation.
        viewModel->setState(state);
        // The page is created from an import statement, with the view model given to the view
        // under the name viewModel.
        ASSERT_TRUE(view.load("import Lumora.ServerHome\nServerHomePage {}",
                              {{"viewModel", QVariant::fromValue(viewModel.get())}}));
    }

    QStringList texts() { return view.visibleTexts(); }
    // Reads the loaderShown property of the item named builder.
    bool loaderShown() { return builder()->property("loaderShown").toBool(); }
    QQuickItem* builder() { return view.find("builder"); }

    void screenshot(const QString& name)
    {
        const QString dir = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR");
        // Screenshots are written only when LUMORA_SCREENSHOT_DIR is set; otherwise this returns
        // at once.
        if (dir.isEmpty()) return;
        QDir().mkpath(dir);
        EXPECT_TRUE(lumora_test::QuickView::saveScreenshot(view.grab(), dir + "/" + name));
    }

    // The page of a server with a folder, running or not, that serves the web player at `url`.
    static ServerState serving(bool running, std::optional<std::string> url)
    {
        return ServerState().copyWith({.status = StateStatus::loaded,
                                       .currentDirectory = std::optional<std::string>("/home/ana/Videos"),
                                       .serverRunning = running,
                                       .videoFiles = std::optional<ServerState::VideoFiles>(ServerState::VideoFiles{}),
                                       .webPlayerUrl = std::move(url)});
    }

    QQuickItem* webPlayerPanel() { return view.find("webPlayerPanel"); }
    // The address as the panel shows it: the text of webPlayerAddress.
    QString shownAddress() { return view.find("webPlayerAddress")->property("text").toString(); }

    // Moves the page so that `item` sits just below the collapsed header.
    void scrollTo(QQuickItem* item)
    {
        // Reaches the scroll controller and its content item through the root's sliver property.
        auto* sliver = view.root()->property("sliver").value<QObject*>();
        auto* scroller = sliver->property("scrollController").value<QQuickItem*>();
        auto* content = scroller->property("contentItem").value<QQuickItem*>();
        // contentY is the item's y within the content minus (collapsed header height + 24),
        // clamped to [0, contentHeight - height] and rounded. For example, an item at 900 under an
        // 80-high header gives 796, cut down to 600 if that is the most the page can scroll.
        const qreal most = std::max(0.0, scroller->property("contentHeight").toReal() - scroller->height());
        const qreal below = sliver->property("collapsedHeight").toReal() + 24;
        scroller->setProperty("contentY",
                              std::round(std::clamp(item->mapToItem(content, QPointF()).y() - below, 0.0, most)));
        // Waits for frames, so grabs and geometry reflect the new position.
        view.waitFrames();
    }

    // Every QR code a phone's reader finds in the window as drawn, one per line.
    QString decodedCodes()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("window.png");
        // Sentinel texts keep failures readable in comparisons. A window with no code yields an
        // empty string, which the panel visibility test expects.
        if (!view.grab().save(file)) return "(no grab)";
        QProcess zbar;
        zbar.start("zbarimg", {"--raw", "-q", "--nodbus", file});
        // The 30 s timeout is passed through lumora_test::scaled before use.
        if (!zbar.waitForFinished(int(lumora_test::scaled(30s).count()))) return "(zbarimg did not finish)";
        return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
    }

    // The code is drawn sharp (only pure black and white pixels) with a white quiet zone of at
    // least four modules on every side.
    void expectCrispCodeWithQuietZone()
    {
        QQuickItem* code = view.find("webPlayerCode");
        // modulePixels is the on-screen size of one code module, as the item reports it.
        const int modulePixels = code->property("modulePixels").toInt();
        ASSERT_GT(modulePixels, 0);
        const QImage image = view.grab().convertToFormat(QImage::Format_RGB32);
        const QRectF drawn = code->mapRectToScene(QRectF(0, 0, code->width(), code->height()));
        const QRect area = drawn.toAlignedRect();
        // A code off whole pixels would blend its edges into greys.
        EXPECT_EQ(QRectF(area), drawn) << "the code sits on whole pixels";
        // inner is the code's area shrunk by four modules on each side. For example, 4-pixel
        // modules on a 200 by 200 code leave a 168 by 168 inner area, and every dark pixel must
        // lie within it.
        const QRect inner = area.adjusted(4 * modulePixels, 4 * modulePixels, -4 * modulePixels, -4 * modulePixels);
        int grey = 0, darkOutside = 0, dark = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb p = image.pixel(x, y);
                const bool isDark = p == qRgb(0, 0, 0);
                if (!isDark && p != qRgb(255, 255, 255)) ++grey;
                if (isDark) ++dark;
                if (isDark && !inner.contains(x, y)) ++darkOutside;
            }
        EXPECT_EQ(grey, 0) << "pixels neither black nor white";
        EXPECT_EQ(darkOutside, 0) << "dark pixels in the quiet zone";
        // More than a quarter of the inner area must be dark, showing that a code was drawn at
        // all: over 7056 pixels in the 168 by 168 example.
        EXPECT_GT(dark, inner.width() * inner.height() / 4);
    }

    static bool near(QColor a, QColor b, int tolerance = 6)
    {
        // Red, green and blue may each differ by up to the tolerance; alpha is not compared.
        return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
               && std::abs(a.blue() - b.blue()) <= tolerance;
    }
};

// The standard theme colours the page is checked against.
const auto designs = CustomDesigns::standard();

TEST_F(HomePage, NoFolderShowsThePromptAndTheEmptyPicture)
{
    ASSERT_NO_FATAL_FAILURE(load(ServerState().copyWith({.status = StateStatus::loaded})));
    const auto shown = texts();
    for (const char* text : {"Lumora Home", "Start Server", "Server is stopped.",
                             "Video Directory:", "No directory selected.", "   ", "Select", "Active Connections", "0",
                             "Video files in Directory", "No video files found in the selected directory."})
        EXPECT_TRUE(shown.contains(text)) << text;
    EXPECT_FALSE(shown.contains("Stop Server"));
    EXPECT_TRUE(view.find("noVideoPicture")->isVisible());
    EXPECT_FALSE(view.find("videoList")->isVisible());

    const QImage image = view.grab();
    // Stopped: the indicator dot is drawn in the negative colour, and the button offers start in
    // the positive colours.
    EXPECT_TRUE(near(lumora_test::QuickView::colorAt(image, view.find("serverIndicatorDot")), designs.negativeLight));
    EXPECT_EQ(view.find("startStopLabel")->property("color").value<QColor>(), designs.positiveLight);
    EXPECT_EQ(view.find("startStopFill")->property("color").value<QColor>(), designs.positiveBackground);
    // The background is the dark navy gradient.
    const QColor top = image.pixelColor(640, 2);
    EXPECT_LT(top.red(), 20);
    EXPECT_LT(top.green(), 40);
    EXPECT_LT(top.blue(), 80);
    screenshot("home-no-folder.png");
}

TEST_F(HomePage, FolderWithoutVideosShowsItsPathAndTheEmptyState)
{
    ASSERT_NO_FATAL_FAILURE(load(
        ServerState().copyWith({.status = StateStatus::loaded,
                                .currentDirectory = std::optional<std::string>("/home/ana/Videos"),
                                .videoFiles = std::optional<ServerState::VideoFiles>(ServerState::VideoFiles{})})));
    const auto shown = texts();
    EXPECT_TRUE(shown.contains("/home/ana/Videos"));
    EXPECT_FALSE(shown.contains("No directory selected."));
    EXPECT_TRUE(shown.contains("No video files found in the selected directory."));
    EXPECT_TRUE(view.find("noVideoPicture")->isVisible());
    screenshot("home-empty-folder.png");
}

TEST_F(HomePage, AFolderThatWentAwayIsSaidInPlainWords)
{
    ASSERT_NO_FATAL_FAILURE(
        load(ServerState().copyWith({.status = StateStatus::loaded,
                                     .currentDirectory = std::optional<std::string>("/media/usb/Films"),
                                     .videoFiles = std::optional<ServerState::VideoFiles>(ServerState::VideoFiles{}),
                                     .folderAvailable = false})));
    const auto shown = texts();
    EXPECT_TRUE(shown.contains("/media/usb/Films"));
    // With folderAvailable false, this message replaces the empty-folder one.
    EXPECT_TRUE(
        shown.contains("The folder is not there any more. Its videos come back by themselves when it returns."));
    EXPECT_FALSE(shown.contains("No video files found in the selected directory."));
    const QQuickItem* status = view.find("filesStatus");
    const QQuickItem* panel = view.find("filesPanel");
    ASSERT_TRUE(status && panel);
    // The right edge of the status text, mapped into the panel, must not pass the panel's width.
    EXPECT_LE(status->mapToItem(panel, QPointF(status->width(), 0)).x(), panel->width())
        << "the text stays in its panel";

    // The same folder without folderAvailable set must bring back the empty-folder message; the
    // wait lets the change reach the page.
    viewModel->setState(
        ServerState().copyWith({.status = StateStatus::loaded,
                                .currentDirectory = std::optional<std::string>("/media/usb/Films"),
                                .videoFiles = std::optional<ServerState::VideoFiles>(ServerState::VideoFiles{})}));
    EXPECT_TRUE(lumora_test::waitUntil(
        [&] { return texts().contains("No video files found in the selected directory."); }, 5s));
}

TEST_F(HomePage, FolderWithThreeVideosShowsTheCountAndOneCardEach)
{
    ASSERT_NO_FATAL_FAILURE(load(ServerState().copyWith(
        {.status = StateStatus::loaded,
         .currentDirectory = std::optional<std::string>("/home/ana/Videos"),
         .files = filesNamed({"Holiday in Lisbon.mp4", "Birthday.mkv", "Concert 2024.webm"}),
         .videoFiles = std::optional<ServerState::VideoFiles>(videosNamed({{"Holiday in Lisbon.mp4", 734003200},
                                                                           {"Birthday.mkv", 52428800},
                                                                           {"Concert 2024.webm", 1610612736}}))})));
    const auto shown = texts();
    EXPECT_TRUE(shown.contains("3 videos are currently displayed."));
    for (const char* text : {"Holiday in Lisbon.mp4", "Birthday.mkv", "Concert 2024.webm"})
        EXPECT_TRUE(shown.contains(text)) << text;
    // Exactly three shown texts must read as a number, a space and KB, MB or GB, one size per
    // card; "1.5 GB" would match.
    EXPECT_EQ(shown.filter("B").filter(QRegularExpression("^[0-9.]+ [KMG]B$")).size(), 3)
        << shown.join("|").toStdString();
    EXPECT_FALSE(view.find("noVideoPicture")->isVisible());
    EXPECT_FALSE(loaderShown());
    screenshot("home-three-videos.png");
}

TEST_F(HomePage, VideosInSubFoldersAreCountedBesideTheFoldersOwnList)
{
    ASSERT_NO_FATAL_FAILURE(load(ServerState().copyWith(
        {.status = StateStatus::loaded,
         .currentDirectory = std::optional<std::string>("/home/ana/Videos"),
         .files = filesNamed({"Birthday.mkv"}),
         .videoFiles = std::optional<ServerState::VideoFiles>(videosNamed({{"Birthday.mkv", 52428800}}))})));
    EXPECT_FALSE(view.find("subFoldersLine")->isVisible()) << "nothing below the folder yet";
    // The page subscribed while loading, so the fixture holds its callback.
    ASSERT_TRUE(showVideosInSubFolders);
    // The wording follows the count: 230 gives "videos" and 1 gives "video".
    const std::pair<int, const char*> cases[] = {
        {230, "and 230 more videos in sub-folders: open the web player"},
        {1, "and 1 more video in sub-folders: open the web player"},
    };
    for (const auto& [count, line] : cases) {
        showVideosInSubFolders(count);
        EXPECT_TRUE(texts().contains(line)) << texts().join("|").toStdString();
        EXPECT_TRUE(texts().contains("1 videos are currently displayed.")) << "the folder's own list stays";
    }
    // A count of zero hides the line again.
    showVideosInSubFolders(0);
    EXPECT_FALSE(view.find("subFoldersLine")->isVisible());
}

TEST_F(HomePage, RunningWithTwoClientsWhileRefreshingShowsTheLoaderOverTheContent)
{
    // A refresh status over content that is already listed must put the loader on top of it.
    ASSERT_NO_FATAL_FAILURE(load(ServerState().copyWith(
        {.status = StateStatus::refresh,
         .currentDirectory = std::optional<std::string>("/home/ana/Videos"),
         .serverRunning = true,
         .files = filesNamed({"Holiday in Lisbon.mp4", "Birthday.mkv", "Concert 2024.webm"}),
         .clientModules = ServerState::ClientModules{client("1712345678901"), client("1712345678902")},
         .videoFiles = std::optional<ServerState::VideoFiles>(videosNamed(
             {{"Holiday in Lisbon.mp4", 734003200}, {"Birthday.mkv", 52428800}, {"Concert 2024.webm", 1610612736}})),
         .webPlayerUrl = std::optional<std::string>("http://192.168.1.20:8470/")})));
    const auto shown = texts();
    for (const char* text :
         {"Stop Server", "Server is running.", "2", "3 videos are currently displayed.", "Watch in a browser"})
        EXPECT_TRUE(shown.contains(text)) << text;
    EXPECT_TRUE(loaderShown());

    const QImage image = view.grab();
    // Running flips the colours: the dot turns positive and the button offers stop.
    EXPECT_TRUE(near(lumora_test::QuickView::colorAt(image, view.find("serverIndicatorDot")), designs.positiveLight));
    EXPECT_EQ(view.find("startStopLabel")->property("color").value<QColor>(), designs.negativeAccent);
    // The stop button's fill is the negative colour at 20 % opacity, compared within 1 per
    // channel.
    QColor stopFill = designs.negative;
    stopFill.setAlphaF(0.2);
    EXPECT_TRUE(near(view.find("startStopFill")->property("color").value<QColor>(), stopFill, 1));
    screenshot("home-running.png");

    // A loaded state, here one without a folder, removes the loader.
    viewModel->setState(ServerState().copyWith({.status = StateStatus::loaded, .serverRunning = true}));
    view.waitFrames();
    EXPECT_FALSE(loaderShown()) << "a loaded state removes the loader";
}

TEST_F(HomePage, InitRunsAfterTheFirstFrameAndTeardownStops)
{
    ASSERT_NO_FATAL_FAILURE(load(ServerState()));
    // Init is counted once, after the page has shown its first frame.
    ASSERT_TRUE(lumora_test::waitUntil([&] { return calls.init == 1; }, 5s));
    // Clicking the directory panel asks for a folder pick.
    view.click(view.find("directoryPanel"));
    EXPECT_EQ(calls.pick, 1);
    // Destroying the page's root item must stop the server exactly once.
    delete view.root();
    EXPECT_EQ(calls.stop, 1);
}

TEST_F(HomePage, AStartWithoutAFolderShowsTheErrorDialog)
{
    startRefusal = "Please select a video directory before starting the server.";
    ASSERT_NO_FATAL_FAILURE(load(ServerState().copyWith({.status = StateStatus::loaded})));
    // The start command reports the refusal, which the page must show in its error dialog.
    view.click(view.find("startStopButton"));
    ASSERT_TRUE(lumora_test::waitUntil([&] { return calls.start == 1; }, 5s));
    auto* dialog = view.root()->property("errorDialog").value<QObject*>();
    ASSERT_TRUE(lumora_test::waitUntil([&] { return dialog->property("opened").toBool(); }, 5s));
    QStringList shown;
    // Texts are read from the dialog's header, content and footer in that order, so the list must
    // be exactly the title, the message and the button.
    for (const char* part : {"header", "contentItem", "footer"})
        shown += view.visibleTexts(dialog->property(part).value<QQuickItem*>());
    EXPECT_EQ(shown, (QStringList{"Error", "Please select a video directory before starting the server.", "OK"}));
    screenshot("home-error.png");
    // Clicking the footer's errorOk button must close the dialog.
    view.click(dialog->property("footer").value<QQuickItem*>()->findChild<QQuickItem*>("errorOk"));
    ASSERT_TRUE(lumora_test::waitUntil([&] { return !dialog->property("visible").toBool(); }, 5s));
}

TEST_F(HomePage, WithAVpnActiveEachTapQueuesAWarningAndChangesNothing)
{
    // A local message queue is made the shared one, so the page's warnings land here. It is unset
    // at the end because it lives on this test's stack.
    SnackMessagesState snacks(5s, 100ms);
    SnackMessagesState::setShared(&snacks);
    vpnActive = true;
    ASSERT_NO_FATAL_FAILURE(load(ServerState().copyWith({.status = StateStatus::loaded})));
    view.click(view.find("startStopButton"));
    // The tap checks the VPN, finds it on and shows a warning instead of starting.
    ASSERT_TRUE(lumora_test::waitUntil([&] { return snacks.showing(); }, 5s));
    EXPECT_EQ(snacks.currentMessageText(),
              "Please disable VPN on the server to maintain a stable and secure connection.");
    // A second attempt while the first warning is showing queues another one, which messages()
    // holds as the one waiting.
    lumora_test::run(viewModel->startStopServerTask(true));
    EXPECT_EQ(snacks.messages().size(), 1) << "one more warning waits";
    // Each attempt checked the VPN once, and neither reached start or stop.
    EXPECT_EQ(calls.vpnChecks, 2);
    EXPECT_EQ(calls.start, 0);
    EXPECT_EQ(calls.stop, 0);

    vpnActive = false;
    // With the VPN off, the task given true goes on to the stop command.
    lumora_test::run(viewModel->startStopServerTask(true));
    EXPECT_EQ(calls.stop, 1);
    SnackMessagesState::setShared(nullptr);
}

TEST_F(HomePage, TheWebPlayerCodeReadsAsTheAddressShownBesideIt)
{
    // The addresses differ in length and form, including a five-digit port and a bracketed IPv6
    // host.
    const char* addresses[] = {"http://192.168.1.20:8470/", "http://10.0.0.7:8470/", "http://192.168.100.200:18470/",
                               "http://[fd12:3456:789a:1::20]:8470/"};
    ASSERT_NO_FATAL_FAILURE(load(serving(true, std::string(addresses[0]))));
    for (const char* address : addresses) {
        SCOPED_TRACE(address);
        // Each state is applied to the page already loaded, so the code must be redrawn from the
        // new address.
        viewModel->setState(serving(true, std::string(address)));
        view.waitFrames();
        ASSERT_TRUE(webPlayerPanel()->isVisible());
        EXPECT_EQ(shownAddress(), address);
        // The text a reader decodes from the screen must equal the address shown beside the code.
        EXPECT_EQ(decodedCodes(), shownAddress());
        expectCrispCodeWithQuietZone();
    }
    EXPECT_TRUE(texts().contains("Watch in a browser"));
    EXPECT_TRUE(texts().contains(
        "Open this address on a phone, tablet or TV on the same network, or scan the code with a phone's camera."));
}

TEST_F(HomePage, TheWebPlayerPanelShowsOnlyWhileServingAtAKnownAddress)
{
    const std::string address = "http://192.168.1.20:8470/";
    // The states run in sequence on one page, so hiding after showing is checked too; only a
    // running server with an address shows the panel.
    const struct {
        const char* name;
        ServerState state;
        bool shown;
    } cases[] = {
        {"stopped", serving(false, std::nullopt), false},
        {"running, web port closed", serving(true, std::nullopt), false},
        {"running with an address", serving(true, address), true},
        {"stopped with an address left over", serving(false, address), false},
        {"running again, web port closed", serving(true, std::nullopt), false},
    };
    ASSERT_NO_FATAL_FAILURE(load(cases[0].state));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        viewModel->setState(c.state);
        view.waitFrames();
        EXPECT_EQ(webPlayerPanel()->isVisible(), c.shown);
        EXPECT_EQ(texts().contains("Watch in a browser"), c.shown);
        // A hidden panel must leave no code anywhere in the window, so decoding yields an empty
        // string.
        EXPECT_EQ(decodedCodes(), c.shown ? QString::fromStdString(address) : QString());
    }
}

TEST_F(HomePage, AtTheSmallestWindowTheWebPlayerPanelKeepsItsTextWholeAndApart)
{
    // AppWindow's minimum size.
    view.window().resize(900, 600);
    // The longest address form of the tests, in the narrowest window.
    const std::string address = "http://[fd12:3456:789a:1::20]:8470/";
    ASSERT_NO_FATAL_FAILURE(load(serving(true, address)));
    QQuickItem* panel = webPlayerPanel();
    ASSERT_TRUE(panel->isVisible());
    // Scrolls so the whole panel is on screen before its area is measured.
    scrollTo(panel);

    const QRectF panelArea = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
    EXPECT_GE(panelArea.left(), 0);
    EXPECT_LE(panelArea.right(), 900);
    // The panel must not overlap any other section of the page.
    for (const char* name : {"serverIndicator", "directoryPanel", "connectionsPanel", "filesPanel"}) {
        QQuickItem* other = view.find(name);
        EXPECT_FALSE(panelArea.intersects(other->mapRectToScene(QRectF(0, 0, other->width(), other->height()))))
            << name;
    }
    QQuickItem* codeFrame = view.find("webPlayerCodeFrame");
    const QRectF codeArea = codeFrame->mapRectToScene(QRectF(0, 0, codeFrame->width(), codeFrame->height()));
    EXPECT_TRUE(panelArea.contains(codeArea));
    for (const char* name : {"webPlayerTitle", "webPlayerHint", "webPlayerAddress"}) {
        SCOPED_TRACE(name);
        QQuickItem* text = view.find(name);
        // contentWidth and contentHeight are the size the text needs; each may exceed its box by
        // at most half a pixel.
        const qreal contentWidth = text->property("contentWidth").toReal();
        const qreal contentHeight = text->property("contentHeight").toReal();
        EXPECT_LE(contentWidth, text->width() + 0.5) << "wider than its box";
        EXPECT_LE(contentHeight, text->height() + 0.5) << "taller than its box";
        // The drawn area is the larger of the text's box and its content. Overflow would therefore
        // show as leaving the panel or touching the code.
        const QRectF drawn = text->mapRectToScene(
            QRectF(0, 0, std::max(contentWidth, text->width()), std::max(contentHeight, text->height())));
        EXPECT_TRUE(panelArea.contains(drawn)) << "cut off by the panel";
        EXPECT_FALSE(drawn.intersects(codeArea)) << "over the code";
    }
    EXPECT_EQ(view.find("webPlayerAddress")->property("lineCount").toInt(), 1)
        << "the address shrinks rather than wraps";
    EXPECT_EQ(decodedCodes(), QString::fromStdString(address));
    expectCrispCodeWithQuietZone();
    screenshot("home-web-player.png");
}

} // namespace
} // namespace lumora

namespace lumora {
namespace {

TEST(ServerStateBinding, KeepsTheViewModelOnTheHoldersStateUntilDestroyed)
{
    BaseCubit<ServerState> holder(ServerState().copyWith({.currentDirectory = std::optional<std::string>("/a")}));
    // Empty commands suffice, since only the state is followed.
    ServerHomeViewModel viewModel({});
    {
        // The binding copies the holder's current state at once, then follows emitted states,
        // which arrive later; hence the wait below.
        ServerStateBinding binding(holder, viewModel);
        EXPECT_EQ(viewModel.currentDirectory(), "/a") << "the current state at once";
        holder.emit(holder.state().copyWith({.status = StateStatus::refresh, .serverRunning = true}));
        ASSERT_TRUE(lumora_test::waitUntil([&] { return viewModel.serverRunning(); }, 10s));
        EXPECT_EQ(viewModel.status(), int(StateStatus::refresh));
    }
    // Once the binding is destroyed, an emitted state must not reach the view model; the short
    // spin gives it the chance to.
    holder.emit(holder.state().copyWith({.serverRunning = false}));
    lumora_test::spin(50ms);
    EXPECT_TRUE(viewModel.serverRunning()) << "no longer followed";
}

} // namespace
TEST_F(HomePage, TheWebPlayerPanelSaysWhetherTvsSeeTheServerWithinThePanel)
{
    // The smallest window again, where the TV line has the least room.
    view.window().resize(900, 600);
    ASSERT_NO_FATAL_FAILURE(load(serving(true, "http://192.168.1.20:8470/")));
    QQuickItem* panel = webPlayerPanel();
    QQuickItem* line = view.find("tvLine");
    ASSERT_TRUE(panel->isVisible());
    struct Case {
        int state;
        QString reason;
        QString expected; // empty: no line
    };
    // Each tvState value is paired with a reason and the line it must produce; an empty expected
    // text means the line is hidden. Value 1 shows no line without a reason, but does show the
    // waiting message when the reason is too many open files.
    const Case cases[] = {
        {0, {}, {}},
        {1, {}, {}},
        {1, QStringLiteral("cannot use 192.168.1.20: Too many open files"),
         QStringLiteral("TVs cannot see it yet: no more files can be opened just now; the TV media server starts as "
                        "soon as they can.")},
        {2,
         {},
         QStringLiteral("TVs on this network see it as \u201CLumora - Living room PC\u201D in their media player "
                        "or Sources menu.")},
        {3, {}, QStringLiteral("TVs cannot see it: the TV media server did not start.")},
        {3, QStringLiteral("no such address"),
         QStringLiteral("TVs cannot see it: the TV media server did not start (no such address).")},
        {4, {}, QStringLiteral("Not shown to TVs: the TV media server is turned off.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // tvName, tvState and tvReason are set on the panel directly; the expected texts show
        // where the name and the reason appear in the line.
        panel->setProperty("tvName", QStringLiteral("Lumora - Living room PC"));
        panel->setProperty("tvState", c.state);
        panel->setProperty("tvReason", c.reason);
        view.waitFrames();
        EXPECT_EQ(line->isVisible(), !c.expected.isEmpty());
        EXPECT_EQ(line->property("text").toString(), c.expected);
        if (c.expected.isEmpty()) continue;
        // A visible line is scrolled into view, and its full content height must stay inside the
        // panel.
        scrollTo(panel);
        const QRectF panelArea = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
        const QRectF drawn =
            line->mapRectToScene(QRectF(0, 0, line->width(), line->property("contentHeight").toReal()));
        EXPECT_TRUE(panelArea.contains(drawn)) << "cut off by the panel";
    }
}

} // namespace lumora
