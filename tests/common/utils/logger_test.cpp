/*
 * Tests the Logger: the exact byte form of a line, how message values are rendered, and where
 * lines go. A line is a coloured level tag, two spaces, the message and an optional error suffix.
 * Standard output is replaced by a temporary file held in CapturedOutput. After
 * configureFileOutput, lines are appended to a file that persists across runs and rotates at a
 * size limit into numbered older files. The development flag decides whether standard output still
 * gets lines once a file is attached.
 */
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "base/base_exception.hpp"
#include "utils/logger.hpp"

using lumora::LogLevel;
using lumora::detail::Logger;

namespace {

// Standard output of a logger under test, captured in a temporary file.
class CapturedOutput {
public:
    // tmpfile opens a temporary file that disappears when the destructor closes it.
    CapturedOutput() : _file(std::tmpfile()) {}
    ~CapturedOutput() { std::fclose(_file); }
    std::FILE* file() const { return _file; }
    // Flushes and rewinds before reading, so each call returns everything written so far, not just
    // what follows the current position.
    std::string text() const
    {
        std::fflush(_file);
        std::rewind(_file);
        std::string text;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, _file)) > 0;) text.append(buffer, n);
        return text;
    }

private:
    std::FILE* _file;
};

std::string readFile(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The escape character that starts each ANSI colour sequence.
const std::string ESC = "\x1b";

} // namespace

TEST(LoggerLine, LabelsColoursAndErrorSuffixByteForByte)
{
    struct Case {
        LogLevel level;
        std::optional<std::string> error;
        std::string line;
    };
    const Case cases[] = {
        {LogLevel::info, std::nullopt, ESC + "[38;5;12m[I]" + ESC + "[0m  hello"},
        {LogLevel::warning, std::nullopt, ESC + "[38;5;208m[W]" + ESC + "[0m  hello"},
        {LogLevel::error, std::nullopt, ESC + "[38;5;196m[E]" + ESC + "[0m  hello"},
        {LogLevel::error, "boom", ESC + "[38;5;196m[E]" + ESC + "[0m  hello  ERROR: boom"},
    };
    for (const auto& c : cases) EXPECT_EQ(Logger::formatLine(c.level, "hello", c.error), c.line);
}

TEST(LoggerMessages, RendersTextsMapsFunctionsAndErrors)
{
    CapturedOutput out;
    // The false argument is the development flag, and out.file() stands in for standard output.
    Logger logger(false, out.file());
    logger.i(std::map<std::string, int>{{"port", 8080}});
    logger.i(std::vector<std::string>{"a", "b"});
    logger.w([] { return std::string("from a function"); });
    logger.i(QStringLiteral("ünï\ncode"));
    // A BaseException renders as "App Exception", a line break and its text after the ERROR:
    // suffix. An exception_ptr renders only what().
    logger.e("failed", lumora::BaseException("disk full"));
    logger.e("thrown", std::make_exception_ptr(std::runtime_error("bad")));
    logger.i(42);
    // The newline inside the QString message stays raw in the line; this path does not escape it.
    EXPECT_EQ(out.text(), ESC + "[38;5;12m[I]" + ESC + "[0m  {\"port\":8080}\n" + ESC + "[38;5;12m[I]" + ESC
                              + "[0m  [\"a\",\"b\"]\n" + ESC + "[38;5;208m[W]" + ESC + "[0m  from a function\n" + ESC
                              + "[38;5;12m[I]" + ESC + "[0m  ünï\ncode\n" + ESC + "[38;5;196m[E]" + ESC
                              + "[0m  failed  ERROR: App Exception\ndisk full\n" + ESC + "[38;5;196m[E]" + ESC
                              + "[0m  thrown  ERROR: bad\n" + ESC + "[38;5;12m[I]" + ESC + "[0m  42\n");
}

TEST(LoggerMessages, FailingMessageFunctionIsReportedNotThrown)
{
    CapturedOutput out;
    Logger logger(false, out.file());
    EXPECT_NO_THROW(logger.i([]() -> std::string { throw std::runtime_error("no text"); }));
    // When the message function throws, a plain "Logger: " line with the exception text replaces
    // the formatted line.
    EXPECT_EQ(out.text(), "Logger: no text\n");
}

TEST(LoggerPaths, ReleaseAndDevelopmentBuildsBeforeAndAfterTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("app_logs.txt");
    for (bool development : {false, true}) {
        QFile::remove(path);
        CapturedOutput out;
        Logger logger(development, out.file());
        logger.i("before");
        logger.configureFileOutput(path.toStdString());
        logger.i("after");
        const std::string before = ESC + "[38;5;12m[I]" + ESC + "[0m  before\n";
        const std::string after = ESC + "[38;5;12m[I]" + ESC + "[0m  after\n";
        EXPECT_EQ(readFile(path), after) << "a line logged before the file is attached never reaches it";
        // Without the development flag, standard output stops at the attach; with it, standard
        // output keeps receiving lines.
        EXPECT_EQ(out.text(), development ? before + before + after : before);
    }
}

