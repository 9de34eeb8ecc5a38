#pragma once

#include <cstdint>

namespace orvelle {

// The resident set size of this process in bytes, from /proc/self/statm. Throws FileSystemError
// when it cannot be read.
int64_t processResidentBytes();

}  // namespace orvelle
