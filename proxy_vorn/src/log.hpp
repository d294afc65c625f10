#pragma once

#include <initializer_list>
#include <shared_mutex>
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
        explicit Batch(Log& log);
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        ~Batch();

        void add(std::string_view message);
        // One line made of these parts, in order.
        void add(std::initializer_list<std::string_view> parts);
        void flush();

    private:
        Log& _log;
        std::string _text; // the thread's spare text while the batch lives: no allocation per request
    };

    explicit Log(int fd) : _fd(fd) {}
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    void print(std::string_view message);

    // From now on, batches that end on the calling thread leave their lines with the thread,
    // which writes them out together, up to PIPE_BUF bytes at a time: a busy thread makes one
    // write for several requests. The thread promises to call flushHeld() soon whenever
    // flushWanted() says so (an event loop queues it behind the work at hand).
    static void holdOnThisThread();
    // True once after lines are held: the caller then arranges for flushHeld().
    static bool flushWanted();
    static void flushHeld();

private:
    struct Held;
    static Held& _held();
    static void _appendLine(std::string& out, std::string_view message);
    void _submit(std::string_view text);
    void _write(std::string_view text);

    int _fd;
    // Writes up to PIPE_BUF bytes go out whole by themselves (atomic on a pipe, at one file
    // position on a file), so they only share the lock; a longer text may be split by the
    // system and holds it alone until its last byte is out.
    std::shared_mutex _mutex;
};

} // namespace lumora::proxy
