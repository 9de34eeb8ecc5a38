#pragma once

#include <QString>

#include <string>

namespace orvelle {

// The whole content of a file. Throws FileSystemError when it cannot be opened or read.
std::string readFileBytes(const QString& path);

}  // namespace orvelle
