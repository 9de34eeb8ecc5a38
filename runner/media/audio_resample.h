#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The two conversions every decoded audio chunk of the preview goes through on its way to the
// device: down to stereo, then to the device's rate.

namespace orvelle::runner {

// Appends `frames` interleaved frames of `channels` channels as stereo frames: a mono frame on both
// sides, otherwise the first two channels (further channels are dropped). A channel count below 1
// counts as 2.
void AppendStereoFrames(const float* interleaved, std::size_t frames, int32_t channels, std::vector<float>& stereo);

// A linear resampler of stereo frames that carries its state across chunks: each output frame
// interpolates the two carried input frames around the running fractional position, which then
// advances by sourceRate / outputRate.
class LinearStereoResampler {
public:
    // Appends the output frames made possible by `stereo` (interleaved left, right) to `out`.
    void Resample(const std::vector<float>& stereo, double sourceRate, double outputRate, std::vector<float>& out);
    // Forgets the carried frames (after a seek).
    void Reset();

private:
    std::vector<float> carry_;
    double position_ = 0.0;
};

}  // namespace orvelle::runner
