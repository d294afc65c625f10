#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace lumora::proxy {

// The program's one logger: lines to a file descriptor (standard error), each starting with the
// local "YYYY/MM/DD HH:MM:SS " and ending with a line end. Every line is written whole, with one
// write, whatever the number of threads logging at once.
class Log {
public:
    // Lines gathered while one request is handled and written together, still each one whole,
    // so that a request costs one write however many steps it logs.
    class Batch {
    public:
        explicit Batch(Log& log) : _log(log) {}
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        ~Batch() { flush(); }

        void add(std::string_view message);
        void flush();

    private:
        Log& _log;
        std::string _text;
    };

    explicit Log(int fd) : _fd(fd) {}
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    void print(std::string_view message);

private:
    static void _appendLine(std::string& out, std::string_view message);
    void _write(std::string_view text);

    int _fd;
    std::mutex _mutex;
};

} // namespace lumora::proxy
