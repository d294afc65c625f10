/*
 * Opens, prepares, closes and deletes one SQLite database file. open always starts from a closed
 * handle, and any failure while opening or preparing leaves the object closed. A true result
 * therefore means a handle that passed the version check, the schema statements and the quick
 * check.
 */
#include "utils/sqlite_file.hpp"

#include <string>
#include <utility>

#include <QFile>

#include "utils/sqlite_statement.hpp"

namespace lumora {

SqliteFile::SqliteFile(QString path, int schemaVersion, std::vector<const char*> schema)
    : _path(std::move(path)), _schemaVersion(schemaVersion), _schema(std::move(schema))
{
}

SqliteFile::~SqliteFile()
{
    close();
}

bool SqliteFile::open()
{
    // Reopening drops any earlier handle first.
    close();
    const QByteArray file = QFile::encodeName(_path);
    if (sqlite3_open_v2(file.constData(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr)
        != SQLITE_OK) {
        // sqlite3_open_v2 can hand back a handle even when it fails, so that handle is closed too.
        close();
        return false;
    }
    if (_prepare()) return true;
    close();
    return false;
}

bool SqliteFile::_prepare()
{
    // A locked database is waited on for up to 200 ms before a statement reports busy.
    sqlite3_busy_timeout(_db, 200);
    if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=NORMAL")) return false;
    {
        SqliteStatement version(_db, "PRAGMA user_version");
        if (!version || version.step() != SQLITE_ROW) return false;
        const auto found = version.integer(0);
        // Version 0 marks a fresh file; any version other than this program's is refused.
        if (found != 0 && found != _schemaVersion) return false;
    }
    // The schema statements run on every open, so they must succeed when the tables already exist.
    for (const char* statement : _schema)
        if (!exec(statement)) return false;
    if (!exec(("PRAGMA user_version=" + std::to_string(_schemaVersion)).c_str())) return false;
    // A quick check finds pages that were damaged; a full integrity check would read every page.
    SqliteStatement check(_db, "PRAGMA quick_check(1)");
    return check && check.step() == SQLITE_ROW && check.text(0) == "ok";
}

void SqliteFile::close()
{
    // The _v2 close still releases the connection when statements are left unfinalized, deferring
    // the release until they are finalized.
    if (_db) sqlite3_close_v2(_db);
    _db = nullptr;
}

void SqliteFile::remove()
{
    close();
    // Removes the side files that WAL mode and rollback journals leave beside the database.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) QFile::remove(_path + suffix);
}

bool SqliteFile::exec(const char* sql)
{
    return _db && sqlite3_exec(_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace lumora
