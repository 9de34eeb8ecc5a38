#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace orvelle {

// The text after the last slash or backslash (either separator counts); the whole text when
// there is none.
std::string fileNameFromPath(std::string_view path);

// fileNameFromPath without its last extension. A name whose only dot is its first character
// (".profile") is returned whole.
std::string fileStemFromPath(std::string_view path);

// The lower-case text after the last '.' of a path, or "unknown" when there is none or the path
// ends with it (what usage events report as a file's extension).
std::string fileExtensionLabel(const QString& path);

}  // namespace orvelle
