#pragma once

#include <QCoro/QCoroTask>

namespace lumora {

// Prepares the local store at start-up.
class HiveManager {
public:
    // Points the store at the application's data folder (created if needed) and registers the
    // record adapters. Fails when that folder cannot be had.
    static QCoro::Task<void> initDB();

private:
    static void _registerAdapters();
};

} // namespace lumora
