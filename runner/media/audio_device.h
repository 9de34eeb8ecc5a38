#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvelle::runner {

// The default audio output as the audio-master clock needs it: a running stream at the device's
// own rate with one or two float channels, fed by a callback on the device's feed thread, and the
// two facts the clock derives its position from.
class AudioDevice {
public:
    // Fills `frames` interleaved float frames at the stream's channel count. Runs on the feed
    // thread, which must never block on I/O.
    using Fill = std::function<void(float* interleaved, uint32_t frames)>;

    virtual ~AudioDevice() = default;

    // Opens and starts the stream. False, with the clock's log line for the failed step in
    // `failureLine` (may stay empty for steps that fail silently), when there is no usable device.
    virtual bool Start(Fill fill, std::string& failureLine) = 0;
    // Stops the stream and waits until the fill callback is no longer running. Idempotent.
    virtual void Stop() = 0;

    // Valid once started.
    virtual double SampleRate() const = 0;
    virtual int32_t Channels() const = 0;
    // Frames the stream takes per fill at most (the device buffer).
    virtual uint32_t BufferFrames() const = 0;

    // Frames handed to the device and not yet heard; nothing when the device cannot tell.
    virtual std::optional<uint32_t> QueuedFrames() = 0;
    // Seconds of audio the device has played as of now; nothing when it cannot tell at the moment
    // (the clock then runs on what it has written).
    virtual std::optional<double> PlayedSeconds() = 0;
    // Whether the device can tell its played position at all.
    virtual bool HasPlayedClock() const = 0;
};

// The default output of the system through PortAudio: starts at the device's default rate with up
// to two channels; Start fails when there is no output device.
std::unique_ptr<AudioDevice> OpenDefaultAudioDevice();

}  // namespace orvelle::runner
