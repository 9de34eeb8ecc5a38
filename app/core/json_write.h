#pragma once

#include <string>

#include "core/json.h"

namespace orvelle {

// Serialises without ever throwing: invalid UTF-8 in strings is replaced by U+FFFD.
// indent < 0 gives the compact form.
std::string dumpJson(const Json& value, int indent = -1);

}  // namespace orvelle
