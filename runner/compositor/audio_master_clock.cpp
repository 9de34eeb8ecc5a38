#include "compositor/audio_master_clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "media/native_log.h"
#include "media/saturating_numbers.h"

namespace orvelle::runner {

AudioMasterClock::AudioMasterClock(CompositionPlanPtr plan, std::unique_ptr<AudioDevice> device, Log log)
    : log_(std::move(log)), device_(std::move(device)), plan_(std::move(plan)) {
    if (!device_) {
        Write("audio clock: no default render endpoint");
        return;
    }
    std::string failureLine;
    if (!device_->Start([this](float* interleaved, uint32_t frames) { FillDeviceBuffer(interleaved, frames); },
                        failureLine)) {
        if (!failureLine.empty()) {
            Write(failureLine);
        }
        return;
    }
    sampleRate_ = device_->SampleRate() > 0 ? device_->SampleRate() : 48000.0;
    channels_ = std::max(1, device_->Channels());
    if (!device_->HasPlayedClock()) {
        Write("audio clock: IAudioClock unavailable; video clock will use the write cursor (coarser)");
    }
    started_ = true;
    Write("audio clock: WASAPI started at " + std::to_string(static_cast<long long>(sampleRate_)) +
          "Hz (audio-master contract)");
}

AudioMasterClock::~AudioMasterClock() { ShutdownAudioClock(); }

void AudioMasterClock::Write(std::string_view line) const {
    if (log_) {
        log_(line);
    } else {
        CompositionLog(line);
    }
}

bool AudioMasterClock::isPlaying() {
    const std::lock_guard lock(mutex_);
    return playing_;
}

double AudioMasterClock::rate() { return 1.0; }

int64_t AudioMasterClock::positionUs() {
    const std::lock_guard lock(mutex_);
    return AudioPositionUsLocked();
}

void AudioMasterClock::AnchorToDeviceLocked() {
    hasDeviceAnchor_ = false;
    if (!device_) {
        return;
    }
    const std::optional<double> played = device_->PlayedSeconds();
    const std::optional<uint32_t> queued = played ? device_->QueuedFrames() : std::nullopt;
    if (played && queued) {
        // What is queued now is heard before anything written after the anchor.
        deviceAnchorSeconds_ = *played + static_cast<double>(*queued) / sampleRate_;
        hasDeviceAnchor_ = true;
    }
}

int64_t AudioMasterClock::AudioPositionUsLocked() {
    if (!playing_) {
        return anchorUs_;
    }
    if (hasDeviceAnchor_) {
        if (const std::optional<double> played = device_->PlayedSeconds()) {
            const double elapsed = *played - deviceAnchorSeconds_;
            return elapsed <= 0 ? anchorUs_ : SaturatedAdd(anchorUs_, ElapsedMicroseconds(elapsed, 1.0));
        }
    }
    return SaturatedAdd(anchorUs_, ElapsedMicroseconds(static_cast<double>(framesWritten_) / sampleRate_, 1.0));
}

void AudioMasterClock::play(int64_t startUs, double rate) {
    const std::lock_guard lock(mutex_);
    anchorUs_ = startUs;
    framesWritten_ = 0;
    AnchorToDeviceLocked();
    if (rate != 1.0) {
        char text[128];
        std::snprintf(text, sizeof text, "audio clock: non-1x rate %f not supported yet; playing 1x", rate);
        Write(text);
    }
    playing_ = true;
}

void AudioMasterClock::pause() {
    const std::lock_guard lock(mutex_);
    if (!playing_) {
        return;
    }
    anchorUs_ = AudioPositionUsLocked();
    playing_ = false;
}

void AudioMasterClock::seek(int64_t timelineUs) {
    const std::lock_guard lock(mutex_);
    anchorUs_ = timelineUs;
    framesWritten_ = 0;
    AnchorToDeviceLocked();
}

void AudioMasterClock::SetAudioVolume(double volume) {
    const double clamped = std::isnan(volume) ? 1.0 : std::min(std::max(volume, 0.0), 1.0);
    gain_.store(static_cast<float>(clamped));
}

void AudioMasterClock::AppendAudioStats(channels::EncodableMap& stats) {
    stats["audioClock"] = started_;
    stats["audioSampleRate"] = sampleRate_;
    // No audio sources are decoded yet, so nothing can run short.
    stats["audioUnderrunFrames"] = int64_t{0};
}

void AudioMasterClock::ShutdownAudioClock() {
    {
        const std::lock_guard lock(mutex_);
        if (shutDownDone_) {
            return;
        }
        playing_ = false;
        shutDownDone_ = true;
    }
    // Outside the mutex: the feed takes it, and stopping waits for the feed to return.
    if (device_) {
        device_->Stop();
    }
}

void AudioMasterClock::FillDeviceBuffer(float* interleaved, uint32_t frames) {
    const std::size_t samples = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels_);
    std::fill(interleaved, interleaved + samples, 0.0f);
    {
        const std::lock_guard lock(mutex_);
        if (!playing_) {
            return;
        }
        ++mixPassesInFlight_;
        framesWritten_ = SaturatedAdd(framesWritten_, frames);
    }
    // The mix of the plan's audio sources goes here; until they are decoded the block is silent.
    const float gain = gain_.load();
    for (std::size_t i = 0; i < samples; ++i) {
        interleaved[i] *= gain;
    }
    const std::lock_guard lock(mutex_);
    --mixPassesInFlight_;
}

}  // namespace orvelle::runner
