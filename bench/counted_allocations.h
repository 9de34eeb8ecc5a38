#pragma once
// Counts every heap allocation of the benchmark program, so a frame's or a callback's share can be
// read off. It replaces the global operator new, so a program includes it in one file only.
#include <atomic>
#include <cstdlib>
#include <new>

namespace orvelle::bench {

inline std::atomic<long> heapAllocations{0};

}  // namespace orvelle::bench

void* operator new(std::size_t size) {
    orvelle::bench::heapAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
