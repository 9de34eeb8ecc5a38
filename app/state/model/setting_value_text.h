#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/canonical_number.h"
#include "core/json_read.h"

// How a changed setting's value is written in the "overlay_setting_changed" event: flags as
// "true"/"false", enumerations by name, numbers in their canonical decimal text.

namespace orvelle {

inline std::string settingFlagText(bool value) {
    return value ? "true" : "false";
}

inline std::string settingNumberText(double value) {
    return canonicalDoubleText(value);
}

template <typename Enum, std::size_t Count>
std::string settingNameText(Enum value, const std::array<std::string_view, Count>& names) {
    return std::string(enumName(value, names));
}

}  // namespace orvelle
