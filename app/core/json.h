#pragma once

#include <nlohmann/json.hpp>

namespace orvelle {

// Every persisted document keeps its keys in the order they were written.
using Json = nlohmann::ordered_json;
using JsonMap = nlohmann::ordered_map<std::string, Json>;

}  // namespace orvelle
