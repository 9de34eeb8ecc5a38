#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace orvelle {

// How many peaks a waveform has, whatever the length of its file.
inline constexpr int kWaveformBucketCount = 240;

// The decoder's sample rate: 8 kHz mono as signed 16-bit little-endian samples.
inline constexpr int kWaveformSampleRate = 8000;

// The largest level of each of 240 equal time buckets of a 16-bit little-endian PCM stream fed
// in chunks of any size. Sample n (counted from 0 over the whole stream) falls into bucket
// n * 240 / max(expected, 1), capped at 239, so samples past the expected count all land in the
// last bucket. A chunk that ends inside a sample keeps that one byte for the next. Any thread,
// one at a time.
class WaveformPeakAccumulator {
public:
    explicit WaveformPeakAccumulator(int64_t expectedSampleCount);

    void add(const char* bytes, std::size_t size);

    int64_t sampleCount() const { return sampleCount_; }
    // Whether any sample was not silent.
    bool heardAnything() const;
    // The peaks: |s| / 32768 of the loudest sample of each bucket, in 0..1.
    std::vector<double> peaks() const;

private:
    void addSample(int16_t sample);
    void addWholeSamples(const unsigned char* bytes, std::size_t sampleCount);
    // The first sample number that falls into the bucket after `bucket`.
    int64_t firstSampleAfter(int bucket) const;

    int64_t expected_;
    int64_t sampleCount_ = 0;
    int bucket_ = 0;
    int64_t bucketEnd_ = 0;
    std::optional<unsigned char> oddByte_;
    std::array<int32_t, kWaveformBucketCount> loudest_{};
};

// The number of 8 kHz samples a duration holds, rounded half away from zero (saturating).
int64_t expectedWaveformSamples(double durationMs);

}  // namespace orvelle
