/*
 * Checks VideoFileModel, the record for one video file, and the compact JSON writer it relies on.
 * The name cases fix how the last path component is taken. The JSON cases fix member order,
 * defaults for missing or null members, how real sizes become integers, and that a wrongly typed
 * member is refused. The record cases cover copyWith, equality, hash and text. The duration cases
 * tie toJson, toString and fromJson to one plain real-number form that reads back as the same
 * double.
 */
#include <limits>

#include <gtest/gtest.h>

#include "models/video_file/video_file_model.hpp"
#include "utils/text_form.hpp"

using lumora::Json;
using lumora::JsonDecodeError;
using lumora::VideoFileModel;

// One row of the name table: the path given to the constructor and the name() it must yield.
struct NameCase {
    const char* path;
    const char* name;
};

class VideoFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(VideoFileName, TakesLastComponent)
{
    EXPECT_EQ(VideoFileModel(GetParam().path, 0).name(), GetParam().name);
}

// Trailing separators are dropped before the last component is taken, so "/movies//" gives
// "movies", while "" and "/" leave nothing. A backslash splits the Windows-style path, but stays
// inside the name when the path uses forward slashes. Bytes that are not UTF-8 are kept as they
// are.
INSTANTIATE_TEST_SUITE_P(Paths, VideoFileName,
                         ::testing::Values(NameCase{"/home/ana/film.mp4", "film.mp4"},
                                           NameCase{R"(C:\media\film.mp4)", "film.mp4"}, NameCase{"/movies/", "movies"},
                                           NameCase{"/movies//", "movies"}, NameCase{"film.mkv", "film.mkv"},
                                           NameCase{"", ""}, NameCase{"/", ""},
                                           NameCase{"/Ünïcode dir/ñ.webm", "ñ.webm"},
                                           NameCase{R"(/films/back\slash.mp4)", R"(back\slash.mp4)"},
                                           NameCase{"/films/\xff\xfe.mkv", "\xff\xfe.mkv"}));

TEST(VideoFileModelJson, EncodesMembersInOrderWithRealDuration)
{
    const VideoFileModel file("/v/a \"b\".mp4", 1536);
    // dump escapes the quote inside the path, and the duration left at its default is written as
    // the real 0.0 rather than the integer 0.
    EXPECT_EQ(file.toJson().dump(), R"({"path":"/v/a \"b\".mp4","size":1536,"duration":0.0,"thumbnail":""})");
    EXPECT_EQ(VideoFileModel("/v/x", 1, 5).toJson().dump(),
              R"({"path":"/v/x","size":1,"duration":5.0,"thumbnail":""})");
    // 1536 bytes is 1536 / 1024 = 1.5 KB, written with two decimals.
    EXPECT_EQ(file.sizeText(), "1.50 KB");
}

struct DecodeCase {
    const char* json;
    VideoFileModel expected;
};

class VideoFileDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(VideoFileDecode, ReadsMembersWithDefaults)
{
    // On a mismatch the decoded record's toString text is printed beside the failure.
    const auto decoded = VideoFileModel::fromJson(Json::parse(GetParam().json));
    EXPECT_EQ(decoded, GetParam().expected) << decoded.toString();
}

// Missing and null members both take the default-constructed values. A real size is cut toward
// zero, so 12.9 gives 12 and -12.9 gives -12. A size beyond int64, such as 1e30, is held at
// INT64_MAX. An integer duration 5 becomes 5.0, and unknown members such as "extra" are skipped.
INSTANTIATE_TEST_SUITE_P(
    Json, VideoFileDecode,
    ::testing::Values(DecodeCase{"{}", VideoFileModel()},
                      DecodeCase{R"({"path":null,"size":null,"duration":null,"thumbnail":null})", VideoFileModel()},
                      DecodeCase{R"({"path":"/a","size":12.9})", VideoFileModel("/a", 12)},
                      DecodeCase{R"({"size":-12.9})", VideoFileModel("", -12)},
                      DecodeCase{R"({"duration":5})", VideoFileModel("", 0, 5.0)},
                      DecodeCase{R"({"path":"/a","extra":[1,2],"thumbnail":"t"})", VideoFileModel("/a", 0, 0.0, "t")},
                      DecodeCase{R"({"size":1e30})", VideoFileModel("", INT64_MAX)}));

