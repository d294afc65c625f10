#include "utils/logger.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace lumora {

namespace detail {

namespace {
struct LevelStyle {
    const char* label;
    int colour;
};

LevelStyle styleOf(LogLevel level)
{
    switch (level) {
    case LogLevel::info: return {"[I]", 12};
    case LogLevel::warning: return {"[W]", 208};
    case LogLevel::error: return {"[E]", 196};
    }
    return {"[?]", 0};
}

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
    std::string line = "\x1b[38;5;" + std::to_string(style.colour) + "m" + style.label + "\x1b[0m" + "  " + message;
    if (error) line += "  ERROR: " + *error;
    return line;
}

void Logger::configureFileOutput(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (!file) throw std::runtime_error("Cannot open log file " + path + ": " + std::strerror(errno));
    std::lock_guard lock(_mutex);
    if (_file) std::fclose(_file);
    _file = file;
    _filePath = path;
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
    if (!writeAll(_file, line)) {
        const std::string report = "Logger: cannot write to " + _filePath + ": " + std::strerror(errno) + "\n";
        std::clearerr(_file);
        writeAll(_standardOutput, report);
    }
}

void Logger::reportFailure(const std::exception_ptr& failure) noexcept
{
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
    static auto* instance = new detail::Logger(true);
#else
    static auto* instance = new detail::Logger(false);
#endif
    return *instance;
}
} // namespace

detail::Logger& logger = applicationLogger();

} // namespace lumora
