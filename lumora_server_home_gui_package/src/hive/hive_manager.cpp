/*
 * Prepares the store at start-up. It finds the per-application data folder through QStandardPaths,
 * makes sure the folder exists, points Hive at its absolute path and registers the
 * ServerStateStoreModel adapter. openBox throws until this has run.
 */
#include "hive/hive_manager.hpp"

#include <memory>
#include <stdexcept>

#include <QDir>
#include <QStandardPaths>

#include "hive/hive.hpp"
#include "hive/models/server_state_store_model_impl_adapter.hpp"

namespace lumora {

QCoro::Task<void> HiveManager::initDB()
{
    const QString home = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (home.isEmpty()) throw std::runtime_error("The application has no data folder for its store");
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(home)) throw std::runtime_error("Cannot create the store folder " + home.toStdString());
    Hive::init(QDir(home).absolutePath().toStdString());
    _registerAdapters();
    co_return;
}

void HiveManager::_registerAdapters()
{
    Hive::registerAdapter(std::make_shared<ServerStateStoreModelImplAdapter>());
}

} // namespace lumora
