/*
 * Simulates an audio output by counting frames instead of playing them. Pull runs the fill and
 * adds its frames to the queued count, Play moves frames from the queued to the played count, and
 * PlayedSeconds derives the clock from the latter. Time therefore advances only through Play, and
 * Pull gives nothing before Start or after Stop.
 */
#include "media/null_audio_device.h"

#include <algorithm>

namespace orvelle::runner {

bool NullAudioDevice::Start(Fill fill, std::string& failureLine) {
    if (!options_.startFailure.empty()) {
        failureLine = options_.startFailure;
        return false;
    }
    const std::lock_guard lock(mutex_);
    fill_ = std::move(fill);
    started_ = true;
    return true;
}

void NullAudioDevice::Stop() {
    const std::lock_guard lock(mutex_);
    started_ = false;
    fill_ = nullptr;
}

bool NullAudioDevice::started() const {
    const std::lock_guard lock(mutex_);
    return started_;
}

std::optional<uint32_t> NullAudioDevice::QueuedFrames() {
    const std::lock_guard lock(mutex_);
    return queuedFrames_;
}

std::optional<double> NullAudioDevice::PlayedSeconds() {
    if (!options_.hasClock) {
        return std::nullopt;
    }
    const std::lock_guard lock(mutex_);
    return static_cast<double>(playedFrames_) / options_.sampleRate;
}

std::vector<float> NullAudioDevice::Pull(uint32_t frames) {
    Fill fill;
    {
        const std::lock_guard lock(mutex_);
        if (!started_) {
            return {};
        }
        // With a buffer of 1920 frames and 1500 queued, a request for 960 is cut to 420.
        frames = std::min(frames, options_.bufferFrames - queuedFrames_);
        // The copy lets the fill run without the mutex, so it may ask this device for its position
        // without deadlocking.
        fill = fill_;
    }
    std::vector<float> samples(static_cast<std::size_t>(frames) * static_cast<std::size_t>(options_.channels), 0.0f);
    if (frames > 0) {
        fill(samples.data(), frames);
    }
    const std::lock_guard lock(mutex_);
    queuedFrames_ += frames;
    return samples;
}

void NullAudioDevice::Play(uint32_t frames) {
    const std::lock_guard lock(mutex_);
    frames = std::min(frames, queuedFrames_);
    queuedFrames_ -= frames;
    playedFrames_ += frames;
}

}  // namespace orvelle::runner
