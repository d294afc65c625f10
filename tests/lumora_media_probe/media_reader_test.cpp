/*
 * Runs MediaReader and KeyFrameFinder on media files that a fixtures script writes once into a
 * temporary folder shared by every test of the suite. MediaReader::read returns a JSON object with
 * "ok" and either the file's details or an "error" text, and writes a JPEG thumbnail to the path
 * it is given. KeyFrameFinder::find answers with the key frame that a stream starting at a given
 * time begins with. Those answers are checked against ffprobe's own packet listing. Tests add
 * their own files to the same folder.
 */
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <QFile>
#include <QProcess>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "lumora_test/event_loop.hpp"
#include "key_frame_finder.hpp"
#include "media_reader.hpp"

using lumora_media_probe::KeyFrameFinder;
using lumora_media_probe::MediaReader;
using Json = nlohmann::ordered_json;

namespace {

class MediaReaderTest : public ::testing::Test {
protected:
    // The command is LUMORA_MEDIA_FIXTURES followed by the folder path in single quotes. A
    // non-zero exit fails the suite, since every test reads the files it makes.
    static void SetUpTestSuite()
    {
        folder = new QTemporaryDir();
        const std::string command = std::string(LUMORA_MEDIA_FIXTURES) + " '" + folder->path().toStdString() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void TearDownTestSuite()
    {
        // Deleting the QTemporaryDir removes the folder with the fixtures and everything the tests
        // wrote there.
        delete folder;
        folder = nullptr;
    }
    static std::string path(const std::string& name)
    {
        // Every name resolves inside the shared folder, so fixtures, thumbnails and written files
        // sit side by side.
        return folder->filePath(QString::fromStdString(name)).toStdString();
    }
    static void write(const std::string& name, const QByteArray& bytes)
    {
        // WriteOnly truncates a file that already exists, so a name can be written again.
        QFile file(QString::fromStdString(path(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    static QTemporaryDir* folder;
};

QTemporaryDir* MediaReaderTest::folder = nullptr;

// Mean luma and its spread over the picture: a real frame of testsrc2 is bright and varied.
std::pair<double, double> lumaOf(const QImage& image)
{
    // qGray folds each pixel to one 0–255 value. The spread is the standard deviation, taken as
    // the mean of squares minus the squared mean. std::max keeps rounding from handing sqrt a
    // small negative number.
    double sum = 0;
    double squares = 0;
    const double count = double(image.width()) * image.height();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const double luma = qGray(image.pixel(x, y));
            sum += luma;
            squares += luma * luma;
        }
    const double mean = sum / count;
    return {mean, std::sqrt(std::max(0.0, squares / count - mean * mean))};
}

TEST_F(MediaReaderTest, ReadsTheDetailsAndAPictureOfEachGoodFile)
{
    struct Case {
        std::string name;
        double duration;
        std::string container;
        std::string videoCodec;
        Json audio;
        Json subtitles;
    };
    // Each case gives the audio and subtitle streams in the order read reports them, with language
    // and title as the container stores them. hevc.mkv has neither kind.
    const std::vector<Case> cases = {
        {"h264_aac.mp4", 5.0, "mp4", "h264",
         Json::parse(R"([{"codec":"aac","channels":1,"language":"und","title":""}])"), Json::array()},
        {"h264_ac3.mkv", 3.0, "matroska", "h264",
         Json::parse(R"([{"codec":"ac3","channels":6,"language":"eng","title":""}])"),
         Json::parse(R"([{"codec":"subrip","text":true,"language":"fre","title":"French"}])")},
        {"hevc.mkv", 3.0, "matroska", "hevc", Json::array(), Json::array()},
    };
    const MediaReader reader;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string thumbnail = path(c.name + ".jpg");
        // The thumbnail goes next to the video under the video's name plus ".jpg", so each case
        // has its own.
        const Json details = reader.read(path(c.name), thumbnail);
        ASSERT_TRUE(details["ok"].get<bool>()) << details.dump();
        EXPECT_NEAR(details["duration"].get<double>(), c.duration, 0.1);
        EXPECT_EQ(details["container"], c.container);
        EXPECT_EQ(details["video"]["codec"], c.videoCodec);
        EXPECT_EQ(details["video"]["width"], 320);
        EXPECT_EQ(details["video"]["height"], 240);
        EXPECT_EQ(details["audio"], c.audio);
        EXPECT_EQ(details["subtitles"], c.subtitles);
        EXPECT_TRUE(details["thumbnail"].get<bool>());

        QImage picture(QString::fromStdString(thumbnail), "JPEG");
        ASSERT_FALSE(picture.isNull());
        // The thumbnail must be kThumbnailWidth wide and 240 high for these 320×240 sources.
        EXPECT_EQ(picture.width(), MediaReader::kThumbnailWidth);
        EXPECT_EQ(picture.height(), 240);
        // h264_aac.mp4 is black for its first second, where a tenth of its length falls.
        const auto [mean, spread] = lumaOf(picture);
        // On the 0–255 scale, a mean above 60 and a spread above 20 separate a frame of the test
        // pattern from a black or flat one.
        EXPECT_GT(mean, 60) << "a dark picture was taken";
        EXPECT_GT(spread, 20) << "a flat picture was taken";
        // No ".part" file may remain next to the thumbnail once read has returned.
        EXPECT_FALSE(QFile::exists(QString::fromStdString(thumbnail + ".part")));
    }
}

// A phone records an upright video as landscape pictures plus a display matrix; its picture must
// be upright too. Each fixture is light on its left half; where that half is shown (as ffmpeg's own
// player turns it) says which way the picture was turned.
TEST_F(MediaReaderTest, TurnsThePictureAsPlayersShowIt)
{
    enum class Light { bottom, right, top };
    struct Case {
        std::string name;
        int height;
        Light light;
    };
    const int width = MediaReader::kThumbnailWidth;
    // A 90 or 270 degree turn gives a portrait picture, 4/3 as high as wide. & binds looser than *
    // and /, so & ~1 rounds the whole product down to even; a width of 250 would give 333, then
    // 332. A 180 degree turn keeps the 3/4 landscape shape.
    const std::vector<Case> cases = {
        {"turned_90.mp4", width * 4 / 3 & ~1, Light::bottom},
        {"turned_180.mp4", width * 3 / 4, Light::right},
        {"turned_270.mp4", width * 4 / 3 & ~1, Light::top},
    };
    const MediaReader reader;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string thumbnail = path(c.name + ".jpg");
        ASSERT_TRUE(reader.read(path(c.name), thumbnail)["thumbnail"].get<bool>());
        const QImage picture(QString::fromStdString(thumbnail), "JPEG");
        ASSERT_EQ(picture.width(), width);
        ASSERT_EQ(picture.height(), c.height);
        const int w = picture.width();
        const int h = picture.height();
        // Each half leaves out an 8-pixel band around the middle, so pixels where light meets dark
        // count in neither half.
        const QImage top = picture.copy(0, 0, w, h / 2 - 4);
        const QImage bottom = picture.copy(0, h / 2 + 4, w, h / 2 - 4);
        const QImage left = picture.copy(0, 0, w / 2 - 4, h);
        const QImage right = picture.copy(w / 2 + 4, 0, w / 2 - 4, h);
        // A half counts as lit above a mean of 200 and as dark below 50; it takes both conditions
        // at once to pass.
        const auto lit = [](const QImage& part) { return lumaOf(part).first > 200; };
        const auto dark = [](const QImage& part) { return lumaOf(part).first < 50; };
        switch (c.light) {
        case Light::bottom: EXPECT_TRUE(lit(bottom) && dark(top)); break;
        case Light::right: EXPECT_TRUE(lit(right) && dark(left)); break;
        case Light::top: EXPECT_TRUE(lit(top) && dark(bottom)); break;
        }
    }
}

TEST_F(MediaReaderTest, RefusesBrokenFilesAndEverythingThatWouldReadAnotherFile)
{
    // A playlist and a concatenation list naming a good file: followed, they would give details.
    write("playlist.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:5\n#EXTINF:5,\n" + QByteArray::fromStdString(path("hevc.mkv"))
                              + "\n#EXT-X-ENDLIST\n");
    write("concat.mp4", "ffconcat version 1.0\nfile '" + QByteArray::fromStdString(path("hevc.mkv")) + "'\n");
    write("empty.mp4", "");
    // Opening a named pipe for reading waits for a writer, and folder.mkv is a directory with a
    // video extension; both must be refused rather than read.
    ASSERT_EQ(::mkfifo(path("pipe.mp4").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(path("folder.mkv").c_str(), 0700), 0);

    const MediaReader reader;
    // truncated.mp4 and random.mp4 come from the fixtures script. missing.mp4 is never made.
    for (const std::string name : {"truncated.mp4", "random.mp4", "playlist.mp4", "concat.mp4", "empty.mp4", "pipe.mp4",
                                   "folder.mkv", "missing.mp4"}) {
        SCOPED_TRACE(name);
        const std::string thumbnail = path(name + ".jpg");
        const Json details = reader.read(path(name), thumbnail);
        EXPECT_FALSE(details["ok"].get<bool>()) << details.dump();
        EXPECT_TRUE(details["error"].is_string());
        // A refused file leaves no thumbnail behind.
        EXPECT_FALSE(QFile::exists(QString::fromStdString(thumbnail)));
    }
}

// The video key frames ffprobe lists over the whole file, in seconds from the file's start (the
// times the app's ffprobe lookup names).
std::vector<double> keyFramesByFfprobe(const std::string& file)
{
    // Lists time and flags for each packet of the first video stream, plus the format's start
    // time.
    QProcess ffprobe;
    ffprobe.start("ffprobe", {"-v", "error", "-of", "json", "-select_streams", "v:0", "-show_entries",
                              "packet=pts_time,flags:format=start_time", QString::fromStdString(file)});
    // The 30-second wait is stretched by lumora_test::scaled.
    EXPECT_TRUE(ffprobe.waitForFinished(int(lumora_test::scaled(std::chrono::seconds(30)).count())));
    const auto listing = Json::parse(ffprobe.readAllStandardOutput().toStdString());
    // ffprobe's JSON gives times as strings, hence stod. Subtracting the format's start time gives
    // times from the file's start. A flag string beginning with "K" marks a key frame, and
    // std::max keeps a frame before the origin at 0.
    const double origin = std::stod(listing["format"]["start_time"].get<std::string>());
    std::vector<double> found;
    for (const auto& packet : listing["packets"])
        if (packet["flags"].get<std::string>().starts_with("K"))
            found.push_back(std::max(0.0, std::stod(packet["pts_time"].get<std::string>()) - origin));
    return found;
}

TEST_F(MediaReaderTest, FindsTheKeyFrameAStreamFromATimeBeginsWithAsFfprobeListsIt)
{
    for (const std::string name : {"keyed.mp4", "keyed.mkv"}) {
        SCOPED_TRACE(name);
        const auto keyFrames = keyFramesByFfprobe(path(name));
        // The fixtures give each file five key frames; without them, the index checks below would
        // be meaningless.
        ASSERT_EQ(keyFrames.size(), 5u);
        const KeyFrameFinder finder;
        // Before the first key frame (the Matroska copy's video starts late), exactly on one, just
        // before and after one, between two, in the last stretch and past the end.
        for (const double start :
             {0.0, 0.01, 2.0, keyFrames[1], keyFrames[1] - 0.01, keyFrames[1] + 0.01, 5.3, 9.9, 30.0}) {
            SCOPED_TRACE(start);
            // The expected answer is the last key frame at or before the start, with 0.5 ms of
            // slack, or the first key frame when the start comes before all of them. For example,
            // keyFrames[1] - 0.01 expects keyFrames[0], keyFrames[1] + 0.01 expects keyFrames[1],
            // and 30.0 expects the last one.
            double expected = keyFrames.front();
            for (const double at : keyFrames)
                if (at <= start + 0.0005) expected = at;
            const Json answer = finder.find(path(name), start);
            ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
            ASSERT_TRUE(answer["keyFrame"].is_number()) << answer.dump();
            EXPECT_NEAR(answer["keyFrame"].get<double>(), expected, 0.0005);
            // Each answer also carries the file's length, about 10 seconds for both fixtures.
            EXPECT_NEAR(answer["duration"].get<double>(), 10.0, 0.1);
        }
    }
}

TEST_F(MediaReaderTest, AKeyFrameIsUnknownWithoutAnIndexAndAnUnreadableFileIsAnError)
{
    const KeyFrameFinder finder;
    // MPEG-TS has no index: a seek there is a search that lands near the time.
    const Json unindexed = finder.find(path("keyed.ts"), 5.0);
    EXPECT_TRUE(unindexed["ok"].get<bool>()) << unindexed.dump();
    // The answer is still ok, but keyFrame is the text "unknown" instead of a time.
    EXPECT_EQ(unindexed["keyFrame"], "unknown");
    // Files that cannot be read give ok false and an error text, not an "unknown" key frame.
    for (const std::string name : {"truncated.mp4", "random.mp4", "missing.mp4"}) {
        const Json answer = finder.find(path(name), 1.0);
        EXPECT_FALSE(answer["ok"].get<bool>()) << name << answer.dump();
        EXPECT_TRUE(answer["error"].is_string()) << name;
    }
}

} // namespace
