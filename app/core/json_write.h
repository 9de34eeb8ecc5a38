#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace orvelle {

// Serialises without ever throwing: invalid UTF-8 in strings is replaced by U+FFFD.
// indent < 0 gives the compact form.
std::string dumpJson(const Json& value, int indent = -1);

// An optional value as JSON: null when unset (the "always written" form of a nullable field).
template <typename T>
Json jsonOrNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// A JSON array of each record's toJson(), in list order. Entries may be records or pointers to them.
template <typename Range>
Json toJsonArray(const Range& records) {
    Json array = Json::array();
    for (const auto& record : records) {
        if constexpr (requires { record->toJson(); }) {
            array.push_back(record->toJson());
        } else {
            array.push_back(record.toJson());
        }
    }
    return array;
}

// Adds `key` only when `value` is set (the "written if set" form of a nullable field).
template <typename T>
void putIfSet(Json& object, std::string_view key, const std::optional<T>& value) {
    if (value) {
        object[std::string(key)] = *value;
    }
}

}  // namespace orvelle
