/*
 * Writes and checks an XDG autostart desktop entry for one executable. setup() must come first,
 * because isEnabled() and enable() throw through _ensureSetUp() while the path or entry name is
 * empty. enable() writes the whole entry through QSaveFile, and isEnabled() reads it back,
 * matching its Exec line against the same execValue() text that enable() wrote.
 */
#include "services/desktop/launch_at_startup.hpp"

#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

namespace lumora {

namespace {
// A string value of a desktop entry escapes backslashes and line breaks.
QString escapedValue(QString value)
{
    // Backslashes are doubled first, so the backslashes that the later replacements add are not
    // doubled again.
    return value.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"))
        .replace(QLatin1Char('\r'), QLatin1String("\\r"))
        .replace(QLatin1Char('\t'), QLatin1String("\\t"));
}
} // namespace

void LaunchAtStartup::setup(QString appName, QString appPath, QString entryName)
{
    _appName = std::move(appName);
    _appPath = std::move(appPath);
    _entryName = std::move(entryName);
}

void LaunchAtStartup::_ensureSetUp() const
{
    if (_appPath.isEmpty() || _entryName.isEmpty()) throw std::runtime_error("Launch at login is not set up");
}

QString LaunchAtStartup::entryPath() const
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // With the default entry name and a config folder of ~/.config, this gives
    // ~/.config/autostart/lumora-server.desktop.
    return QDir(config).filePath(QStringLiteral("autostart/") + _entryName + QStringLiteral(".desktop"));
}

// Example: /opt/a$b becomes "/opt/a\$b" inside the quotes, and escapedValue then doubles that
// backslash, giving "/opt/a\\$b".
QString LaunchAtStartup::execValue(const QString& appPath)
{
    // Inside double quotes, `"`, `` ` ``, `$` and `\` take a backslash; then the whole value is
    // escaped as a string value.
    QString quoted;
    for (const QChar c : appPath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // A literal percent sign is written twice: a single one starts a field code.
    quoted.replace(QLatin1Char('%'), QLatin1String("%%"));
    return escapedValue(QLatin1Char('"') + quoted + QLatin1Char('"'));
}

bool LaunchAtStartup::isEnabled() const
{
    _ensureSetUp();
    QFile entry(entryPath());
    // A missing or unreadable entry counts as disabled rather than as an error.
    if (!entry.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    const QString wanted = QStringLiteral("Exec=") + execValue(_appPath);
    bool startsUs = false;
    bool hidden = false;
    bool inMainGroup = false;
    QTextStream lines(&entry);
    // Only lines of the [Desktop Entry] group count, compared whole after trimming. A matching
    // Exec line is cancelled by Hidden=true or X-GNOME-Autostart-enabled=false anywhere in that
    // group.
    for (QString line; lines.readLineInto(&line);) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup) continue;
        if (line == wanted) startsUs = true;
        if (line == QLatin1String("Hidden=true") || line == QLatin1String("X-GNOME-Autostart-enabled=false"))
            hidden = true;
    }
    return startsUs && !hidden;
}

void LaunchAtStartup::enable() const
{
    _ensureSetUp();
    const QString path = entryPath();
    // mkpath also succeeds when the autostart folder already exists.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw std::runtime_error("Cannot create the folder " + QFileInfo(path).absolutePath().toStdString());
    QSaveFile entry(path);
    if (!entry.open(QIODevice::WriteOnly | QIODevice::Text))
        throw std::runtime_error("Cannot write " + path.toStdString() + ": " + entry.errorString().toStdString());
    // TryExec takes the path escaped but unquoted, Exec takes the quoted form, and Icon takes the
    // entry name as it is.
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=%1\n"
                                        "Exec=%2\n"
                                        "TryExec=%3\n"
                                        "Icon=%4\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(escapedValue(_appName), execValue(_appPath), escapedValue(_appPath), _entryName);
    entry.write(text.toUtf8());
    // Nothing at the entry's path changes until commit() puts the new file in place, so any write
    // failure shows up here and leaves an old entry untouched.
    if (!entry.commit())
        throw std::runtime_error("Cannot write " + path.toStdString() + ": " + entry.errorString().toStdString());
}

} // namespace lumora
