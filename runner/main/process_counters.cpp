/*
 * Reads this process's resource use from /proc and tests whether another process id is still in
 * use. The counters are gathered independently, so one unreadable source leaves only its own field
 * absent while the others are still filled. Nothing is cached: each call opens the /proc entries
 * afresh.
 */
#include "main/process_counters.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include <dirent.h>
#include <signal.h>

namespace orvelle::runner {

namespace {

// Sums the "<name>: <n> kB" lines of a /proc file whose names are in `names`; absent when the
// file cannot be read or holds none of them.
template <size_t N>
std::optional<uint64_t> sumKibibyteFields(const char* path, const std::string_view (&names)[N]) {
    std::ifstream file(path);
    if (!file) {
        return std::nullopt;
    }
    // Stays absent until a wanted line parses, so a real total of 0 differs from a missing field.
    std::optional<uint64_t> total;
    std::string line;
    while (std::getline(file, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        const std::string_view name(line.data(), colon);
        for (const std::string_view wanted : names) {
            if (name != wanted) {
                continue;
            }
            char* end = nullptr;
            errno = 0;
            const unsigned long long kibibytes = std::strtoull(line.c_str() + colon + 1, &end, 10);
            // strtoull skips the padding and stops before the unit: "VmRSS:   2048 kB" adds 2048 *
            // 1024 = 2097152 bytes. A value without digits leaves `end` at the start and is
            // skipped.
            if (errno == 0 && end != line.c_str() + colon + 1) {
                total = total.value_or(0) + kibibytes * 1024;
            }
        }
    }
    return total;
}

std::optional<uint64_t> countOpenDescriptors() {
    DIR* folder = opendir("/proc/self/fd");
    if (!folder) {
        return std::nullopt;
    }
    // Listing the folder opens a descriptor that appears in the listing itself; its number is
    // remembered so the loop can leave it out.
    const int listingDescriptor = dirfd(folder);
    uint64_t count = 0;
    while (const dirent* entry = readdir(folder)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == ".." || name == std::to_string(listingDescriptor)) {
            continue;
        }
        ++count;
    }
    closedir(folder);
    return count;
}

}  // namespace

ProcessCounters readOwnProcessCounters() {
    static const std::string_view privateFields[] = {"Private_Clean", "Private_Dirty", "Swap"};
    static const std::string_view residentFields[] = {"VmRSS"};
    ProcessCounters counters;
    counters.privateBytes = sumKibibyteFields("/proc/self/smaps_rollup", privateFields);
    counters.workingSetBytes = sumKibibyteFields("/proc/self/status", residentFields);
    counters.handleCount = countOpenDescriptors();
    return counters;
}

bool processHasEnded(uint64_t processId) {
    // 0 and numbers past pid_t's range would make kill() address process groups instead.
    if (processId == 0 || processId > static_cast<uint64_t>(INT_MAX)) {
        return true;
    }
    // Signal 0 delivers nothing and only checks that the target exists and may be signalled.
    if (kill(static_cast<pid_t>(processId), 0) == 0) {
        return false;
    }
    return errno == ESRCH;
}

}  // namespace orvelle::runner
