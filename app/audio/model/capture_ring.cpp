/*
 * Carries samples from the audio callback to the writer thread without locks, and keeps a small
 * history of peaks for the level meter. Input is folded to mono if needed and goes through push(),
 * which notes the peaks, copies what fits and then raises the counters; take() copies samples out
 * and hands the room back. Each side stores only its own position and reads the other's, with
 * release and acquire ordering making the copied samples visible before the position that covers
 * them.
 */
#include "audio/model/capture_ring.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace orvelle {

namespace {

// The smallest power of two that is not below the value: 4800 gives 8192, and 8192 stays 8192.
std::size_t ringCapacityFor(std::size_t value) {
    std::size_t result = 1;
    while (result < value) {
        result <<= 1;
    }
    return result;
}

}  // namespace

// A power of two lets `position & mask_` stand in for a modulo; with 8192 slots the mask is 8191.
CaptureRing::CaptureRing(std::size_t capacity)
    : samples_(std::make_unique<int16_t[]>(ringCapacityFor(std::max<std::size_t>(capacity, 2)))),
      mask_(ringCapacityFor(std::max<std::size_t>(capacity, 2)) - 1) {
    // Block numbers start at 0, so -1 marks a slot that matches no block yet.
    for (auto& block : peakBlock_) {
        block.store(-1, std::memory_order_relaxed);
    }
}

void CaptureRing::acceptInput(const int16_t* interleaved, std::size_t frames, int channels) noexcept {
    if (interleaved == nullptr) {
        acceptSilence(frames);
        return;
    }
    if (channels <= 1) {
        push(interleaved, frames);
        return;
    }
    // Several channels: their mean, a chunk at a time through the fold space.
    while (frames > 0) {
        const std::size_t chunk = std::min(frames, kFoldFrames);
        if (channels == 2) {
            // The common case, with a constant divisor the compiler turns into a shift.
            for (std::size_t frame = 0; frame < chunk; ++frame) {
                // Summed in 32 bits, since two samples of 32767 already exceed 16 bits; the mean
                // fits again.
                fold_[frame] = static_cast<int16_t>((int32_t{interleaved[2 * frame]} + interleaved[2 * frame + 1]) / 2);
            }
        } else {
            for (std::size_t frame = 0; frame < chunk; ++frame) {
                int32_t sum = 0;
                for (int channel = 0; channel < channels; ++channel) {
                    sum += interleaved[frame * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)];
                }
                fold_[frame] = static_cast<int16_t>(sum / channels);
            }
        }
        push(fold_.data(), chunk);
        interleaved += chunk * static_cast<std::size_t>(channels);
        frames -= chunk;
    }
}

void CaptureRing::acceptSilence(std::size_t frames) noexcept {
    // The fold space may still hold samples of an earlier multi-channel call.
    fold_.fill(0);
    while (frames > 0) {
        const std::size_t chunk = std::min(frames, kFoldFrames);
        push(fold_.data(), chunk);
        frames -= chunk;
    }
}

void CaptureRing::push(const int16_t* samples, std::size_t count) noexcept {
    notePeaks(samples, count);
    const uint64_t written = written_.load(std::memory_order_relaxed);
    const uint64_t read = read_.load(std::memory_order_acquire);
    const std::size_t capacity = mask_ + 1;
    // The positions only grow and are masked just for indexing, so their difference is the fill
    // level. With 8 slots, written 14 and read 10, four samples wait and four fit; storing three
    // starts at slot 6, puts two there and the last at slot 0.
    const std::size_t room = capacity - static_cast<std::size_t>(written - read);
    const std::size_t stored = std::min(count, room);
    const std::size_t start = static_cast<std::size_t>(written) & mask_;
    const std::size_t first = std::min(stored, capacity - start);
    std::memcpy(samples_.get() + start, samples, first * sizeof(int16_t));
    std::memcpy(samples_.get(), samples + first, (stored - first) * sizeof(int16_t));
    // Published after the copies, so the consumer never sees a position whose samples are not
    // there yet.
    written_.store(written + stored, std::memory_order_release);
    if (stored < count) {
        dropped_.fetch_add(static_cast<int64_t>(count - stored), std::memory_order_relaxed);
    }
    // Dropped samples count as captured too, which keeps the frame count in step with the time the
    // device delivered.
    captured_.fetch_add(static_cast<int64_t>(count), std::memory_order_release);
}

