/*
 * Copy, JSON, hash and text forms of the stored server state; Hive stores this value through
 * ServerStateStoreModelImplAdapter.
 */
#include "hive/models/server_state_store_model.hpp"

#include "utils/hashing.hpp"
#include "utils/text_form.hpp"

namespace lumora {

ServerStateStoreModel ServerStateStoreModel::copyWith(const Changes& changes) const
{
    // Each field goes through changed(), which chooses between the field in Changes and the
    // current value.
    return ServerStateStoreModel(changed(changes.launched, _launched),
                                 changed(changes.currentDirectory, _currentDirectory));
}

Json ServerStateStoreModel::toJson() const
{
    Json json = Json::object();
    json["launched"] = _launched;
    // A missing folder is written as JSON null, so the currentDirectory key is always present.
    json["currentDirectory"] = _currentDirectory ? Json(*_currentDirectory) : Json(nullptr);
    return json;
}

std::size_t ServerStateStoreModel::hash() const
{
    return hashFields(_launched, _currentDirectory);
}

std::string ServerStateStoreModel::toString() const
{
    return "ServerStateStoreModel(launched: " + textOf(_launched) + ", currentDirectory: " + textOf(_currentDirectory)
           + ")";
}

} // namespace lumora
