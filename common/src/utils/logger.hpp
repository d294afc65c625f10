#pragma once

#include <concepts>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <QString>

#include "utils/text_form.hpp"

namespace lumora {

enum class LogLevel { info, warning, error };

namespace detail {

template <class T>
struct IsJsonContainer : std::false_type {
};
template <class T, class A>
struct IsJsonContainer<std::vector<T, A>> : std::true_type {
};
template <class K, class V, class C, class A>
struct IsJsonContainer<std::map<K, V, C, A>> : std::true_type {
};
template <class K, class V, class H, class E, class A>
struct IsJsonContainer<std::unordered_map<K, V, H, E, A>> : std::true_type {
};

// The application's logger. Every event goes first to the console path (standard output, in
// development builds only), then to the file path (the attached log file, or standard output
// while none is attached). Lines look like ESC[38;5;12m[I]ESC[0m, two spaces, the message and,
// for errors given an error object, "  ERROR: " and its text. Logging never throws.
class Logger {
public:
    explicit Logger(bool developmentBuild, std::FILE* standardOutput = stdout);
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;
    ~Logger();

    // A message may be a text, a map or list (written as compact JSON), a function (called for
    // its result) or any value with a text form.
    template <class M>
    void i(const M& message)
    {
        log(LogLevel::info, message, static_cast<const std::string*>(nullptr));
    }
    template <class M>
    void w(const M& message)
    {
        log(LogLevel::warning, message, static_cast<const std::string*>(nullptr));
    }
    template <class M>
    void e(const M& message)
    {
        log(LogLevel::error, message, static_cast<const std::string*>(nullptr));
    }
    // `error` is anything with a text form: an exception, an exception_ptr, a text.
    template <class M, class E>
    void e(const M& message, const E& error)
    {
        log(LogLevel::error, message, &error);
    }

    // How large the log file may grow. Once a line would take it past `maxBytes` it becomes
    // "<path>.1" (an older "<path>.1" becomes "<path>.2", and so on up to `olderFiles`; the oldest
    // goes) and a new file starts, so the files together stay within about
    // (olderFiles + 1) * maxBytes however long the application runs. Only a regular file rotates.
    struct FileLimits {
        std::uint64_t maxBytes = std::uint64_t{10} * 1024 * 1024;
        int olderFiles = 2;
    };

    // Attaches the log file, opened for appending; from then on the file path writes there. A file
    // already at its limit rotates at once.
    // Fails (std::runtime_error) when the file cannot be opened; logging then stays on standard output.
    void configureFileOutput(const std::string& path, FileLimits limits);
    void configureFileOutput(const std::string& path) { configureFileOutput(path, FileLimits{}); }
    bool hasFileOutput() const;

    static std::string formatLine(LogLevel level, const std::string& message, const std::optional<std::string>& error);

private:
    template <class M, class E>
    void log(LogLevel level, const M& message, const E* error) noexcept
    {
        try {
            std::optional<std::string> errorText;
            if (error) errorText = render(*error);
            write(level, render(message), errorText);
        } catch (...) {
            reportFailure(std::current_exception());
        }
    }

    template <class M>
    static std::string render(const M& message)
    {
        using V = std::remove_cvref_t<M>;
        if constexpr (std::is_same_v<V, QString>) {
            return message.toStdString();
        } else if constexpr (std::is_invocable_v<const V&> && !std::is_convertible_v<const V&, std::string_view>) {
            return render(message());
        } else if constexpr (IsJsonContainer<V>::value) {
            return compactJson(nlohmann::ordered_json(message));
        } else {
            return textOf(message);
        }
    }

    void write(LogLevel level, const std::string& message, const std::optional<std::string>& error);
    void reportFailure(const std::exception_ptr& failure) noexcept;
    // Called with the mutex held.
    void rotateFile();

    const bool _developmentBuild;
    std::FILE* const _standardOutput;
    std::FILE* _file = nullptr;
    std::string _filePath;
    FileLimits _fileLimits;
    std::uint64_t _fileSize = 0;
    bool _fileRotates = false;
    mutable std::mutex _mutex;
};

} // namespace detail

// The one application-wide logger, created on first use and never destroyed.
extern detail::Logger& logger;

} // namespace lumora
