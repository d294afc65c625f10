#pragma once

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "base/base_service.hpp"
#include "hive/box.hpp"
#include "hive/hive.hpp"

namespace lumora {

// Keeps records of type T in the box named after T (T::typeName lower-cased), opened on first
// use and kept open; a closed box is opened again on the next use.
template <class T>
class HiveBaseRepository {
public:
    virtual ~HiveBaseRepository() = default;

    static std::string boxName()
    {
        std::string name = T::typeName;
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return name;
    }

    static std::string key() { return "key_" + boxName(); }

protected:
    HiveBaseRepository() = default;

    QCoro::Task<std::shared_ptr<Box>> baseBox()
    {
        if (!_box || !_box->isOpen()) co_await _initBox();
        co_return _box;
    }

    // Runs the action; a failure is logged as "Error Absorbed Parsed Call" and yields nothing.
    template <class F>
    static QCoro::Task<MaybeValue<TaskValueOf<F>>> wrapper(F action)
    {
        return BaseService::errorAbsorbParser(std::move(action));
    }

private:
    QCoro::Task<void> _initBox()
    {
        _box = Hive::openBox(boxName());
        co_return;
    }

    std::shared_ptr<Box> _box;
};

} // namespace lumora
