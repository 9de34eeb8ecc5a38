// The voice-over recorder's capture callback: one 10 ms block (480 frames at 48 kHz) copied into
// the capture ring, as the sound card's real-time thread calls it; mono, and stereo folded to mono
// (goal: under 5 µs a block, with no allocation and no lock: the ring's counters are lock-free
// atomics, checked when it compiles). Each call is timed on its own; allocations are counted over
// the whole loop.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "audio/model/capture_ring.h"
#include "counted_allocations.h"

using namespace orvelle;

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
    std::vector<int16_t> batch(4800);
    const long allocationsBefore = orvelle::bench::heapAllocations.load();
    for (auto _ : state) {
        // The writer's side, untimed: the ring has the room it has at 48 kHz, where the writer
        // thread keeps it nearly empty. A ring left full would time the shorter path that drops.
        while (ring.take(batch.data(), batch.size()) > 0) {
        }
        const auto start = std::chrono::steady_clock::now();
        ring.acceptInput(block.data(), kBlockFrames, channels);
        const auto end = std::chrono::steady_clock::now();
        benchmark::ClobberMemory();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    const long allocations = orvelle::bench::heapAllocations.load() - allocationsBefore;
    // The setup is what it claims: every frame reached the ring, none was dropped.
    if (ring.framesCaptured() != static_cast<int64_t>(state.iterations() * kBlockFrames) ||
        ring.samplesDropped() != 0) {
        state.SkipWithError("the ring did not take every frame");
    }
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["goal_us"] = 5.0;
}
BENCHMARK(captureCallbackBlock)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
