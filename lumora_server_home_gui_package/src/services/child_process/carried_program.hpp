#pragma once

#include <QByteArray>
#include <QString>

namespace lumora {

// A helper program the application carries as the asset "assets/builds/<name>" (so the app is
// one self-contained executable) and runs from a copy in its private temporary folder.
class CarriedProgram {
public:
    explicit CarriedProgram(QString name);

    const QString& name() const { return _name; }
    // Where the copy goes: the temporary folder, "/" and the program's name.
    QString copyPath() const;
    // Writes a fresh copy, executable by its owner only. It is renamed into place, so the program
    // is never seen half-written, even by an instance that still runs from an older copy. Fails
    // when the asset cannot be loaded or the copy written.
    void writeCopy() const;
    // The copy's path, written only when missing or different from what the app carries.
    QString unpack() const;

    // The application's temporary folder, private to the user (0700): a folder of the application
    // under XDG_RUNTIME_DIR, or under its cache folder when that is unset. Created when missing and
    // made private when it is not; fails when something else than a folder of this user is there.
    static QString temporaryFolder();

private:
    QByteArray _carried() const;

    QString _name;
};

} // namespace lumora
