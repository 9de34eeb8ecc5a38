#pragma once

#include <string>

namespace orvelle {

// A new random identifier: a version 4 UUID in lower-case text without braces.
std::string newId();

}  // namespace orvelle
