/*
 * Checks folding interleaved audio to stereo, and resampling stereo from 44.1 kHz to 48 kHz. The
 * fold is compared with exact samples from a table. The resampler takes a sine and a cosine in
 * chunks through one object and one output vector, and the result is compared with interpolation
 * over the whole signal, so state lost between calls shows up as a wrong sample.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "media/audio_resample.h"

using namespace orvelle::runner;

TEST(AudioResample, StereoFold) {
    struct Case {
        const char* name;
        std::vector<float> input;
        int32_t channels;
        std::vector<float> stereo;
    };
    const Case cases[] = {
        {"mono on both sides", {0.1f, 0.2f}, 1, {0.1f, 0.1f, 0.2f, 0.2f}},
        {"stereo as it is", {0.1f, -0.1f, 0.2f, -0.2f}, 2, {0.1f, -0.1f, 0.2f, -0.2f}},
        {"5.1 keeps its first two channels", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 6, {1, 2, 7, 8}},
        {"unknown layout as stereo", {0.5f, 0.25f}, 0, {0.5f, 0.25f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> stereo;
        // The length passed is in frames, not samples: 12 samples of 6 channels are 2 frames. A
        // channel count of 0 is divided as 2, while the call itself still gets the 0.
        AppendStereoFrames(c.input.data(), c.input.size() / static_cast<std::size_t>(c.channels > 0 ? c.channels : 2),
                           c.channels, stereo);
        EXPECT_EQ(stereo, c.stereo);
    }
}

// 44.1 kHz to 48 kHz in uneven chunks against the plain formula on the whole signal: output frame
// k is the linear interpolation at source position k × 44100 / 48000.
TEST(AudioResample, LinearResampleMatchesTheWholeSignalReference) {
    constexpr double kSource = 44100.0;
    constexpr double kOutput = 48000.0;
    std::vector<float> signal;
    for (int i = 0; i < 4410; ++i) {
        signal.push_back(static_cast<float>(std::sin(i * 0.05)));
        signal.push_back(static_cast<float>(std::cos(i * 0.031)));
    }
    LinearStereoResampler resampler;
    std::vector<float> out;
    std::size_t offset = 0;
    // The first chunk is a single frame, whose right neighbour arrives only with the next call, so
    // interpolation has to carry on across the chunk border.
    for (const std::size_t chunkFrames : {1, 7, 1000, 441, 2961}) {
        const std::vector<float> chunk(signal.begin() + static_cast<std::ptrdiff_t>(offset * 2),
                                       signal.begin() + static_cast<std::ptrdiff_t>((offset + chunkFrames) * 2));
        resampler.Resample(chunk, kSource, kOutput, out);
        offset += chunkFrames;
    }
    ASSERT_EQ(offset, 4410u);
    // Every output position with both neighbours in the signal: frames 0 .. 4409 × 48000 / 44100.
    const std::size_t expectedFrames = static_cast<std::size_t>(std::floor(4409 * kOutput / kSource)) + 1;
    ASSERT_NEAR(static_cast<double>(out.size() / 2), static_cast<double>(expectedFrames), 1.0);
    for (std::size_t k = 0; k < out.size() / 2; ++k) {
        const double position = static_cast<double>(k) * kSource / kOutput;
        const auto i = static_cast<std::size_t>(position);
        for (std::size_t channel = 0; channel < 2; ++channel) {
            const double a = signal[i * 2 + channel];
            const double b = signal[(i + 1) * 2 + channel];
            // For k = 1 the position is 0.91875, so the expected sample is 0.08125 of frame 0 plus
            // 0.91875 of frame 1.
            ASSERT_NEAR(out[k * 2 + channel], a + (b - a) * (position - static_cast<double>(i)), 1e-5) << k;
        }
    }
}
