/*
 * Keeps one SQLite database per box, with a single table entries(key, type_id, value) holding one
 * row per key. The constructor opens and sets up the file. _read and _write each prepare a fresh
 * statement, bind the key and step once, and length counts the rows. Every SQLite failure goes
 * through _fail, which closes the connection before throwing, so afterwards isOpen() is false and
 * Hive::openBox builds a new Box. An unreadable file is also moved aside there.
 */
#include "hive/box.hpp"

#include <cstdio>

#include <sqlite3.h>

namespace lumora {

namespace {

// Finalizes the statement on every exit, including throws from _fail. sqlite3_finalize accepts the
// null handle left when prepare failed.
struct Statement {
    sqlite3_stmt* handle = nullptr;
    ~Statement() { sqlite3_finalize(handle); }
};

bool isUnreadableDatabase(int code)
{
    // Extended result codes are switched on, so the low byte gives the primary code, and
    // SQLITE_CORRUPT with any subcode still counts as unreadable.
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

} // namespace

Box::Box(std::string name, std::string filePath) : _name(std::move(name)), _filePath(std::move(filePath))
{
    _open();
}

Box::~Box()
{
    close();
}

void Box::close()
{
    // The pointer is cleared, so a later close or the destructor does nothing.
    if (_db) sqlite3_close_v2(_db);
    _db = nullptr;
}

void Box::_open()
{
    // SQLite may hand back a connection even when opening fails; _fail then uses it for the
    // message and closes it.
    const int code = sqlite3_open_v2(_filePath.c_str(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (code != SQLITE_OK) _fail(code, "Cannot open box '" + _name + "'");
    // Makes error messages and the corrupt check see the precise code.
    sqlite3_extended_result_codes(_db, 1);
    // Waits up to two seconds for a lock held by another connection before a statement fails as
    // busy.
    sqlite3_busy_timeout(_db, 2000);
    // The write-ahead log makes each write atomic against a crash; FULL also makes it durable.
    _exec("PRAGMA journal_mode=WAL");
    _exec("PRAGMA synchronous=FULL");
    // The key is the primary key, so each key has at most one row, and INSERT OR REPLACE in _write
    // overwrites it.
    _exec("CREATE TABLE IF NOT EXISTS entries ("
          "key TEXT PRIMARY KEY NOT NULL, type_id INTEGER NOT NULL, value BLOB NOT NULL)");
}

std::optional<Box::Row> Box::_read(const std::string& key)
{
    if (!_db) throw std::logic_error("Box '" + _name + "' has already been closed.");
    Statement statement;
    int code =
        sqlite3_prepare_v2(_db, "SELECT type_id, value FROM entries WHERE key = ?1", -1, &statement.handle, nullptr);
    // SQLITE_TRANSIENT makes SQLite copy the key, so the string need not outlive the bind.
    if (code == SQLITE_OK) code = sqlite3_bind_text(statement.handle, 1, key.data(), int(key.size()), SQLITE_TRANSIENT);
    if (code != SQLITE_OK) _fail(code, "Cannot read box '" + _name + "'");
    code = sqlite3_step(statement.handle);
    // No row means the key is absent, which is reported as nullopt rather than as an error.
    if (code == SQLITE_DONE) return std::nullopt;
    if (code != SQLITE_ROW) _fail(code, "Cannot read box '" + _name + "'");
    Row row{sqlite3_column_int(statement.handle, 0), {}};
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement.handle, 1));
    // The blob is copied out here because the column pointer becomes invalid once the statement is
    // finalized.
    row.bytes.assign(data, data + sqlite3_column_bytes(statement.handle, 1));
    return row;
}

void Box::_write(const std::string& key, int typeId, const std::vector<std::uint8_t>& bytes)
{
    if (!_db) throw std::logic_error("Box '" + _name + "' has already been closed.");
    Statement statement;
    int code = sqlite3_prepare_v2(_db, "INSERT OR REPLACE INTO entries (key, type_id, value) VALUES (?1, ?2, ?3)", -1,
                                  &statement.handle, nullptr);
    if (code == SQLITE_OK) code = sqlite3_bind_text(statement.handle, 1, key.data(), int(key.size()), SQLITE_TRANSIENT);
    if (code == SQLITE_OK) code = sqlite3_bind_int(statement.handle, 2, typeId);
    if (code == SQLITE_OK)
        code = sqlite3_bind_blob(statement.handle, 3, bytes.empty() ? "" : static_cast<const void*>(bytes.data()),
                                 int(bytes.size()), SQLITE_TRANSIENT);
    if (code == SQLITE_OK) code = sqlite3_step(statement.handle);
    // A successful insert ends in SQLITE_DONE; if an earlier step failed, its code is still in
    // code here.
    if (code != SQLITE_DONE) _fail(code, "Cannot write box '" + _name + "'");
}

std::size_t Box::length()
{
    if (!_db) throw std::logic_error("Box '" + _name + "' has already been closed.");
    Statement statement;
    int code = sqlite3_prepare_v2(_db, "SELECT count(*) FROM entries", -1, &statement.handle, nullptr);
    if (code == SQLITE_OK) code = sqlite3_step(statement.handle);
    if (code != SQLITE_ROW) _fail(code, "Cannot read box '" + _name + "'");
    return static_cast<std::size_t>(sqlite3_column_int64(statement.handle, 0));
}

void Box::_exec(const char* sql)
{
    const int code = sqlite3_exec(_db, sql, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) _fail(code, "Cannot open box '" + _name + "'");
}

void Box::_fail(int code, const std::string& what)
{
    // The message is built before close() while the connection can still describe the error;
    // without a connection it falls back to the generic text for the code.
    const std::string text = what + ": " + (_db ? sqlite3_errmsg(_db) : sqlite3_errstr(code)) + " (" + _filePath + ")";
    close();
    if (isUnreadableDatabase(code)) {
        // Keep the unreadable file for inspection and let the next open start afresh.
        const std::string aside = _filePath + ".corrupt";
        // The -wal and -shm files belong to the old database and are removed so the next open does
        // not apply them to a fresh file.
        std::rename(_filePath.c_str(), aside.c_str());
        std::remove((_filePath + "-wal").c_str());
        std::remove((_filePath + "-shm").c_str());
    }
    throw std::runtime_error(text);
}

} // namespace lumora
