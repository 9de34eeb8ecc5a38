#pragma once

#include <cstddef>

namespace orvelle::runner {

// Replaces the file `path` with `size` bytes of `data` so that a reader sees either the old file
// or the whole new one: the bytes go to `temporaryPath` (created or truncated, mode 0600), are
// flushed to disk, and the temporary file is renamed over `path`; then `folderPath` is flushed so
// the rename itself survives a power cut. Returns false when the rename did not happen; `path` is
// then unchanged (a temporary file may remain).
//
// Only system calls, no allocation and no locks: safe inside a signal handler.
bool replaceFileDurably(const char* path, const char* temporaryPath, const char* folderPath, const char* data,
                        size_t size);

}  // namespace orvelle::runner
