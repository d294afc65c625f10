#pragma once

#include <vector>

#include <sqlite3.h>

#include <QString>

namespace lumora {

// One SQLite file of the app's own: opened in WAL mode with its schema made (or checked to be the
// version this program writes), checked for damaged pages, and removed with its side files when
// it has to start over.
class SqliteFile {
public:
    SqliteFile(QString path, int schemaVersion, std::vector<const char*> schema);
    ~SqliteFile();
    SqliteFile(const SqliteFile&) = delete;
    SqliteFile& operator=(const SqliteFile&) = delete;

    // Opens the file, making it when missing. False, and closed, when it cannot be opened, is of
    // another schema version, or a quick check finds it damaged.
    bool open();
    void close();
    // Closes and deletes the file with its journal and WAL files.
    void remove();

    bool exec(const char* sql);
    sqlite3* handle() const { return _db; }
    explicit operator bool() const { return _db != nullptr; }
    const QString& path() const { return _path; }

private:
    bool _prepare();

    QString _path;
    int _schemaVersion;
    std::vector<const char*> _schema;
    sqlite3* _db = nullptr;
};

} // namespace lumora
