#pragma once

#include <memory>
#include <string>

#include "hive/type_adapter.hpp"

namespace lumora {

class Box;

// The local box store: named boxes kept as files in one home folder, records encoded by
// registered type adapters. One store per process, used from the event loop's thread.
class Hive {
public:
    // Sets the home folder (which must exist). Boxes open under an earlier home are closed.
    static void init(const std::string& home);
    static bool isInitialised();
    static const std::string& home();

    // Registers an adapter under its type id. Registering the same type under the same id again
    // is allowed; another type under a taken id fails.
    static void registerAdapter(std::shared_ptr<TypeAdapterBase> adapter);
    static bool isAdapterRegistered(int typeId);
    static const TypeAdapterBase& adapterFor(int typeId);
    template <class T>
    static const TypeAdapter<T>& adapterOf()
    {
        return static_cast<const TypeAdapter<T>&>(_adapterOf(typeid(T)));
    }

    // The open box of that name, opened (created if needed) on first use or after it was closed.
    // Fails before init() and when the box file cannot be opened.
    static std::shared_ptr<Box> openBox(const std::string& name);

    // Closes every box and forgets the home and the adapters.
    static void close();

private:
    static const TypeAdapterBase& _adapterOf(std::type_index type);
};

} // namespace lumora
