#include "core/file_bytes.h"

#include <fcntl.h>

#include "core/file_descriptor.h"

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

}  // namespace orvelle
