#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "channels/encodable_value.h"
#include "compositor/composition_plan_model.h"
#include "compositor/session_clock.h"
#include "media/audio_device.h"

namespace orvelle::runner {

// The preferred session clock: the audio device's stream runs for the whole session and the
// position is how much of the written audio the device has played ("audio-master": the picture
// follows the sound). Always 1x. When the device cannot tell its played position the clock runs on
// the write cursor, ahead of what is heard by up to one device buffer.
//
// Threads: transport calls from the UI thread, positions from the render thread, FillDeviceBuffer
// from the device's feed thread. One mutex guards the transport; the device is only started and
// stopped outside it, and the feed never waits on anything but that mutex.
class AudioMasterClock final : public SessionClock {
public:
    using Log = std::function<void(std::string_view)>;

    // Starts the device stream; `started()` tells whether it runs. An empty log is CompositionLog.
    AudioMasterClock(CompositionPlanPtr plan, std::unique_ptr<AudioDevice> device, Log log = {});
    ~AudioMasterClock() override;

    AudioMasterClock(const AudioMasterClock&) = delete;
    AudioMasterClock& operator=(const AudioMasterClock&) = delete;

    bool started() const { return started_; }

    bool isPlaying() override;
    double rate() override;
    int64_t positionUs() override;
    void play(int64_t startUs, double rate) override;
    void pause() override;
    void seek(int64_t timelineUs) override;

    // The master gain of the stream, clamped to 0..1 (a NaN is 1), applied in the fill.
    void SetAudioVolume(double volume);
    float audioGain() const { return gain_.load(); }
    // Adds "audioClock", "audioSampleRate" and "audioUnderrunFrames" to a debugStats map.
    void AppendAudioStats(channels::EncodableMap& stats);
    // Stops the stream for good. Idempotent; the destructor runs it.
    void ShutdownAudioClock();

    // The feed: exactly `frames` interleaved frames at the device's channel count; silence while
    // paused.
    void FillDeviceBuffer(float* interleaved, uint32_t frames);

private:
    void AnchorToDeviceLocked();
    int64_t AudioPositionUsLocked();
    void Write(std::string_view line) const;

    Log log_;
    std::unique_ptr<AudioDevice> device_;
    bool started_ = false;
    double sampleRate_ = 48000.0;
    int32_t channels_ = 2;
    std::atomic<float> gain_{1.0f};

    std::mutex mutex_;  // guards everything below
    CompositionPlanPtr plan_;
    int64_t anchorUs_ = 0;
    int64_t framesWritten_ = 0;
    double deviceAnchorSeconds_ = 0.0;
    bool hasDeviceAnchor_ = false;
    bool playing_ = false;
    bool shutDownDone_ = false;
    int64_t mixPassesInFlight_ = 0;
};

}  // namespace orvelle::runner