// Takes captured_ as the position of the first sample, so push() must call it before raising that
// counter.
void CaptureRing::notePeaks(const int16_t* samples, std::size_t count) noexcept {
    int64_t frame = captured_.load(std::memory_order_relaxed);
    std::size_t done = 0;
    while (done < count) {
        const int64_t block = frame / kPeakBlockFrames;
        const int64_t inBlock = frame % kPeakBlockFrames;
        const std::size_t span = std::min(count - done, static_cast<std::size_t>(kPeakBlockFrames - inBlock));
        const std::size_t slot = static_cast<std::size_t>(block) % kPeakBlockCount;
        // A block's first frame starts a fresh peak; a later call that lands inside the block
        // carries on from the stored one.
        int32_t peak = inBlock == 0 ? 0 : peak_[slot].load(std::memory_order_relaxed);
        for (std::size_t index = 0; index < span; ++index) {
            const int32_t magnitude =
                samples[done + index] < 0 ? -int32_t{samples[done + index]} : samples[done + index];
            peak = std::max(peak, magnitude);
        }
        peak_[slot].store(peak, std::memory_order_relaxed);
        peakBlock_[slot].store(block, std::memory_order_release);
        frame += static_cast<int64_t>(span);
        done += span;
    }
}

std::size_t CaptureRing::take(int16_t* out, std::size_t maxSamples) noexcept {
    const uint64_t read = read_.load(std::memory_order_relaxed);
    const uint64_t written = written_.load(std::memory_order_acquire);
    const std::size_t available = static_cast<std::size_t>(written - read);
    const std::size_t taken = std::min(available, maxSamples);
    const std::size_t capacity = mask_ + 1;
    const std::size_t start = static_cast<std::size_t>(read) & mask_;
    const std::size_t first = std::min(taken, capacity - start);
    std::memcpy(out, samples_.get() + start, first * sizeof(int16_t));
    std::memcpy(out + first, samples_.get(), (taken - first) * sizeof(int16_t));
    // Hands the slots back only after they are copied out, as the producer may overwrite them from
    // here on.
    read_.store(read + taken, std::memory_order_release);
    return taken;
}

double CaptureRing::peakDbfs() const noexcept {
    const int64_t captured = framesCaptured();
    if (captured <= 0) {
        return -std::numeric_limits<double>::infinity();
    }
    const int64_t lastBlock = (captured - 1) / kPeakBlockFrames;
    // At 2500 frames the window starts at frame 100, so blocks 0 to 5 are read. Whole blocks
    // count, and six at most are far fewer than the 16 slots.
    const int64_t firstBlock = std::max<int64_t>(0, captured - kLevelWindowFrames) / kPeakBlockFrames;
    int32_t peak = 0;
    for (int64_t block = firstBlock; block <= lastBlock; ++block) {
        const std::size_t slot = static_cast<std::size_t>(block) % kPeakBlockCount;
        // A slot the producer has already moved on to a newer block holds nothing of this window.
        if (peakBlock_[slot].load(std::memory_order_acquire) == block) {
            peak = std::max(peak, peak_[slot].load(std::memory_order_relaxed));
        }
    }
    if (peak == 0) {
        return -std::numeric_limits<double>::infinity();
    }
    // A peak of 32768 gives 0 dBFS, and 16384 about -6.02.
    return 20.0 * std::log10(static_cast<double>(peak) / 32768.0);
}

}  // namespace orvelle
