#include "core/file_bytes.h"

#include <exception>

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
        bytes.resize(kept + kChunkBytes);
        const size_t count = file.readSome(bytes.data() + kept, kChunkBytes);
        bytes.resize(kept + count);
        if (count == 0) {
            return bytes;
        }
    }
}

std::optional<std::string> readSmallFileBytes(const QString& path, std::size_t maxBytes) {
    try {
        // Non-blocking, so a pipe put in the file's place cannot hang the open.
        FileDescriptor file(path, O_RDONLY | O_NONBLOCK);
        struct stat status {};
        if (::fstat(file.handle(), &status) != 0 || !S_ISREG(status.st_mode) ||
            static_cast<std::size_t>(status.st_size) > maxBytes) {
            return std::nullopt;
        }
        // The file may grow after the check: read one byte past the limit to notice.
        std::string bytes(maxBytes + 1, '\0');
        std::size_t length = 0;
        while (length < bytes.size()) {
            const std::size_t count = file.readSome(bytes.data() + length, bytes.size() - length);
            if (count == 0) {
                break;
            }
            length += count;
        }
        if (length > maxBytes) {
            return std::nullopt;
        }
        bytes.resize(length);
        return bytes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace orvelle
