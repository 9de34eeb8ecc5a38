// The default output through PortAudio. PortAudio converts to the device's own format, so the
// stream is always float32; it has no stream volume (the clock applies its gain in the fill).
#include <portaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "channels/sound_system_start.h"
#include "compositor/preview_failure.h"
#include "media/audio_device.h"

namespace orvelle::runner {

namespace {

// The device buffer the clock asks for: 40 ms.
constexpr double kPortAudioLatencySeconds = 0.04;

// Plays through a PortAudio callback stream and derives the clock from the callback's timing.
// Callback, on PortAudio's thread, records the frame counts and the output time of its latest
// buffer under mutex_; PlayedSeconds extrapolates from that record, and QueuedFrames builds on
// PlayedSeconds.
class PortAudioDevice final : public AudioDevice {
public:
    // Stopping here ends the callback before the fill and the mutex it uses are destroyed.
    ~PortAudioDevice() override { Stop(); }

    bool Start(Fill fill, std::string& failureLine) override {
        if (!channels::PortAudioStarted()) {
            failureLine = "audio clock: device enumerator unavailable";
            return false;
        }
        const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
        const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
        // The negated comparison also rejects a NaN sample rate.
        if (!info || info->maxOutputChannels < 1 || !(info->defaultSampleRate > 0)) {
            failureLine = "audio clock: no default render endpoint";
            return false;
        }
        sampleRate_ = info->defaultSampleRate;
        channels_ = std::min(info->maxOutputChannels, 2);
        // 48000 Hz gives 1920 frames, 44100 Hz gives 1764.
        bufferFrames_ = static_cast<uint32_t>(std::lround(sampleRate_ * kPortAudioLatencySeconds));
        // The fill must be in place before the stream starts, because the callback calls it
        // without checking.
        fill_ = std::move(fill);

        PaStreamParameters output{};
        output.device = device;
        output.channelCount = channels_;
        output.sampleFormat = paFloat32;
        // The 40 ms are a floor: a device whose own low latency is longer gets that instead.
        output.suggestedLatency = std::max(info->defaultLowOutputLatency, kPortAudioLatencySeconds);
        const PaError opened = Pa_OpenStream(&stream_, nullptr, &output, sampleRate_, paFramesPerBufferUnspecified,
                                             paNoFlag, &PortAudioDevice::Callback, this);
        if (opened != paNoError) {
            stream_ = nullptr;
            failureLine = "audio clock: Initialize failed " + HResultText(static_cast<int32_t>(opened));
            return false;
        }
        if (Pa_StartStream(stream_) != paNoError) {
            failureLine = "audio clock: Start failed";
            // The stream is already open at this point, so it has to be closed; clearing the
            // pointer keeps Stop from closing it again.
            Pa_CloseStream(stream_);
            stream_ = nullptr;
            return false;
        }
        return true;
    }

    void Stop() override {
        if (stream_) {
            // Pa_StopStream returns once the callback has finished its last buffer.
            Pa_StopStream(stream_);
            Pa_CloseStream(stream_);
            stream_ = nullptr;
        }
    }

    double SampleRate() const override { return sampleRate_; }
    int32_t Channels() const override { return channels_; }
    uint32_t BufferFrames() const override { return bufferFrames_; }

    // Every host API reports the time at which a buffer is heard; one that reports 0 falls back to
    // the write cursor buffer by buffer.
    bool HasPlayedClock() const override { return true; }

    // Delivered frames minus those already heard: 11520 delivered at 48000 Hz with 0.21 s played
    // leaves 11520 - 10080 = 1440. Without a device clock there is no answer either.
    std::optional<uint32_t> QueuedFrames() override {
        const std::optional<double> played = PlayedSeconds();
        if (!played) {
            return std::nullopt;
        }
        // Taken only after PlayedSeconds has returned, since that locks the same non-recursive
        // mutex.
        const std::lock_guard lock(mutex_);
        const double queued = static_cast<double>(framesDelivered_) - *played * sampleRate_;
        // Clamped to between zero and four buffers, which also keeps the conversion to an unsigned
        // integer in range.
        return static_cast<uint32_t>(std::min(std::max(queued, 0.0), static_cast<double>(bufferFrames_) * 4.0));
    }

    std::optional<double> PlayedSeconds() override {
        if (!stream_) {
            return std::nullopt;
        }
        double dacTime = 0.0;
        uint64_t framesBefore = 0;
        uint64_t delivered = 0;
        {
            const std::lock_guard lock(mutex_);
            dacTime = lastDacTime_;
            framesBefore = framesBeforeLastBuffer_;
            delivered = framesDelivered_;
        }
        // Backends that cannot time their output report 0: no device clock then.
        if (!(dacTime > 0.0)) {
            return std::nullopt;
        }
        const double now = Pa_GetStreamTime(stream_);
        // The last buffer's first frame is heard at dacTime, so the position is the time before
        // that buffer plus what has passed since. With 9600 earlier frames at 48000 Hz, dacTime
        // 10.00 and now 10.01, this gives 0.20 + 0.01 = 0.21 s. Before dacTime is reached the
        // difference is negative and the position lies in earlier buffers.
        const double played = static_cast<double>(framesBefore) / sampleRate_ + (now - dacTime);
        // The clock cannot run past the delivered audio, so it stands still when callbacks stop
        // coming.
        return std::min(std::max(played, 0.0), static_cast<double>(delivered) / sampleRate_);
    }

private:
    static int Callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                        PaStreamCallbackFlags, void* self) {
        auto* device = static_cast<PortAudioDevice*>(self);
        device->fill_(static_cast<float*>(output), static_cast<uint32_t>(frames));
        // Locked only after the fill has run, so a slow fill does not hold up threads reading the
        // clock.
        const std::lock_guard lock(device->mutex_);
        device->lastDacTime_ = time ? time->outputBufferDacTime : 0.0;
        // Must be read before the addition below: it is the stream position of this buffer's first
        // frame, the one dacTime belongs to.
        device->framesBeforeLastBuffer_ = device->framesDelivered_;
        device->framesDelivered_ += frames;
        return paContinue;
    }

    PaStream* stream_ = nullptr;
    Fill fill_;
    double sampleRate_ = 48000.0;
    int32_t channels_ = 2;
    uint32_t bufferFrames_ = 1920;
    std::mutex mutex_;  // guards the three timing fields below
    double lastDacTime_ = 0.0;
    uint64_t framesBeforeLastBuffer_ = 0;
    uint64_t framesDelivered_ = 0;
};

}  // namespace

// The device comes back unstarted; a missing output shows up only when Start is called.
std::unique_ptr<AudioDevice> OpenDefaultAudioDevice() { return std::make_unique<PortAudioDevice>(); }

}  // namespace orvelle::runner
