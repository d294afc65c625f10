// Reads or writes the desktop app's stored server state, as the app itself would find it.
//   stored_state_tool get                    prints "launched=<true|false> folder=<path>" or "none"
//   stored_state_tool set <launched> <path>
#include <cstdio>
#include <cstring>

#include <QCoreApplication>

#include "hive/hive_manager.hpp"
#include "lumora_test/event_loop.hpp"
#include "services/storages/profile_storage/server_state_storage.hpp"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Lumora"));
    QCoreApplication::setApplicationName(QStringLiteral("LumoraServer"));
    lumora_test::run(lumora::HiveManager::initDB());
    lumora::ServerStateStorage storage;
    if (argc == 2 && std::strcmp(argv[1], "get") == 0) {
        const auto state = lumora_test::run(storage.getState());
        if (!state)
            std::printf("none\n");
        else
            std::printf("launched=%s folder=%s\n", state->launched() ? "true" : "false",
                        state->currentDirectory().value_or("").c_str());
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "set") == 0) {
        lumora_test::run(
            storage.saveState(lumora::ServerStateStoreModel(std::strcmp(argv[2], "true") == 0, std::string(argv[3]))));
        return 0;
    }
    std::fprintf(stderr, "usage: stored_state_tool get | set <true|false> <folder>\n");
    return 2;
}
