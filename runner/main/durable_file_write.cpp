/*
 * Puts new contents into a file by way of a temporary one: open, write, flush, close, rename, then
 * flush the folder. A failure up to and including the rename returns false with the target
 * untouched.
 */
#include "main/durable_file_write.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace orvelle::runner {

namespace {

bool writeAll(int descriptor, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = write(descriptor, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A zero return counts as failure, since retrying it could loop forever.
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

bool replaceFileDurably(const char* path, const char* temporaryPath, const char* folderPath, const char* data,
                        size_t size) {
    const int descriptor = open(temporaryPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return false;
    }
    // The flush must precede the rename, or a power cut could leave the new name on incomplete
    // data.
    const bool complete = writeAll(descriptor, data, size) && fsync(descriptor) == 0;
    const bool closed = close(descriptor) == 0;
    if (!complete || !closed || rename(temporaryPath, path) != 0) {
        return false;
    }
    const int folder = open(folderPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return true;
}

}  // namespace orvelle::runner
