/*
 * Writes formatted log lines, under one mutex, to standard output and, once configureFileOutput
 * has attached a file, to that file with size-based rotation. _fileSize is used for rotation only
 * while _fileRotates says the open file is a regular file. rotateFile shifts older copies, then
 * reopens the path. write falls back to standard output whenever no file is open. A single
 * process-wide Logger is built on first use and never deleted.
 */
#include "utils/logger.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <sys/stat.h>

namespace lumora {

namespace detail {

namespace {
struct LevelStyle {
    const char* label;
    int colour;
};

// "[?]" with code 0 is returned only for a value outside the enumerators.
LevelStyle styleOf(LogLevel level)
{
    switch (level) {
    case LogLevel::info: return {"[I]", 12};
    case LogLevel::warning: return {"[W]", 208};
    case LogLevel::error: return {"[E]", 196};
    }
    return {"[?]", 0};
}

// Succeeds only when every byte was written and the flush succeeded; the flush pushes each line
// out of the stdio buffer before the mutex is released.
bool writeAll(std::FILE* out, const std::string& text)
{
    return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
}
} // namespace

Logger::Logger(bool developmentBuild, std::FILE* standardOutput)
    : _developmentBuild(developmentBuild), _standardOutput(standardOutput)
{
}

Logger::~Logger()
{
    if (_file) std::fclose(_file);
}

std::string Logger::formatLine(LogLevel level, const std::string& message, const std::optional<std::string>& error)
{
    const auto style = styleOf(level);
    // The label is wrapped in an SGR sequence using styleOf's palette number, followed by a reset,
    // so only the label is styled. An info line "hi" becomes ESC[38;5;12m[I]ESC[0m, two spaces,
    // then hi.
    std::string line = "\x1b[38;5;" + std::to_string(style.colour) + "m" + style.label + "\x1b[0m" + "  " + message;
    if (error) line += "  ERROR: " + *error;
    return line;
}

namespace {
// Whether the open file is a regular file (not /dev/null, a pipe or a terminal), and its size.
bool regularFileSize(std::FILE* file, std::uint64_t& size)
{
    struct stat status {};
    if (::fstat(::fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}
} // namespace

void Logger::configureFileOutput(const std::string& path, FileLimits limits)
{
    // The file is opened before the lock is taken, so a failed open throws without touching the
    // current output.
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (!file) throw std::runtime_error("Cannot open log file " + path + ": " + std::strerror(errno));
    std::lock_guard lock(_mutex);
    if (_file) std::fclose(_file);
    _file = file;
    _filePath = path;
    _fileLimits = limits;
    _fileSize = 0;
    _fileRotates = regularFileSize(_file, _fileSize);
    // A file already at or over maxBytes is rotated at once, not after its first new line.
    if (_fileRotates && _fileSize >= _fileLimits.maxBytes) rotateFile();
}

void Logger::rotateFile()
{
    std::fclose(_file);
    _file = nullptr;
    const auto older = [this](int n) { return _filePath + "." + std::to_string(n); };
    bool moved = false;
    if (_fileLimits.olderFiles > 0) {
        // Renaming from the highest number down keeps each rename from overwriting a file not yet
        // moved. With olderFiles 2, .1 becomes .2 (replacing any old .2), then the live file
        // becomes .1.
        for (int n = _fileLimits.olderFiles - 1; n >= 1; --n) std::rename(older(n).c_str(), older(n + 1).c_str());
        moved = std::rename(_filePath.c_str(), older(1).c_str()) == 0;
    }
    // Without older files, or when the file cannot be moved aside, it starts again empty: the
    // bound on the disk matters more than the lines it held.
    _file = std::fopen(_filePath.c_str(), moved ? "a" : "w");
    _fileSize = 0;
    if (!_file) {
        // _file stays null, so later lines go to standard output until the file is configured
        // again.
        const std::string report = "Logger: cannot reopen " + _filePath + ": " + std::strerror(errno) + "\n";
        writeAll(_standardOutput, report);
        return;
    }
    // Another process may have put something there meanwhile; whatever it is, it is counted.
    _fileRotates = regularFileSize(_file, _fileSize);
}

bool Logger::hasFileOutput() const
{
    std::lock_guard lock(_mutex);
    return _file != nullptr;
}

void Logger::write(LogLevel level, const std::string& message, const std::optional<std::string>& error)
{
    const std::string line = formatLine(level, message, error) + "\n";
    std::lock_guard lock(_mutex);
    if (_developmentBuild) writeAll(_standardOutput, line);
    if (!_file) {
        writeAll(_standardOutput, line);
        return;
    }
    // The _fileSize > 0 test lets a single line larger than maxBytes go into an empty file instead
    // of rotating it again. Example: maxBytes 100, size 90 and a 20-byte line give 110 > 100, so
    // the file rotates before the line is written.
    if (_fileRotates && _fileSize > 0 && _fileSize + line.size() > _fileLimits.maxBytes) {
        rotateFile();
        if (!_file) {
            writeAll(_standardOutput, line);
            return;
        }
    }
    if (!writeAll(_file, line)) {
        const std::string report = "Logger: cannot write to " + _filePath + ": " + std::strerror(errno) + "\n";
        // Clearing the stream's error flag lets later writes be attempted afresh.
        std::clearerr(_file);
        writeAll(_standardOutput, report);
        // What part of the line reached the file is unknown; the file's own size says.
        if (_fileRotates) regularFileSize(_file, _fileSize);
        return;
    }
    _fileSize += line.size();
}

void Logger::reportFailure(const std::exception_ptr& failure) noexcept
{
    // Building the report and locking both sit inside try, so nothing escapes this noexcept
    // function.
    try {
        const std::string report = "Logger: " + textOf(failure) + "\n";
        std::lock_guard lock(_mutex);
        writeAll(_standardOutput, report);
    } catch (...) {
    }
}

} // namespace detail

namespace {
detail::Logger& applicationLogger()
{
#ifdef LUMORA_DEVELOPMENT_BUILD
    // The object is never deleted, so the reference stays valid through program exit.
    static auto* instance = new detail::Logger(true);
#else
    static auto* instance = new detail::Logger(false);
#endif
    return *instance;
}
} // namespace

detail::Logger& logger = applicationLogger();

} // namespace lumora
