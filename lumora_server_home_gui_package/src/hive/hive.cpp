/*
 * Holds the process-wide store state in one function-local static: the home folder, the adapters
 * keyed by type id, and the boxes opened so far, keyed by name. init must run before openBox,
 * which builds each box's file path from the home. registerAdapter fills the table that Box::get
 * and Box::put reach through adapterFor and adapterOf. Both init and close first close every
 * cached box.
 */
#include "hive/hive.hpp"

#include <map>
#include <optional>
#include <stdexcept>

#include "hive/box.hpp"

namespace lumora {

namespace {

struct Store {
    std::optional<std::string> home;
    std::map<int, std::shared_ptr<TypeAdapterBase>> adapters;
    std::map<std::string, std::shared_ptr<Box>> boxes;

    void closeBoxes()
    {
        // Boxes are closed before the map is cleared, so a box still held elsewhere through its
        // shared_ptr is closed too and throws "already been closed" on later use.
        for (auto& [name, box] : boxes) box->close();
        boxes.clear();
    }
};

Store& store()
{
    static Store instance;
    return instance;
}

bool isValidBoxName(const std::string& name)
{
    // Accepts only lower-case ASCII letters, digits, '_' and '-', from 1 to 200 characters, so a
    // name cannot carry a path separator into the file path.
    if (name.empty() || name.size() > 200) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
    return true;
}

} // namespace

void Hive::init(const std::string& home)
{
    store().closeBoxes();
    store().home = home;
}

bool Hive::isInitialised()
{
    return store().home.has_value();
}

const std::string& Hive::home()
{
    if (!store().home) throw std::logic_error("The store has no home folder: it was not initialised");
    return *store().home;
}

void Hive::registerAdapter(std::shared_ptr<TypeAdapterBase> adapter)
{
    const int typeId = adapter->typeId();
    // Ids outside 0 to 223 are refused before any lookup.
    if (typeId < 0 || typeId > 223) throw std::invalid_argument("Type ids must be between 0 and 223");
    auto& adapters = store().adapters;
    if (const auto found = adapters.find(typeId); found != adapters.end()) {
        // Registering the same type under its own id again is a no-op, so initDB can run more than
        // once.
        if (found->second->type() == adapter->type()) return;
        throw std::logic_error("There is already a TypeAdapter for typeId " + std::to_string(typeId) + ".");
    }
    adapters.emplace(typeId, std::move(adapter));
}

bool Hive::isAdapterRegistered(int typeId)
{
    return store().adapters.contains(typeId);
}

const TypeAdapterBase& Hive::adapterFor(int typeId)
{
    const auto found = store().adapters.find(typeId);
    if (found == store().adapters.end())
        throw std::runtime_error("Cannot read, unknown typeId: " + std::to_string(typeId)
                                 + ". Did you forget to register an adapter?");
    return *found->second;
}

const TypeAdapterBase& Hive::_adapterOf(std::type_index type)
{
    // A linear search by type; if several adapters share a type, the one with the lowest id wins.
    for (const auto& [id, adapter] : store().adapters)
        if (adapter->type() == type) return *adapter;
    throw std::runtime_error(std::string("Cannot write, unknown type: ") + type.name()
                             + ". Did you forget to register an adapter?");
}

std::shared_ptr<Box> Hive::openBox(const std::string& name)
{
    if (!isValidBoxName(name)) throw std::invalid_argument("Invalid box name '" + name + "'");
    auto& boxes = store().boxes;
    // A cached box that was closed, by an error or by close(), is replaced by a fresh open rather
    // than returned.
    if (const auto found = boxes.find(name); found != boxes.end() && found->second->isOpen()) return found->second;
    // If the Box constructor throws because the file cannot be opened, the map is left unchanged.
    auto box = std::make_shared<Box>(name, home() + "/" + name + ".sqlite");
    boxes[name] = box;
    return box;
}

void Hive::close()
{
    store().closeBoxes();
    // Once the home is forgotten, openBox fails until init runs again.
    store().home.reset();
    store().adapters.clear();
}

} // namespace lumora