TEST(LoggerPaths, AppendsAcrossRuns)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("app_logs.txt").toStdString();
    CapturedOutput out;
    for (const char* run : {"first run", "second run"}) {
        Logger logger(false, out.file());
        logger.configureFileOutput(path);
        logger.w(run);
    }
    EXPECT_EQ(readFile(QString::fromStdString(path)),
              ESC + "[38;5;208m[W]" + ESC + "[0m  first run\n" + ESC + "[38;5;208m[W]" + ESC + "[0m  second run\n");
    // A release-mode logger with a file writes nothing to standard output.
    EXPECT_EQ(out.text(), "");
}

TEST(LoggerPaths, UnopenableFileFailsTheAttachAndKeepsStandardOutput)
{
    CapturedOutput out;
    Logger logger(false, out.file());
    EXPECT_THROW(logger.configureFileOutput("/nonexistent-dir/app_logs.txt"), std::runtime_error);
    // The failed attach leaves no file output, so logging falls back to standard output.
    EXPECT_FALSE(logger.hasFileOutput());
    logger.i("still here");
    EXPECT_EQ(out.text(), ESC + "[38;5;12m[I]" + ESC + "[0m  still here\n");
}

TEST(LoggerPaths, FailedWriteIsReportedOnStandardOutputOnly)
{
    CapturedOutput out;
    Logger logger(false, out.file());
    // /dev/full opens but fails every write, so the attach succeeds and the failure appears only
    // when the line is written.
    logger.configureFileOutput("/dev/full");
    EXPECT_NO_THROW(logger.i("lost"));
    // rfind from position 0 tests for a prefix; the system error text after it varies.
    EXPECT_EQ(out.text().rfind("Logger: cannot write to /dev/full: ", 0), 0u) << out.text();
}

// A log file that only ever grows fills the disk of a server that runs for months: it rotates.
TEST(LoggerPaths, TheFileRotatesAtItsLimitKeepingTwoOlderFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("app_logs.txt");
    const auto file = [&](const char* suffix) { return readFile(path + suffix); };
    CapturedOutput out;
    Logger logger(false, out.file());
    logger.configureFileOutput(path.toStdString(), {.maxBytes = 1000, .olderFiles = 2});
    // Each line is 100 bytes with its colour codes and line end.
    const auto line = [](int n) {
        std::string text = "line " + std::to_string(n) + " ";
        return text + std::string(100 - 20 - text.size(), '.');
    };
    // formatLine adds 19 bytes of tag, colour codes and spaces, and the newline makes 20. The
    // helper pads each message to 80 bytes, so every written line is exactly 100 bytes.
    ASSERT_EQ(Logger::formatLine(LogLevel::info, line(1), std::nullopt).size() + 1, 100u);
    std::string all;
    for (int n = 1; n <= 45; ++n) {
        logger.i(line(n));
        all += ESC + "[38;5;12m[I]" + ESC + "[0m  " + line(n) + "\n";
    }
    // 45 lines: 10 + 10 + 10 + 10 + 5; the oldest ten went.
    EXPECT_EQ(file(""), all.substr(4000));
    EXPECT_EQ(file(".1"), all.substr(3000, 1000));
    EXPECT_EQ(file(".2"), all.substr(2000, 1000));
    EXPECT_FALSE(QFile::exists(path + ".3"));
    EXPECT_EQ(out.text(), "");

    // A line longer than the limit still gets written whole, into a file of its own.
    logger.i(std::string(3000, 'x'));
    // The oversized line first rotates the five-line file to .1. It is then written whole into a
    // fresh file: 3000 bytes plus 20 bytes of tag and newline.
    EXPECT_EQ(file("").size(), 3000u + 20);
    EXPECT_EQ(file(".1"), all.substr(4000));
}

TEST(LoggerPaths, AFileAlreadyOverItsLimitRotatesWhenAttached)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("app_logs.txt");
    const std::string earlier(5000, 'e');
    {
        std::ofstream(path.toStdString()) << earlier;
    }
    CapturedOutput out;
    Logger logger(false, out.file());
    logger.configureFileOutput(path.toStdString(), {.maxBytes = 1000, .olderFiles = 1});
    // The existing 5000-byte file is already past 1000 at attach time, so it moves to .1 and the
    // new run starts empty.
    EXPECT_EQ(readFile(path), "");
    EXPECT_EQ(readFile(path + ".1"), earlier);
    logger.i("new run");
    EXPECT_EQ(readFile(path), ESC + "[38;5;12m[I]" + ESC + "[0m  new run\n");

    // Without older files the file just starts again.
    Logger alone(false, out.file());
    alone.configureFileOutput(path.toStdString(), {.maxBytes = 30, .olderFiles = 0});
    alone.i("first");
    alone.i("second");
    // Each line here is about 25 bytes, so "second" would pass 30. With no older files kept, the
    // file is emptied before it is written, and the earlier .1 is left as it was.
    EXPECT_EQ(readFile(path), ESC + "[38;5;12m[I]" + ESC + "[0m  second\n");
    EXPECT_EQ(readFile(path + ".1"), earlier);
    EXPECT_EQ(out.text(), "");
}

TEST(LoggerPaths, TheDefaultLimitIsTenMebibytesWithTwoOlderFiles)
{
    const Logger::FileLimits limits;
    EXPECT_EQ(limits.maxBytes, 10u * 1024 * 1024);
    EXPECT_EQ(limits.olderFiles, 2);
}
