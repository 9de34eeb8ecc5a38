#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace orvelle {

// Where the sound card's capture callback leaves its samples: a single-producer single-consumer
// ring of 16-bit mono samples, the count of frames captured and the peaks of the last 10 ms
// blocks for the level meter. The producer (the audio callback) only copies and never blocks,
// allocates or takes a lock; the consumer (the writer thread) takes the samples out; any thread
// reads the level and the counters. Everything is sized when the ring is made.
class CaptureRing {
public:
    // Frames in one peak block (10 ms at 48 kHz) and how many blocks are remembered.
    static constexpr int64_t kPeakBlockFrames = 480;
    static constexpr std::size_t kPeakBlockCount = 16;
    // The frames the level reads back over: 50 ms at 48 kHz.
    static constexpr int64_t kLevelWindowFrames = 2400;

    // `capacity` is rounded up to a power of two.
    explicit CaptureRing(std::size_t capacity);

    // Producer. Takes `frames` frames of `channels` interleaved samples, folded to mono; samples
    // that find no room are dropped and counted.
    void acceptInput(const int16_t* interleaved, std::size_t frames, int channels) noexcept;
    // Producer. Frames the device delivered without data (counted as silence).
    void acceptSilence(std::size_t frames) noexcept;

    // Consumer. Moves up to `maxSamples` samples into `out`; answers how many.
    std::size_t take(int16_t* out, std::size_t maxSamples) noexcept;

    int64_t framesCaptured() const noexcept { return captured_.load(std::memory_order_acquire); }
    int64_t samplesDropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }
    // The peak of the last 50 ms captured, in dBFS; negative infinity for silence or nothing yet.
    double peakDbfs() const noexcept;

private:
    void push(const int16_t* samples, std::size_t count) noexcept;
    void notePeaks(const int16_t* samples, std::size_t count) noexcept;

    std::unique_ptr<int16_t[]> samples_;
    std::size_t mask_;
    // Fold space for multi-channel input, so the callback never allocates.
    static constexpr std::size_t kFoldFrames = 1024;
    std::array<int16_t, kFoldFrames> fold_{};
    std::atomic<uint64_t> written_{0};  // samples the producer has put in (its own counter)
    std::atomic<uint64_t> read_{0};     // samples the consumer has taken out
    std::atomic<int64_t> captured_{0};
    std::atomic<int64_t> dropped_{0};
    // Per block: which block of the capture it holds, and its peak magnitude (0..32768).
    std::array<std::atomic<int64_t>, kPeakBlockCount> peakBlock_{};
    std::array<std::atomic<int32_t>, kPeakBlockCount> peak_{};
};

static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<int64_t>::is_always_lock_free &&
                  std::atomic<int32_t>::is_always_lock_free,
              "the capture callback must not take a lock");

}  // namespace orvelle
