/*
 * Checks how a video's subtitle tracks are found and described. Sidecar files are found in a
 * temporary folder, and embedded streams come from probe JSON that MediaProbe parses. The test
 * also checks the JSON listing the player reads, the video key frame a stream starts from, and the
 * naming of language codes. MediaProbe::parse feeds both SubtitleTracks::embedded and the
 * key-frame lookup.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "services/media_stream/media_probe.hpp"
#include "services/media_stream/subtitle_tracks.hpp"

using lumora::MediaProbe;
using lumora::SubtitleTracks;

namespace {

// A sidecar must start with "My.Film." exactly, so "my.film.srt" and "My.Film2.srt" are left out.
// It must end in srt or vtt in any case, so "VTT" counts while ".sub" and ".txt" do not. The part
// in between names the track: a language code becomes its name, with "forced" added as "(forced)",
// and anything else is used as it stands ("Director", "mkv"). With nothing in between, the file
// name is the label. The order is case-sensitive by character, so "Director" sorts before "en",
// and "mkv.srt" before "srt".
TEST(SubtitleTracks, SidecarsAreTheTextFilesWithTheVideosBaseNameInNameOrder)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const char* name : {"My.Film.mkv", "My.Film.srt", "My.Film.en.srt", "My.Film.eng.VTT", "My.Film.fr.forced.srt",
                             "My.Film.Director.srt", "My.Film.mkv.srt", "My.Film2.srt", "my.film.srt", "Other.srt",
                             "My.Film.sub", "My.Film.en.txt"}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A folder whose name matches must not be listed as a track.
    QDir(folder.path()).mkdir("My.Film.de.srt");
    const auto found = SubtitleTracks::sidecars(folder.filePath("My.Film.mkv"));
    std::vector<std::tuple<std::string, std::string, std::string, QString>> seen;
    // Only file names are compared, since the temporary folder's path changes on each run.
    for (const auto& t : found) seen.emplace_back(t.id, t.label, t.language, QFileInfo(t.file).fileName());
    const decltype(seen) expected = {
        {"file-0", "Director", "", "My.Film.Director.srt"},
        {"file-1", "English", "en", "My.Film.en.srt"},
        {"file-2", "English", "eng", "My.Film.eng.VTT"},
        {"file-3", "French (forced)", "fr", "My.Film.fr.forced.srt"},
        {"file-4", "mkv", "", "My.Film.mkv.srt"},
        {"file-5", "My.Film.srt", "", "My.Film.srt"},
    };
    EXPECT_EQ(seen, expected);
}

// Embedded ids count subtitle streams only, so stream index 1 is track-0 and index 3 is track-1. A
// title wins over the language, and with neither the label is "Track" plus the position plus one
// (track-2 becomes "Track 3"). "und" gives no language field. Picture codecs such as
// hdmv_pgs_subtitle and dvd_subtitle get text false and no url.
TEST(SubtitleTracks, EmbeddedTextTracksGetAUrlAndPictureTracksAreListedAsNotShown)
{
    const auto probe = MediaProbe::parse(R"({"streams": [
        {"index": 0, "codec_type": "video", "codec_name": "h264"},
        {"index": 1, "codec_type": "subtitle", "codec_name": "subrip", "tags": {"language": "eng"}},
        {"index": 2, "codec_type": "audio", "codec_name": "ac3"},
        {"index": 3, "codec_type": "subtitle", "codec_name": "hdmv_pgs_subtitle", "tags": {"language": "ger", "title": "Forced"}},
        {"index": 4, "codec_type": "subtitle", "codec_name": "ass", "tags": {"language": "und"}},
        {"index": 5, "codec_type": "subtitle", "codec_name": "dvd_subtitle"},
        {"index": 6, "codec_type": "subtitle", "codec_name": "mov_text", "tags": {"title": "Commentary"}}],
        "format": {"duration": "5400.5", "start_time": "0.000000"}})");
    ASSERT_TRUE(probe.has_value());
    // Duration is read from the format's text value "5400.5".
    EXPECT_EQ(probe->duration(), 5400.5);
    auto tracks = SubtitleTracks::embedded(*probe);
    SubtitleTracks::Track file{.id = "file-0", .label = "English", .language = "en"};
    // A sidecar track is put in front, so file and embedded sources are shown in one listing, each
    // with its own source.
    tracks.insert(tracks.begin(), file);
    // The video path is percent-encoded as UTF-8 with its "/" kept: "é" becomes %C3%A9, a space
    // %20 and "&" %26, and each url ends in "/<id>.vtt".
    EXPECT_EQ(
        SubtitleTracks::listing(tracks, "Fée & co/1.mkv").toStdString(),
        R"j({"tracks":[)j"
        R"j({"id":"file-0","label":"English","language":"en","source":"file","text":true,"url":"/subtitles/F%C3%A9e%20%26%20co/1.mkv/file-0.vtt"},)j"
        R"j({"id":"track-0","label":"English","language":"eng","source":"embedded","text":true,"url":"/subtitles/F%C3%A9e%20%26%20co/1.mkv/track-0.vtt"},)j"
        R"j({"id":"track-1","label":"Forced (picture subtitles, not shown)","language":"ger","source":"embedded","text":false},)j"
        R"j({"id":"track-2","label":"Track 3","source":"embedded","text":true,"url":"/subtitles/F%C3%A9e%20%26%20co/1.mkv/track-2.vtt"},)j"
        R"j({"id":"track-3","label":"Track 4 (picture subtitles, not shown)","source":"embedded","text":false},)j"
        R"j({"id":"track-4","label":"Commentary","source":"embedded","text":true,"url":"/subtitles/F%C3%A9e%20%26%20co/1.mkv/track-4.vtt"}]})j");
}

// Only key frames of video streams count, and a start is counted from the file's start_time. With
// start_time 1.5 and a key frame at 11.5, asking for 10.0 returns 10.0. With no format, start_time
// is taken as 0. With 5.0 asked for, the audio frame at 4.9 is skipped and the video key frame at
// 5.006 is returned.
TEST(MediaProbe, AStreamBeginsAtTheLastVideoKeyFrameBeforeItsStartCountedFromTheFilesStart)
{
    struct Case {
        const char* name;
        const char* json;
        double start;
        std::optional<double> keyFrame;
        int packets;
    };
    const Case cases[] = {
        {"audio first, then the key frame",
         R"({"packets":[{"stream_index":1,"pts_time":"4.9","flags":"K_"},{"stream_index":0,"pts_time":"5.006","flags":"K_"}],
             "streams":[{"index":0,"codec_type":"video"},{"index":1,"codec_type":"audio"}],"format":{"start_time":"0.000"}})",
         5.0, 5.006, 2},
        {"a file that starts later",
         R"({"packets":[{"stream_index":0,"pts_time":"11.5","flags":"K_"}],
             "streams":[{"index":0,"codec_type":"video"}],"format":{"start_time":"1.5"}})",
         10.0, 10.0, 1},
        {"a seek that lands early (a subtitle still showing began at 0.5 s)",
         R"({"packets":[{"stream_index":2,"pts_time":"0.5","flags":"K_"},{"stream_index":0,"pts_time":"0","flags":"K_"},
                        {"stream_index":0,"pts_time":"2","flags":"K_"},{"stream_index":0,"pts_time":"2.04","flags":"__"},
                        {"stream_index":0,"pts_time":"12","flags":"K_"},{"stream_index":0,"pts_time":"14","flags":"K_"}],
             "streams":[{"index":0,"codec_type":"video"},{"index":2,"codec_type":"subtitle"}]})",
         13.0, 12.0, 6},
        {"a key frame asked for by its own time", R"({"packets":[{"stream_index":0,"pts_time":"2","flags":"K_"},
             {"stream_index":0,"pts_time":"4.004","flags":"K_"}],"streams":[{"index":0,"codec_type":"video"}]})",
         4.004, 4.004, 2},
        {"no key frame listed",
         R"({"packets":[{"stream_index":0,"pts_time":"3","flags":"__"}],"streams":[{"index":0,"codec_type":"video"}]})",
         3.0, std::nullopt, 1},
        {"sound only",
         R"({"packets":[{"stream_index":0,"pts_time":"3","flags":"K_"}],"streams":[{"index":0,"codec_type":"audio"}]})",
         3.0, std::nullopt, 1},
        {"cut after its header", R"({"packets":[],"streams":[{"index":0,"codec_type":"video"}]})", 0.0, std::nullopt,
         0},
    };
    for (const auto& c : cases) {
        const auto probe = MediaProbe::parse(c.json);
        ASSERT_TRUE(probe.has_value()) << c.name;
        EXPECT_EQ(probe->keyFrameAtOrBefore(c.start), c.keyFrame) << c.name;
        // packets() counts every listed packet, including frames that are not key frames and
        // packets of other streams, so case three gives 6.
        EXPECT_EQ(probe->packets(), c.packets) << c.name;
    }
    // Text that is not JSON, such as a tool's error message, gives no probe.
    EXPECT_FALSE(MediaProbe::parse("Invalid data found when processing input").has_value());
}

TEST(SubtitleTracks, LanguageCodesOfTwoAndThreeLettersAreNamed)
{
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"en", "English"},     {"eng", "English"},   {"FR", "French"},          {"ger", "German"},  {"deu", "German"},
        {"und", std::nullopt}, {"xx", std::nullopt}, {"english", std::nullopt}, {"", std::nullopt},
    };
    // Codes are matched in any case, and both "ger" and "deu" give German. "und", unknown codes,
    // full names and an empty string give nullopt.
    for (const auto& [code, name] : cases) EXPECT_EQ(SubtitleTracks::languageName(code), name) << code;
}

} // namespace
