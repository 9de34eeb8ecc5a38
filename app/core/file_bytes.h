#pragma once

#include <QString>

#include <cstddef>
#include <optional>
#include <string>

namespace orvelle {

// The whole content of a file. Throws FileSystemError when it cannot be opened or read.
std::string readFileBytes(const QString& path);

// The content of a regular file of at most `maxBytes` bytes. Throws FileSystemError when the path
// cannot be opened or read, is not a regular file (a folder, a pipe that would block, a device) or
// holds more than `maxBytes` bytes, also when it grows past them while being read. Memory follows
// the file's size, never the limit.
std::string readRegularFileBytes(const QString& path, std::size_t maxBytes);

// The content of a small regular file, for preference files anyone may have replaced: none when
// the path is missing, unreadable, not a regular file (a folder, a pipe that would block) or
// longer than `maxBytes`. Never throws.
std::optional<std::string> readSmallFileBytes(const QString& path, std::size_t maxBytes);

}  // namespace orvelle
