#include "main/process_memory.h"

#include <malloc.h>

namespace orvelle::runner {

namespace {

// Far below a picture (a 720p NV12 picture is 1.4 MB), above the small blocks that are better
// served from the heap.
constexpr int kLargeBlockBytes = 256 * 1024;

}  // namespace

void KeepLargeBlocksMapped() {
    mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
}

}  // namespace orvelle::runner
