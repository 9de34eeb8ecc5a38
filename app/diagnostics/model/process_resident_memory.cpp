/*
 * Reads the second figure of statm, the resident pages, and multiplies it by the page size the
 * system reports; with 4096-byte pages, 5000 pages give 20480000 bytes.
 */
#include "diagnostics/model/process_resident_memory.h"

#include <cerrno>
#include <cstdio>

#include <unistd.h>

#include "core/file_system_error.h"

namespace orvelle {

int64_t processResidentBytes() {
    static constexpr const char* path = "/proc/self/statm";
    std::FILE* file = std::fopen(path, "re");
    if (!file) {
        throw FileSystemError::fromErrno("cannot read the process memory", path, errno);
    }
    long long totalPages = 0;
    long long residentPages = 0;
    // The first figure is read only to reach the second.
    const int fields = std::fscanf(file, "%lld %lld", &totalPages, &residentPages);
    std::fclose(file);
    if (fields != 2 || residentPages < 0) {
        throw FileSystemError("unreadable process memory figures", path);
    }
    return static_cast<int64_t>(residentPages) * static_cast<int64_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace orvelle
