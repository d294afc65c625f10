/*
 * Implements the copy, hash and text form of DeviceInfoModel. copyWith keeps the current name
 * unless a new one is given, and toString yields, for example, "DeviceInfoModel(computerName:
 * office-pc)".
 */
#include "services/device_info/device_info_model.hpp"

#include "utils/hashing.hpp"

namespace lumora {

DeviceInfoModel DeviceInfoModel::copyWith(const Changes& changes) const
{
    return DeviceInfoModel(changes.computerName.value_or(_computerName));
}

std::size_t DeviceInfoModel::hash() const
{
    return hashFields(_computerName);
}

std::string DeviceInfoModel::toString() const
{
    return std::string(typeName) + "(computerName: " + _computerName + ")";
}

} // namespace lumora
