#pragma once

#include <any>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>

#include <QCoro/QCoroTask>

namespace lumora {

// Requesting a type that was never registered, or registering one twice: a programming error.
class RegistryError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The application's service registry: a table from a type to the way its instances are made.
//  - factory: a new instance at every request;
//  - resolved factory: built once while registering (registration waits for it), then shared;
//  - singleton: the given instance, shared;
//  - lazy singleton: built at the first request, then shared.
// Used on the event-loop thread only.
class ServiceLocator {
public:
    template <class T>
    using Make = std::function<std::shared_ptr<T>()>;
    template <class T>
    using MakeOwned = std::function<std::unique_ptr<T>()>;
    template <class T>
    using MakeAsync = std::function<QCoro::Task<std::shared_ptr<T>>()>;

    ServiceLocator() = default;
    ServiceLocator(const ServiceLocator&) = delete;
    ServiceLocator& operator=(const ServiceLocator&) = delete;

    template <class T>
    void registerFactory(MakeOwned<T> make)
    {
        _add<T>(Entry{.make = [make] { return std::any(std::shared_ptr<T>(make())); }, .owned = std::any(make)});
    }

    template <class T>
    QCoro::Task<void> registerFactoryAsync(MakeAsync<T> make)
    {
        _ensureNew<T>();
        std::shared_ptr<T> instance = co_await make();
        _add<T>(Entry{.instance = std::any(std::move(instance))});
    }

    template <class T>
    void registerSingleton(std::shared_ptr<T> instance)
    {
        _add<T>(Entry{.instance = std::any(std::move(instance))});
    }

    template <class T>
    void registerLazySingleton(Make<T> make)
    {
        _add<T>(Entry{.make = [make = std::move(make)] { return std::any(make()); }, .shared = true});
    }

    template <class T>
    std::shared_ptr<T> get()
    {
        const auto found = _entries.find(std::type_index(typeid(T)));
        if (found == _entries.end()) throw RegistryError(std::string("Nothing is registered for ") + typeid(T).name());
        Entry& entry = found->second;
        if (entry.instance.has_value()) return std::any_cast<std::shared_ptr<T>>(entry.instance);
        const auto make = entry.make; // a copy: the factory may request other types while it runs
        std::any made = make();
        if (entry.shared) entry.instance = made;
        return std::any_cast<std::shared_ptr<T>>(made);
    }

    // A new instance of a factory registration, owned by the caller.
    template <class T>
    std::unique_ptr<T> create()
    {
        const auto found = _entries.find(std::type_index(typeid(T)));
        if (found == _entries.end() || !found->second.owned.has_value())
            throw RegistryError(std::string("No factory is registered for ") + typeid(T).name());
        // A copy: the factory may register or request while it runs.
        const auto make = std::any_cast<MakeOwned<T>>(found->second.owned);
        return make();
    }

    template <class T>
    bool isRegistered() const
    {
        return _entries.contains(std::type_index(typeid(T)));
    }

    // Forgets every registration, releasing the shared instances (at the end of the program,
    // while the event loop's objects still exist).
    void reset() { _entries.clear(); }

private:
    struct Entry {
        std::function<std::any()> make;
        std::any owned; // a factory's MakeOwned<T>
        std::any instance;
        bool shared = false;
    };

    template <class T>
    void _ensureNew() const
    {
        if (isRegistered<T>()) throw RegistryError(std::string("Already registered: ") + typeid(T).name());
    }

    template <class T>
    void _add(Entry entry)
    {
        _ensureNew<T>();
        _entries.emplace(std::type_index(typeid(T)), std::move(entry));
    }

    std::unordered_map<std::type_index, Entry> _entries;
};

// The registry as the shared package names it; the application package names the same one
// `locatorServer`.
extern ServiceLocator locatorCommon;

} // namespace lumora
