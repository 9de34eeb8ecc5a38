/*
 * Reduces a PCM byte stream to the loudest absolute level in each of a fixed number of time
 * buckets. Chunks enter through add, which joins a sample split across two chunks and hands the
 * rest over in bulk; both paths advance the same sample counter and current bucket, so bytes must
 * arrive in stream order. Bucket borders come from the expected sample count alone, and peaks
 * scales the stored levels when asked, without changing them.
 */
#include "audio/model/waveform_peak_accumulator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/clamp.h"

namespace orvelle {

WaveformPeakAccumulator::WaveformPeakAccumulator(int64_t expectedSampleCount)
    : expected_(std::max<int64_t>(expectedSampleCount, 1)) {
    bucketEnd_ = firstSampleAfter(0);
}

int64_t WaveformPeakAccumulator::firstSampleAfter(int bucket) const {
    if (bucket >= kWaveformBucketCount - 1) {
        return INT64_MAX;
    }
    // The smallest n with n * 240 / expected >= bucket + 1, that is ceil((bucket + 1) * expected / 240),
    // worked out without overflow for any expected count.
    const int64_t next = bucket + 1;
    // Splitting the count keeps the products small: rest is below 240 and next at most 239. With
    // 1000 expected, whole is 4 and rest 40, so bucket 0 ends at 4 + 0 + 1 = 5.
    const int64_t whole = expected_ / kWaveformBucketCount;
    const int64_t rest = expected_ % kWaveformBucketCount;
    const int64_t product = rest * next;
    return whole * next + product / kWaveformBucketCount + (product % kWaveformBucketCount != 0 ? 1 : 0);
}

void WaveformPeakAccumulator::addSample(int16_t sample) {
    // A loop, because buckets can be empty when fewer than 240 samples are expected. With 1
    // expected, sample 1 moves straight from bucket 0 to 239, whose INT64_MAX end stops the walk.
    while (sampleCount_ >= bucketEnd_) {
        ++bucket_;
        bucketEnd_ = firstSampleAfter(bucket_);
    }
    loudest_[static_cast<std::size_t>(bucket_)] =
        std::max(loudest_[static_cast<std::size_t>(bucket_)], std::abs(static_cast<int32_t>(sample)));
    ++sampleCount_;
}

// One bucket's run at a time: the inner loop is a plain maximum the compiler vectorises, so the
// decoder's pipe is never the slow part.
void WaveformPeakAccumulator::addWholeSamples(const unsigned char* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        while (sampleCount_ >= bucketEnd_) {
            ++bucket_;
            bucketEnd_ = firstSampleAfter(bucket_);
        }
        // At least 1 after the loop above, so each pass consumes something.
        const auto room = static_cast<uint64_t>(bucketEnd_ - sampleCount_);
        const std::size_t run = static_cast<std::size_t>(std::min<uint64_t>(room, count - done));
        const unsigned char* at = bytes + done * 2;
        int32_t loudest = loudest_[static_cast<std::size_t>(bucket_)];
        for (std::size_t i = 0; i < run; ++i) {
            const auto sample = static_cast<int16_t>(static_cast<uint16_t>(at[2 * i] | (at[2 * i + 1] << 8)));
            // Widened before the absolute value, since 32768 does not fit in 16 bits.
            const int32_t level = std::abs(static_cast<int32_t>(sample));
            loudest = level > loudest ? level : loudest;
        }
        loudest_[static_cast<std::size_t>(bucket_)] = loudest;
        sampleCount_ += static_cast<int64_t>(run);
        done += run;
    }
}

void WaveformPeakAccumulator::add(const char* data, std::size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    if (size == 0) {
        return;
    }
    if (oddByte_) {
        // The kept byte is the low half and the new chunk's first byte the high half.
        addSample(static_cast<int16_t>(static_cast<uint16_t>(*oddByte_ | (bytes[0] << 8))));
        oddByte_.reset();
        ++bytes;
        --size;
    }
    addWholeSamples(bytes, size / 2);
    if (size % 2 != 0) {
        oddByte_ = bytes[size - 1];
    }
}

bool WaveformPeakAccumulator::heardAnything() const {
    return std::any_of(loudest_.begin(), loudest_.end(), [](int32_t level) { return level > 0; });
}

std::vector<double> WaveformPeakAccumulator::peaks() const {
    std::vector<double> peaks;
    peaks.reserve(loudest_.size());
    for (const int32_t level : loudest_) {
        // A sample of -32768 gives exactly 1.0, while 32767 stays just below.
        peaks.push_back(std::min(static_cast<double>(level) / 32768.0, 1.0));
    }
    return peaks;
}

int64_t expectedWaveformSamples(double durationMs) {
    return saturatingInt64(std::round(durationMs / 1000.0 * kWaveformSampleRate));
}

}  // namespace orvelle
