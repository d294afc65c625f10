/*
 * Unit tests for the TV-facing media server pieces, starting with ContentTree. ContentTree builds
 * containers from a TvLibrary: the root "0", folders "F", all videos "A", recently added "R" and
 * continue watching "C". Its IDs are percent-encoded from the paths, and given a previous tree,
 * its update IDs move only where the contents changed. The other tests cover SearchCriteria
 * parsing and matching, DidlText item rendering, TvLibraryFeed's choice of subtitle tracks,
 * DlnaProfile's MIME type and profile name, and RequestGuard's search rate limit and callback
 * check.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "services/media_server/device/content_tree.hpp"
#include "services/media_server/device/didl_text.hpp"
#include "services/media_server/device/dlna_profile.hpp"
#include "services/media_server/device/request_guard.hpp"
#include "services/media_server/device/search_criteria.hpp"
#include "services/media_server/tv_library_feed.hpp"
#include "services/media/media_details.hpp"

namespace lumora {
namespace {

// Each video gets an absolute path under "/videos/", a size of 1000, and an added time one greater
// than the one before, so the last path given is the newest; folders lists folders that may hold
// no videos.
TvLibrary libraryOf(const std::vector<std::string>& paths, std::vector<std::string> folders = {})
{
    TvLibrary library;
    library.folders = std::move(folders);
    std::int64_t added = 1'700'000'000'000;
    for (const auto& path : paths)
        library.videos.push_back({.relativePath = path,
                                  .absolutePath = "/videos/" + path,
                                  .size = 1000,
                                  .modified = added,
                                  .added = added++});
    return library;
}

// Sub-containers come first, marked with a trailing "/", then videos, each in the order the
// container stores them.
std::vector<std::string> childTitles(const ContentTree& tree, const ContentTree::Container& container)
{
    std::vector<std::string> titles;
    for (const auto index : container.containers) titles.push_back(tree.containerAt(index).title + "/");
    for (const auto index : container.videos) titles.push_back(tree.videoAt(index).title);
    return titles;
}

TEST(ContentTree, FoldersAreTheTreeOnDiskSubFoldersFirstInNaturalOrder)
{
    // Titles drop the extension and turn dots and underscores into spaces; natural order puts E2
    // before E10 and Episode 9 before Episode 10; the extra folders appear even with no videos.
    const ContentTree tree(
        libraryOf({"Shows/Some Show/Season 1/Some.Show.E10.mkv", "Shows/Some Show/Season 1/Some_Show_E2.mkv",
                   "Film (2010).mkv", "Movies/Film/Film.mp4", "Episode 10.mp4", "Episode 9.mp4"},
                  {"Empty", "Shows/Extras"}),
        nullptr, 7);
    const auto* root = tree.container("0");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(childTitles(tree, *root),
              (std::vector<std::string>{"Folders/", "All videos/", "Recently added/", "Continue watching/"}));
    const auto* folders = tree.container("F");
    EXPECT_EQ(childTitles(tree, *folders),
              (std::vector<std::string>{"Empty/", "Movies/", "Shows/", "Episode 9", "Episode 10", "Film (2010)"}));
    // A folder container's ID is "F/" followed by its percent-encoded relative path.
    const auto* season = tree.container("F/Shows/Some%20Show/Season%201");
    ASSERT_NE(season, nullptr);
    EXPECT_EQ(season->parentId, "F/Shows/Some%20Show");
    EXPECT_EQ(childTitles(tree, *season), (std::vector<std::string>{"Some Show E2", "Some Show E10"}));
    EXPECT_EQ(childTitles(tree, *tree.container("F/Shows")), (std::vector<std::string>{"Extras/", "Some Show/"}));
    EXPECT_EQ(tree.container("F/Empty")->childCount(), 0U);
    // With no previous tree, the system update ID is the number passed in.
    EXPECT_EQ(tree.systemUpdateId(), 7U);

    // Every item's ID leads back to it, in its container only.
    for (const auto index : season->videos) {
        const auto item = tree.item(tree.itemId(*season, index));
        ASSERT_TRUE(item);
        EXPECT_EQ(&tree.containerAt(item->container), season);
        EXPECT_EQ(item->video, index);
    }
    // An item ID is a container ID, ':' and the video key, and it resolves only in the container
    // that holds the video, so the season video is not found under "F" and an unknown folder finds
    // nothing.
    EXPECT_FALSE(tree.item("F:" + tree.videoAt(season->videos[0]).key));
    EXPECT_FALSE(tree.item("F/Nowhere:Film%20%282010%29.mkv"));
    EXPECT_TRUE(tree.item("A:Film%20%282010%29.mkv"));
}

TEST(ContentTree, NamesOfAnyBytesGetSafeIdsAndTitles)
{
    struct Case {
        std::string path;
        std::string title;
        std::string key;
    };
    // HTML characters stay raw in titles and are encoded in keys; a byte that is not valid UTF-8
    // is replaced in the title but kept encoded in the key; a tab becomes a space; a leading dot
    // is dropped. A literal "%2F" in a folder name becomes "%252F", so it cannot be confused with
    // the encoded slash.
    const Case cases[] = {
        {"A & <b> \"q\" 'x'.mp4", "A & <b> \"q\" 'x'", "A%20%26%20%3Cb%3E%20%22q%22%20%27x%27.mp4"},
        {"Caf\xe9.mp4", "Caf\xef\xbf\xbd", "Caf%E9.mp4"},
        {"Tab\there:colon.mp4", "Tab here:colon", "Tab%09here%3Acolon.mp4"},
        {".hidden.mp4", "hidden", ".hidden.mp4"},
        {"dir%2F/x.mp4", "x", "dir%252F%2Fx.mp4"},
    };
    std::vector<std::string> paths;
    for (const auto& c : cases) paths.push_back(c.path);
    const ContentTree tree(libraryOf(paths), nullptr, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto* video = tree.videoByKey(c.key);
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->title, c.title);
        EXPECT_EQ(ContentTree::percentDecoded(video->key), c.path);
    }
    EXPECT_NE(tree.container("F/dir%252F"), nullptr);
    // An incomplete or non-hex escape makes percentDecoded return an empty optional.
    for (const char* broken : {"%", "%4", "%G0", "a%zz"}) EXPECT_FALSE(ContentTree::percentDecoded(broken)) << broken;
}

TEST(ContentTree, AllVideosSplitIntoLettersBeyondTheLimitAndRecentHoldsTheNewest)
{
    // Runs once at the limit and once just beyond it.
    for (const std::size_t count : {ContentTree::kLetterSplit, ContentTree::kLetterSplit + 1}) {
        SCOPED_TRACE(count);
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < count; ++i)
            paths.push_back(std::string(1, char('a' + i % 26)) + " video " + std::to_string(i) + ".mp4");
        paths.back() = "1 first.mp4";
        const ContentTree tree(libraryOf(paths), nullptr, 1);
        const auto& all = tree.allVideos();
        if (count <= ContentTree::kLetterSplit) {
            EXPECT_EQ(all.containers.size(), 0U);
            EXPECT_EQ(all.videos.size(), count);
        } else {
            // Beyond the limit, All videos holds letter containers instead of videos: "#" first
            // for names not starting with a letter, then the letters from A.
            ASSERT_EQ(all.containers.size(), 27U);
            EXPECT_EQ(tree.containerAt(all.containers[0]).title, "#");
            EXPECT_EQ(tree.containerAt(all.containers[1]).title, "A");
            std::size_t total = 0;
            for (const auto index : all.containers) total += tree.containerAt(index).videos.size();
            EXPECT_EQ(total, count);
            // '#' appears as %23 in the container ID.
            EXPECT_EQ(tree.containerAt(all.containers[0]).id, "A/%23");
        }
        // The newest first, at most 50.
        const auto& recent = *tree.container("R");
        ASSERT_EQ(recent.videos.size(), ContentTree::kRecentCount);
        // "1 first.mp4" is the last path given, so it has the largest added time and leads
        // Recently added.
        EXPECT_EQ(tree.videoAt(recent.videos[0]).file.relativePath, "1 first.mp4");
        EXPECT_GT(tree.videoAt(recent.videos[0]).file.added, tree.videoAt(recent.videos[49]).file.added);
    }
}

TEST(ContentTree, UpdateIdsChangeOnlyWhereTheLibraryChanged)
{
    const auto first = libraryOf({"Shows/S1/E1.mp4", "Movies/Film.mp4"});
    const ContentTree before(first, nullptr, 100);
    // The same library built against the previous tree changes nothing, and the update ID stays at
    // 100.
    const ContentTree same(first, &before, 100);
    EXPECT_EQ(same.systemUpdateId(), 100U);
    EXPECT_TRUE(same.changedContainers().empty());

    auto second = first;
    second.videos.push_back({.relativePath = "Shows/S1/E2.mp4", .absolutePath = "/v/E2.mp4", .size = 5, .added = 1});
    // One added video raises the system update ID by one, and only the containers whose listing
    // changed take the new ID.
    const ContentTree after(second, &same, 100);
    EXPECT_EQ(after.systemUpdateId(), 101U);
    std::vector<std::string> changed;
    for (const auto index : after.changedContainers()) changed.push_back(after.containerAt(index).id);
    std::sort(changed.begin(), changed.end());
    // The root shows "All videos"' count of children, which grew.
    EXPECT_EQ(changed, (std::vector<std::string>{"0", "A", "F/Shows", "F/Shows/S1", "R"}));
    EXPECT_EQ(after.container("F/Shows/S1")->updateId, 101U);
    EXPECT_EQ(after.container("F/Movies")->updateId, 100U);

    // A file that grew is a change of its folder, though the names are the same.
    auto third = second;
    // videos[1] is Movies/Film.mp4; only its size differs, yet F/Movies takes the next update ID,
    // 102.
    third.videos[1].size += 1;
    const ContentTree grown(third, &after, 100);
    EXPECT_EQ(grown.systemUpdateId(), 102U);
    EXPECT_EQ(grown.container("F/Movies")->updateId, 102U);
}

TEST(ContentTree, ContinueWatchingHoldsHalfWatchedVideosOfTheLibraryMostRecentFirst)
{
    struct Case {
        const char* path;
        double position;
        bool watched;
        std::int64_t lastWatched;
        // In "Continue watching" and the item's properties.
        bool resumable;
        const char* lastPlaybackPosition;
        bool playedOnce;
    };
    // A video is resumable only when its position is above zero, it is not watched, and it is in
    // the library. Positions print as H:MM:SS without fractions: 52.7 gives 0:00:52 and 3725 gives
    // 1:02:05. A watched video shows a playback count of one.
    const Case cases[] = {
        {"Half.mp4", 52.7, false, 3000, true, "0:00:52", false},
        {"Long/Film.mkv", 3725, false, 5000, true, "1:02:05", false},
        {"Watched.mp4", 0, true, 6000, false, nullptr, true},
        {"Peeked.mp4", 0, false, 7000, false, nullptr, false},
        {"Gone.mp4", 100, false, 8000, false, nullptr, false},
        {"Older.mp4", 20, false, 1000, true, "0:00:20", false},
    };
    TvLibrary library = libraryOf({"Half.mp4", "Long/Film.mkv", "Watched.mp4", "Peeked.mp4", "Older.mp4", "Never.mp4"});
    for (const auto& c : cases)
        library.progress.push_back({.path = c.path,
                                    .position = c.position,
                                    .duration = 4000,
                                    .lastWatched = c.lastWatched,
                                    .watched = c.watched});
    // Progress is sorted newest first, which gives Continue watching the order Film (5000), Half
    // (3000), Older (1000).
    std::sort(library.progress.begin(), library.progress.end(),
              [](const auto& a, const auto& b) { return a.lastWatched > b.lastWatched; });
    const ContentTree tree(library, nullptr, 1);

    const auto* resume = tree.container(ContentTree::kContinueId);
    ASSERT_NE(resume, nullptr);
    EXPECT_EQ(resume->parentId, "0");
    EXPECT_EQ(childTitles(tree, *resume), (std::vector<std::string>{"Film", "Half", "Older"}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto* video = tree.videoByKey(ContentTree::percentEncoded(c.path));
        if (std::string(c.path) == "Gone.mp4") {
            EXPECT_EQ(video, nullptr);
            continue;
        }
        ASSERT_NE(video, nullptr);
        // A "C:" item ID resolves only for resumable videos.
        EXPECT_EQ(tree.item(std::string("C:") + video->key).has_value(), c.resumable);
        DidlText didl("http://192.168.1.2:4000");
        // The video's index is its pointer distance from videoAt(0), so the tree's videos are
        // taken to sit in one contiguous array.
        didl.addItem(tree, tree.allVideos(), std::size_t(video - &tree.videoAt(0)));
        const std::string text = didl.text("*");
        if (c.lastPlaybackPosition)
            EXPECT_NE(text.find(std::string("<upnp:lastPlaybackPosition>") + c.lastPlaybackPosition + "<"),
                      std::string::npos)
                << text;
        else
            EXPECT_EQ(text.find("lastPlaybackPosition"), std::string::npos) << text;
        EXPECT_EQ(text.find("<upnp:playbackCount>1<") != std::string::npos, c.playedOnce) << text;
    }
    // A video with no progress entry gets no playback elements at all.
    const auto* never = tree.videoByKey("Never.mp4");
    DidlText didl("http://192.168.1.2:4000");
    didl.addItem(tree, tree.allVideos(), std::size_t(never - &tree.videoAt(0)));
    EXPECT_EQ(didl.text("*").find("playback"), std::string::npos);

    // A position moved tells TVs: the containers showing that video, and the root, which shows
    // "Continue watching"' count, change; a position in the same second does not.
    auto moved = library;
    // After the sort, back() is Older (lastWatched 1000) and front() is Gone (8000); moving 20 to
    // 20.2 stays within the same second, so nothing changes.
    moved.progress.back().position += 0.2; // "Older", at 20.2 s
    const ContentTree same(moved, &tree, 1);
    EXPECT_EQ(same.systemUpdateId(), 1U);
    // Gone's change has no effect since it is not in the library, but Older marked watched leaves
    // Continue watching.
    moved.progress.front().position = 0; // "Gone", not a video of the library
    moved.progress.back().watched = true;
    const ContentTree finished(moved, &same, 1);
    EXPECT_EQ(finished.systemUpdateId(), 2U);
    std::vector<std::string> changed;
    for (const auto index : finished.changedContainers()) changed.push_back(finished.containerAt(index).id);
    std::sort(changed.begin(), changed.end());
    // Older.mp4 sits at the top level, so "F", "A" and "R" change with it, "C" loses it, and "0"
    // shows C's child count.
    EXPECT_EQ(changed, (std::vector<std::string>{"0", "A", "C", "F", "R"}));
    EXPECT_EQ(childTitles(finished, *finished.container("C")), (std::vector<std::string>{"Film", "Half"}));
}

TEST(SearchCriteria, AnswersWhatTvsAskAndRefusesTheRest)
{
    const ContentTree tree(libraryOf({"Film One.mp4", "Another Film.mkv", "Holiday.mp4"}), nullptr, 1);
    struct Case {
        const char* criteria;
        std::optional<std::vector<std::string>> found;
    };
    // Search results follow byTitle order. "contains" ignores case, the audio class matches
    // nothing, and "@refID exists false" holds for every video. An unsupported property, an
    // unbalanced parenthesis, a missing operand or an empty string all fail to parse.
    const Case cases[] = {
        {"*", std::vector<std::string>{"Another Film", "Film One", "Holiday"}},
        {"dc:title contains \"FILM\"", std::vector<std::string>{"Another Film", "Film One"}},
        {R"(upnp:class derivedfrom "object.item.videoItem" and dc:title contains "one")",
         std::vector<std::string>{"Film One"}},
        {R"(upnp:class derivedfrom "object.item.audioItem" and dc:title contains "one")", std::vector<std::string>{}},
        {R"((dc:title contains "holi" or dc:title contains "other") and @refID exists false)",
         std::vector<std::string>{"Another Film", "Holiday"}},
        {"dc:title = \"Holiday\"", std::vector<std::string>{"Holiday"}},
        {"dc:creator = \"someone\"", std::nullopt},
        {"(dc:title contains \"x\"", std::nullopt},
        {"dc:title contains", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.criteria);
        const auto criteria = SearchCriteria::parse(c.criteria);
        ASSERT_EQ(criteria.has_value(), c.found.has_value());
        if (!criteria) continue;
        std::vector<std::string> found;
        for (const auto index : tree.byTitle())
            if (criteria->matches(tree.videoAt(index))) found.push_back(tree.videoAt(index).title);
        EXPECT_EQ(found, *c.found);
    }
}

TEST(DidlText, ItemsCarryTheirResourcesAndNamesEscaped)
{
    TvLibrary library = libraryOf({"A & <b>.mp4"});
    auto& video = library.videos[0];
    // 3725.5 seconds prints as 1:02:05.500; h264 with aac in MP4 at 720 lines gives the HD AAC
    // profile in protocolInfo.
    video.duration = 3725.5;
    video.width = 1280;
    video.height = 720;
    video.videoCodec = "h264";
    video.audioCodec = "aac";
    video.thumbnailFile = "/cache/t.jpg";
    video.subtitles.push_back({.file = "/videos/A & <b>.srt"});
    // Its own track, converted when fetched, has a URL of the same kind.
    video.subtitles.push_back({.language = "eng", .track = 0});
    const ContentTree tree(library, nullptr, 1);
    DidlText didl("http://192.168.1.2:4000");
    didl.addItem(tree, tree.allVideos(), 0);
    const std::string text = didl.text("*");
    const std::string protocolInfo = std::string(R"(protocolInfo="http-get:*:video/mp4:DLNA.ORG_PN=AVC_MP4_HP_HD_AAC;)")
                                     + R"(DLNA.ORG_OP=01;DLNA.ORG_FLAGS=01700000000000000000000000000000")";
    const std::string caption = std::string(R"(<sec:CaptionInfoEx sec:type="srt">)")
                                + "http://192.168.1.2:4000/sub/A%20%26%20%3Cb%3E.mp4/0.srt";
    for (const char* expected :
         {"<dc:title>A &amp; &lt;b&gt;</dc:title>", "id=\"A:A%20%26%20%3Cb%3E.mp4\"", "parentID=\"A\"",
          "duration=\"1:02:05.500\"", "resolution=\"1280x720\"", protocolInfo.c_str(),
          ">http://192.168.1.2:4000/res/A%20%26%20%3Cb%3E.mp4</res>", "dlna:profileID=\"JPEG_TN\"",
          ">http://192.168.1.2:4000/art/A%20%26%20%3Cb%3E.mp4</upnp:albumArtURI>", caption.c_str(),
          "protocolInfo=\"http-get:*:text/srt:*\"",
          "<sec:CaptionInfoEx sec:type=\"srt\">http://192.168.1.2:4000/sub/A%20%26%20%3Cb%3E.mp4/1.srt<"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

// TVs take SubRip: a film's text tracks are offered (as their place among its subtitle streams,
// which FFmpeg's "0:s:N" names), its picture tracks are not.
TEST(TvLibraryFeed, OffersAFilmsOwnTextSubtitleTracksNotItsPictureOnes)
{
    using Subtitle = MediaDetails::Subtitle;
    struct Case {
        const char* name;
        std::vector<Subtitle> tracks;
        std::vector<TvLibrary::Subtitle> offered;
    };
    // Text tracks are offered with their index among all subtitle streams, so picture tracks still
    // count toward the index (ASS is track 2); a language of "und" is left out of the offer.
    const Case cases[] = {
        {"none", {}, {}},
        {"subrip, PGS, ASS",
         {{.codec = "subrip", .text = true, .language = "eng"},
          {.codec = "hdmv_pgs_subtitle", .text = false, .language = "fre"},
          {.codec = "ass", .text = true, .language = "und"}},
         {{.language = "eng", .track = 0}, {.track = 2}}},
        {"DVD pictures only", {{.codec = "dvd_subtitle", .text = false}}, {}},
        {"mov_text and WebVTT",
         {{.codec = "mov_text", .text = true}, {.codec = "webvtt", .text = true}},
         {{.track = 0}, {.track = 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MediaDetails details{.state = MediaDetails::State::ready, .duration = 60.0, .container = "matroska,webm"};
        details.subtitles = c.tracks;
        TvLibrary::Video video;
        TvLibraryFeed::describe(video, details);
        EXPECT_EQ(video.subtitles, c.offered);
    }
}

TEST(DlnaProfile, NamesAProfileOnlyWhenTheDetailsShowOne)
{
    struct Case {
        const char* path;
        const char* video;
        const char* audio;
        int height;
        const char* mime;
        const char* profile;
    };
    // A profile is named only for h264 with aac or ac3 in MP4 or MKV; 480 lines gives SD and 1080
    // gives HD. The extension is matched without regard to case, and a path with no extension
    // falls back to video/mpeg with no profile.
    const Case cases[] = {
        {"a.mp4", "h264", "aac", 480, "video/mp4", "AVC_MP4_MP_SD_AAC_MULT5"},
        {"a.MP4", "h264", "aac", 1080, "video/mp4", "AVC_MP4_HP_HD_AAC"},
        {"a.mkv", "h264", "ac3", 1080, "video/x-matroska", "AVC_MKV_HP_HD_AC3"},
        {"a.mkv", "hevc", "aac", 1080, "video/x-matroska", ""},
        {"a.avi", "mpeg4", "mp3", 480, "video/x-msvideo", ""},
        {"a.mp4", "", "", 0, "video/mp4", ""},
        {"noextension", "", "", 0, "video/mpeg", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The width is four thirds of the height: 480 gives 640.
        const TvLibrary::Video video{.relativePath = c.path,
                                     .width = c.height * 4 / 3,
                                     .height = c.height,
                                     .videoCodec = c.video,
                                     .audioCodec = c.audio};
        const auto profile = DlnaProfile::of(video);
        EXPECT_EQ(profile.mimeType, c.mime);
        EXPECT_EQ(profile.name, c.profile);
    }
}

TEST(RequestGuard, BoundsRatesPerAddressAndCallbacksToTheSubscriber)
{
    RequestGuard guard;
    const auto now = RequestGuard::Clock::now();
    // All kSearchesPerAddress searches at one instant pass and the next is refused. Another
    // address is counted on its own, and one second later the first address may search again.
    for (std::size_t i = 0; i < RequestGuard::kSearchesPerAddress; ++i) EXPECT_TRUE(guard.allowSearch("10.0.0.1", now));
    EXPECT_FALSE(guard.allowSearch("10.0.0.1", now));
    EXPECT_TRUE(guard.allowSearch("10.0.0.2", now));
    EXPECT_TRUE(guard.allowSearch("10.0.0.1", now + std::chrono::seconds(1)));

    struct Case {
        const char* callback;
        bool allowed;
    };
    // A callback passes only when every bracketed URL is plain http to exactly the requesting
    // address, on any port. A second host, a longer address, a host name extending the address,
    // https, missing or unclosed brackets and an empty value are all refused.
    const Case cases[] = {
        {"<http://10.0.0.1:4000/event>", true},
        {"<http://10.0.0.1/event><http://10.0.0.1:5000/>", true},
        {"<http://10.0.0.1:4000/event><http://10.0.0.9:4000/event>", false},
        {"<http://10.0.0.10:4000/event>", false},
        {"<http://10.0.0.1.evil:4000/>", false},
        {"<https://10.0.0.1:4000/event>", false},
        {"http://10.0.0.1:4000/event", false},
        {"<http://10.0.0.1:4000/event", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RequestGuard::callbackAllowed(c.callback, "10.0.0.1"), c.allowed) << c.callback;
}

} // namespace
} // namespace lumora
