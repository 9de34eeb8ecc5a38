#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvelle {

// The first index at or after `start` at which `pattern` occurs in `data`; -1 when it does not,
// when the pattern is empty, or when the start is negative or beyond the data.
int64_t indexOfBytes(std::string_view data, std::string_view pattern, int64_t start = 0);

// The read size of fileContainsBytes.
inline constexpr size_t kFileSearchChunkBytes = size_t{64} << 10;

// Whether the file holds `pattern` anywhere (false for an empty pattern). Streams the file in
// chunks of `chunkBytes` and keeps only the last pattern length - 1 bytes between them, so it never
// holds more than one chunk plus that tail, and a pattern split across two chunks is still found.
// Stops at the first match. Throws FileSystemError when the file cannot be opened or read.
bool fileContainsBytes(const QString& path, std::string_view pattern, size_t chunkBytes = kFileSearchChunkBytes);

}  // namespace orvelle
