#include "services/device_info/device_info_service.hpp"

#include <QFile>
#include <QSysInfo>

namespace lumora {

namespace {

// The value of `key` in a machine-info file (shell-like KEY=value lines, values optionally
// quoted, backslash escapes inside double quotes); empty when absent.
QString machineInfoValue(const QString& path, QLatin1String key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    QString found;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.startsWith(key) || line.mid(key.size(), 1) != QLatin1String("=")) continue;
        const QString raw = line.mid(key.size() + 1);
        QString value;
        QChar quote;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            const QChar c = raw[i];
            if (quote.isNull() && (c == u'"' || c == u'\'')) {
                quote = c;
            } else if (!quote.isNull() && c == quote) {
                quote = QChar();
            } else if (c == u'\\' && quote != u'\'' && i + 1 < raw.size()) {
                value += raw[++i];
            } else {
                value += c;
            }
        }
        found = value;
    }
    return found;
}

} // namespace

DeviceInfoService::DeviceInfoService(QString machineInfoPath) : _machineInfoPath(std::move(machineInfoPath)) {}

QCoro::Task<std::optional<DeviceInfoModel>> DeviceInfoService::getInfo() const
{
    // The guarded task gets a statement of its own: g++ 12 destroys the captures of a temporary
    // lambda inside a co_await expression twice.
    auto guarded = errorAbsorbParser([path = _machineInfoPath]() -> QCoro::Task<DeviceInfoModel> {
        QString name = machineInfoValue(path, QLatin1String("PRETTY_HOSTNAME")).trimmed();
        if (name.isEmpty()) name = QSysInfo::machineHostName();
        if (name.isEmpty()) name = QStringLiteral("No Device");
        co_return DeviceInfoModel(name.toStdString());
    });
    co_return co_await std::move(guarded);
}

} // namespace lumora
