/*
 * Searches for a byte pattern in memory or in a file; the file search feeds its buffer to the
 * in-memory one after each read.
 */
#include "core/byte_search.h"

#include <fcntl.h>

#include <algorithm>
#include <string>

#include "core/file_descriptor.h"

namespace orvelle {

int64_t indexOfBytes(std::string_view data, std::string_view pattern, int64_t start) {
    // The start is checked first, so the subtraction cannot wrap below zero.
    if (pattern.empty() || start < 0 || static_cast<uint64_t>(start) > data.size() ||
        pattern.size() > data.size() - static_cast<size_t>(start)) {
        return -1;
    }
    const size_t index = data.find(pattern, static_cast<size_t>(start));
    return index == std::string_view::npos ? -1 : static_cast<int64_t>(index);
}

bool fileContainsBytes(const QString& path, std::string_view pattern, size_t chunkBytes) {
    if (pattern.empty()) {
        return false;
    }
    FileDescriptor file(path, O_RDONLY);
    const size_t keep = pattern.size() - 1;
    // A zero-byte read would look like the end of the file.
    const size_t chunk = std::max<size_t>(chunkBytes, 1);
    std::string buffer;
    buffer.reserve(chunk + keep);
    for (;;) {
        const size_t kept = buffer.size();
        buffer.resize(kept + chunk);
        const size_t count = file.readSome(buffer.data() + kept, chunk);
        buffer.resize(kept + count);
        if (count == 0) {
            return false;
        }
        if (indexOfBytes(buffer, pattern) >= 0) {
            return true;
        }
        // For "abcd" three bytes stay: "xxab" leaves "xab", and a following "cd" completes the
        // match. The tail is shorter than the pattern, so it never holds a whole match itself.
        if (buffer.size() > keep) {
            buffer.erase(0, buffer.size() - keep);
        }
    }
}

}  // namespace orvelle
