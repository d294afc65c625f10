#include "di/di_module.hpp"

#include <stdexcept>

namespace lumora {

QCoro::Task<std::shared_ptr<QSettings>> DiModule::prefs() const
{
    auto settings = std::make_shared<QSettings>();
    // Reading every key loads the file now, so a broken one is found here and not later.
    settings->allKeys();
    switch (settings->status()) {
    case QSettings::NoError: break;
    case QSettings::AccessError:
        throw std::runtime_error("Cannot read the preferences " + settings->fileName().toStdString());
    case QSettings::FormatError:
        throw std::runtime_error("The preferences file is damaged: " + settings->fileName().toStdString());
    }
    co_return settings;
}

} // namespace lumora
