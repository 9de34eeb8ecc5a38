// The voice-over recorder's capture callback: one 10 ms block (480 frames at 48 kHz) copied into
// the capture ring while the writer's thread drains it, as the sound card's real-time thread
// calls it; mono, and stereo folded to mono (goal: under 5 µs a block, with no allocation and no
// lock: the ring's counters are lock-free atomics, checked when it compiles). Allocations are
// counted over the timed loop.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "audio/model/capture_ring.h"

using namespace orvelle;

namespace {

std::atomic<long> captureAllocations{0};

}  // namespace

void* operator new(std::size_t size) {
    captureAllocations.fetch_add(1, std::memory_order_relaxed);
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

namespace {

constexpr std::size_t kBlockFrames = 480;

std::vector<int16_t> voiceBlock(int channels) {
    std::vector<int16_t> block(kBlockFrames * static_cast<std::size_t>(channels));
    for (std::size_t index = 0; index < block.size(); ++index) {
        block[index] = static_cast<int16_t>(std::lround(12000.0 * std::sin(0.05 * static_cast<double>(index))));
    }
    return block;
}

void captureCallbackBlock(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    const std::vector<int16_t> block = voiceBlock(channels);
    CaptureRing ring(1 << 18);
    std::atomic<bool> stop{false};
    // The writer's side: drains the ring as fast as it fills, as the writer thread does every 5 ms.
    std::thread writer([&] {
        std::vector<int16_t> batch(4800);
        while (!stop.load(std::memory_order_acquire)) {
            if (ring.take(batch.data(), batch.size()) == 0) {
                std::this_thread::yield();
            }
        }
    });
    const long allocationsBefore = captureAllocations.load();
    for (auto _ : state) {
        ring.acceptInput(block.data(), kBlockFrames, channels);
        benchmark::ClobberMemory();
    }
    const long allocations = captureAllocations.load() - allocationsBefore;
    stop = true;
    writer.join();
    // The setup is what it claims: every frame reached the ring.
    if (ring.framesCaptured() != static_cast<int64_t>(state.iterations() * kBlockFrames)) {
        state.SkipWithError("the ring did not count every frame");
    }
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["dropped_frames"] = static_cast<double>(ring.samplesDropped());
    state.counters["goal_us"] = 5.0;
}
BENCHMARK(captureCallbackBlock)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