// Any wrongly typed member fails the whole record instead of falling back to its default; even the
// text "12" is not read as a size. A root that is an array or a string fails the same way.
TEST(VideoFileModelJson, WrongMemberTypeFailsTheWholeRecord)
{
    for (const char* json :
         {R"({"path":5})", R"({"size":"12"})", R"({"duration":true})", R"({"thumbnail":[]})", R"([])", R"("text")"})
        EXPECT_THROW(VideoFileModel::fromJson(Json::parse(json)), JsonDecodeError) << json;
}

TEST(VideoFileModelJson, NonAsciiWrittenAsIsAndRoundTrips)
{
    const VideoFileModel file("/видео/фильм.mkv", 42, 1.25, "");
    const std::string text = file.toJson().dump();
    EXPECT_NE(text.find("фильм"), std::string::npos);
    EXPECT_EQ(VideoFileModel::fromJson(Json::parse(text)), file);
}

TEST(VideoFileModelRecord, CopyWithEqualityHashAndText)
{
    const VideoFileModel file("/a.mp4", 10);
    // Only the designated member changes. An empty set of changes gives a copy with the original's
    // hash.
    const auto copy = file.copyWith({.size = 20});
    EXPECT_EQ(copy, VideoFileModel("/a.mp4", 20));
    EXPECT_NE(copy, file);
    EXPECT_EQ(file.copyWith({}).hash(), file.hash());
    // toString lists members in the JSON order, writes the duration in the same "0.0" form, and
    // leaves nothing after the label of an empty thumbnail.
    EXPECT_EQ(file.toString(), "VideoFileModel(path: /a.mp4, size: 10, duration: 0.0, thumbnail: )");
}

// Clients read "duration" as a real number: a whole one keeps every digit and ".0", however large.
TEST(VideoFileModelJson, DurationIsWrittenAsARealNumberInPlainForm)
{
    struct Case {
        double duration;
        const char* written;
    };
    // Values up to 1e22 keep all their digits. 123456789012345678 has no exact double: the nearest
    // one prints as 123456789012345680, and that text parses back to the same double. -0.0 keeps
    // its sign. 1e-7, not a whole number, keeps the exponent form nlohmann writes.
    const Case cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {5, "5.0"},
        {1.5, "1.5"},
        {7200.25, "7200.25"},
        {1e14, "100000000000000.0"},
        {999999999999999.0, "999999999999999.0"},
        {1e15, "1000000000000000.0"},
        {-1e15, "-1000000000000000.0"},
        {123456789012345678.0, "123456789012345680.0"},
        {1e22, "10000000000000000000000.0"},
        {1e-7, "1e-07"},
    };
    for (const auto& c : cases) {
        const VideoFileModel file("/v/x", 1, c.duration);
        EXPECT_EQ(lumora::compactJson(file.toJson()),
                  std::string(R"({"path":"/v/x","size":1,"duration":)") + c.written + R"(,"thumbnail":""})")
            << c.written;
        // The text form must match the JSON digit for digit, so the two writers cannot drift
        // apart.
        EXPECT_EQ(file.toString(),
                  std::string("VideoFileModel(path: /v/x, size: 1, duration: ") + c.written + ", thumbnail: )");
        // What is written reads back as the same duration.
        EXPECT_EQ(VideoFileModel::fromJson(Json::parse(lumora::compactJson(file.toJson()))).duration(), c.duration)
            << c.written;
    }
}

// The writer differs from nlohmann's only in whole real numbers: texts, other numbers and bytes
// that are not UTF-8 come out as before.
TEST(CompactJson, WritesAsNlohmannDoesExceptWholeRealNumbers)
{
    // The value mixes every JSON kind: a negative integer, the unsigned 64-bit maximum, non-whole
    // reals, a control character and non-ASCII text to escape, empty containers and an empty key.
    Json value =
        Json::parse(R"({"a":[1,-2,18446744073709551615,2.5,1e-07,true,null,"q\"\u0001ü"],"b":{},"c":[],"":{"x":{}}})");
    // "\xff" is not UTF-8. The reference dump uses error_handler_t::replace, so compactJson must
    // replace such bytes the same way instead of throwing.
    value["d"] = "bad \xff byte";
    // NaN and infinity have no JSON form; compactJson must write whatever dump writes for them.
    value["e"] = std::numeric_limits<double>::quiet_NaN();
    value["f"] = std::numeric_limits<double>::infinity();
    EXPECT_EQ(lumora::compactJson(value), value.dump(-1, ' ', false, Json::error_handler_t::replace));
    EXPECT_EQ(lumora::compactJson(Json(1e15)), "1000000000000000.0");
    // The stock dump gives the exponent form for the same value. Whole reals like this are the
    // only place the two writers part.
    EXPECT_EQ(Json(1e15).dump(), "1e+15");
}
