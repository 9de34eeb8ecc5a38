#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "main/process_memory.h"

namespace {

// A block the compiler must really allocate: it is written and read back through a volatile view.
void* touchedBlock(std::size_t bytes) {
    void* block = std::malloc(bytes);
    std::memset(block, 1, bytes);
    static_cast<volatile char*>(block)[bytes - 1] = 2;
    return block;
}

}  // namespace

// glibc raises its mapping threshold when a mapped block is freed; a picture allocated after a
// larger one was freed then came from the heap and its memory stayed with the process.
TEST(ProcessMemory, PictureSizedBlocksAreMappedEvenAfterALargerOneWasFreed) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator stands in for glibc's";
#else
    orvelle::runner::KeepLargeBlocksMapped();
    std::free(touchedBlock(8 * 1024 * 1024));
    const std::size_t mappedBefore = mallinfo2().hblks;
    void* picture = touchedBlock(1400 * 1024);
    EXPECT_EQ(mallinfo2().hblks, mappedBefore + 1);
    std::free(picture);
    EXPECT_EQ(mallinfo2().hblks, mappedBefore);
#endif
}
