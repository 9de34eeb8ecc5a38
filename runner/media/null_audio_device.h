#pragma once

#include <mutex>
#include <vector>

#include "media/audio_device.h"

namespace orvelle::runner {

// An audio device without sound whose feed and clock are driven by hand: Pull plays the role of the
// feed thread, Play that of the speaker. For tests, and for machines without an output.
class NullAudioDevice final : public AudioDevice {
public:
    struct Options {
        double sampleRate = 48000.0;
        int32_t channels = 2;
        uint32_t bufferFrames = 1920;
        // False: the device cannot tell its played position.
        bool hasClock = true;
        // Non-empty: Start fails with this log line.
        std::string startFailure;
    };

    explicit NullAudioDevice(Options options) : options_(std::move(options)) {}

    bool Start(Fill fill, std::string& failureLine) override;
    void Stop() override;
    double SampleRate() const override { return options_.sampleRate; }
    int32_t Channels() const override { return options_.channels; }
    uint32_t BufferFrames() const override { return options_.bufferFrames; }
    std::optional<uint32_t> QueuedFrames() override;
    std::optional<double> PlayedSeconds() override;
    bool HasPlayedClock() const override { return options_.hasClock; }

    // Asks the fill for `frames` frames (at most the free buffer space) as the feed thread would,
    // and returns them; they count as queued until played.
    std::vector<float> Pull(uint32_t frames);
    // The speaker plays up to `frames` queued frames.
    void Play(uint32_t frames);
    bool started() const;

private:
    Options options_;
    mutable std::mutex mutex_;  // guards everything below
    Fill fill_;
    bool started_ = false;
    uint64_t playedFrames_ = 0;
    uint32_t queuedFrames_ = 0;
};

}  // namespace orvelle::runner
