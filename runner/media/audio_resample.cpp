/*
 * Turns decoded chunks into stereo at another rate. AppendStereoFrames picks the left and right
 * samples, and the resampler joins each chunk to carry_, so interpolation runs across chunk
 * borders. Reset belongs between unrelated stretches of audio.
 */
#include "media/audio_resample.h"

namespace orvelle::runner {

void AppendStereoFrames(const float* interleaved, std::size_t frames, int32_t channels, std::vector<float>& stereo) {
    const std::size_t stride = channels > 0 ? static_cast<std::size_t>(channels) : 2;
    stereo.reserve(stereo.size() + frames * 2);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const float* samples = interleaved + frame * stride;
        stereo.push_back(samples[0]);
        stereo.push_back(stride == 1 ? samples[0] : samples[1]);
    }
}

void LinearStereoResampler::Reset() {
    carry_.clear();
    position_ = 0.0;
}

// Both rates must be above zero, so that the step moves the position forward.
void LinearStereoResampler::Resample(const std::vector<float>& stereo, double sourceRate, double outputRate,
                                     std::vector<float>& out) {
    carry_.insert(carry_.end(), stereo.begin(), stereo.end());
    const std::size_t frames = carry_.size() / 2;
    const double step = sourceRate / outputRate;
    std::size_t lastUsed = 0;
    auto index = static_cast<std::size_t>(position_);
    // Interpolation needs a right-hand neighbour, so the newest frame waits for the next chunk.
    while (index + 1 < frames) {
        const double fraction = position_ - static_cast<double>(index);
        for (std::size_t channel = 0; channel < 2; ++channel) {
            const double a = carry_[index * 2 + channel];
            const double b = carry_[(index + 1) * 2 + channel];
            out.push_back(static_cast<float>(a + (b - a) * fraction));
        }
        lastUsed = index;
        position_ += step;
        index = static_cast<std::size_t>(position_);
    }
    // Frames before the last one used go, and the position shifts with them. With step 2 and 5
    // frames, outputs fall at 0 and 2; two frames are erased and position 4 becomes 2, the same
    // frame.
    if (lastUsed > 0) {
        carry_.erase(carry_.begin(), carry_.begin() + static_cast<std::ptrdiff_t>(lastUsed * 2));
        position_ -= static_cast<double>(lastUsed);
    }
}

}  // namespace orvelle::runner
