/*
 * Reads whole files into strings through FileDescriptor, whose exceptions carry the failures. One
 * reader simply grows its buffer until the end of the file; the limited one checks kind and size
 * first and enforces the limit again while reading. The small-file reader wraps the limited one
 * and turns its exceptions into none.
 */
#include "core/file_bytes.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

#include "core/file_descriptor.h"
#include "core/file_system_error.h"

namespace orvelle {

std::string readFileBytes(const QString& path) {
    FileDescriptor file(path, O_RDONLY);
    std::string bytes;
    constexpr size_t kChunkBytes = size_t{1} << 16;
    for (;;) {
        const size_t kept = bytes.size();
        // Makes room for another 64 KiB, then trims to what arrived. A short read is not the end;
        // only a count of 0 is.
        bytes.resize(kept + kChunkBytes);
        const size_t count = file.readSome(bytes.data() + kept, kChunkBytes);
        bytes.resize(kept + count);
        if (count == 0) {
            return bytes;
        }
    }
}

std::string readRegularFileBytes(const QString& path, std::size_t maxBytes) {
    // Non-blocking, so a pipe put in the file's place cannot hang the open.
    FileDescriptor file(path, O_RDONLY | O_NONBLOCK);
    struct stat status {};
    // Asks about the open descriptor, not the path, so the file checked is the file read even if
    // the path is replaced meanwhile.
    if (::fstat(file.handle(), &status) != 0) {
        throw FileSystemError::fromErrno("Could not read the file's status", path.toStdString(), errno);
    }
    if (!S_ISREG(status.st_mode)) {
        throw FileSystemError("Not a regular file", path.toStdString());
    }
    const auto tooLarge = [&] {
        return FileSystemError("The file is larger than " + std::to_string(maxBytes) + " bytes", path.toStdString());
    };
    if (static_cast<std::size_t>(status.st_size) > maxBytes) {
        throw tooLarge();
    }
    // The file may grow after the check: reading one byte past the limit tells.
    std::string bytes;
    std::size_t length = 0;
    constexpr std::size_t kChunkBytes = std::size_t{1} << 16;
    // The spare byte lets an unchanged file finish without growing the buffer: 10 bytes get a
    // buffer of 11, one read can fill 10 and the next returns 0.
    bytes.resize(std::min(static_cast<std::size_t>(status.st_size), maxBytes) + 1);
    for (;;) {
        // A full buffer means the file holds more than its reported size. Growth stops at maxBytes
        // + 1, enough to prove the limit was passed.
        if (length == bytes.size()) {
            if (length > maxBytes) {
                throw tooLarge();
            }
            bytes.resize(std::min(length + kChunkBytes, maxBytes + 1));
        }
        const std::size_t count = file.readSome(bytes.data() + length, bytes.size() - length);
        if (count == 0) {
            break;
        }
        length += count;
    }
    if (length > maxBytes) {
        throw tooLarge();
    }
    bytes.resize(length);
    return bytes;
}

std::optional<std::string> readSmallFileBytes(const QString& path, std::size_t maxBytes) {
    try {
        return readRegularFileBytes(path, maxBytes);
    } catch (const std::exception&) {
        // The reason is dropped: a missing file, an oversized one and a failed allocation look the
        // same to the caller.
        return std::nullopt;
    }
}

}  // namespace orvelle
