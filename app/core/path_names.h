#pragma once

#include <string>
#include <string_view>

namespace orvelle {

// The text after the last slash or backslash (either separator counts); the whole text when
// there is none.
std::string fileNameFromPath(std::string_view path);

// fileNameFromPath without its last extension. A name whose only dot is its first character
// (".profile") is returned whole.
std::string fileStemFromPath(std::string_view path);

}  // namespace orvelle
