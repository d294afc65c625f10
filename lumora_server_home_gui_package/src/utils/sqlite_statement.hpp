/*
 * Wraps one prepared SQLite statement with binding, stepping and column reads, and finalizes it on
 * destruction. A null database or a failed prepare leaves the wrapper empty, and its bool
 * conversion reports that.
 */
#pragma once

#include <cstdint>
#include <string>

#include <sqlite3.h>

namespace lumora {

// A prepared statement that finalizes itself.
class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, const char* sql)
    {
        if (db && sqlite3_prepare_v2(db, sql, -1, &_statement, nullptr) != SQLITE_OK) _statement = nullptr;
    }
    // sqlite3_finalize accepts null, so an empty statement is destroyed without a check.
    ~SqliteStatement() { sqlite3_finalize(_statement); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    explicit operator bool() const { return _statement != nullptr; }
    sqlite3_stmt* get() const { return _statement; }
    void bind(int index, const std::string& text)
    {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the string may go away after binding.
        sqlite3_bind_text(_statement, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, std::int64_t value) { sqlite3_bind_int64(_statement, index, value); }
    void bindReal(int index, double value) { sqlite3_bind_double(_statement, index, value); }
    int step() { return sqlite3_step(_statement); }
    void reset()
    {
        // Resetting alone keeps the bindings; clearing them sets every parameter back to NULL
        // before reuse.
        sqlite3_reset(_statement);
        sqlite3_clear_bindings(_statement);
    }
    std::string text(int column) const
    {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(_statement, column));
        // The length comes from the byte count rather than a terminator, so embedded NULs are
        // kept; a NULL column gives an empty string.
        return bytes ? std::string(bytes, std::size_t(sqlite3_column_bytes(_statement, column))) : std::string();
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(_statement, column); }
    double real(int column) const { return sqlite3_column_double(_statement, column); }

private:
    sqlite3_stmt* _statement = nullptr;
};

} // namespace lumora
