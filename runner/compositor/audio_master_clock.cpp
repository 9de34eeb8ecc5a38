/*
 * Keeps the timeline position by what the audio device has played, and falls back to a host clock
 * when the device proves to run faster than real time. play and seek set an anchor, and the
 * position is that anchor plus the time played since. The host clock gets the same play, pause and
 * seek calls, so it can take over in the middle of playback. One mutex guards the anchor, judge
 * and provider table; the device is stopped outside it, because the feed needs it to finish.
 */
#include "compositor/audio_master_clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "media/native_log.h"
#include "media/saturating_numbers.h"

namespace orvelle::runner {

// Empty log and hostSeconds arguments are replaced by defaults. hostClock_ is built from
// hostSeconds_, so hostSeconds_ must be declared before it in the class.
AudioMasterClock::AudioMasterClock(CompositionPlanPtr plan, std::unique_ptr<AudioDevice> device, Log log,
                                   HostSecondsSource hostSeconds)
    : log_(log ? std::move(log) : Log(CompositionLog)),
      hostSeconds_(hostSeconds ? std::move(hostSeconds) : HostSecondsSource(HostSeconds)),
      device_(std::move(device)),
      plan_(std::move(plan)),
      hostClock_(hostSeconds_) {
    // Returning here or after a failed Start skips setting started_, which JudgeDeviceLocked tests
    // before it touches device_.
    if (!device_) {
        Write("audio clock: no default render endpoint");
        return;
    }
    std::string failureLine;
    const auto feed = [this](float* interleaved, uint32_t frames) {
        if (feedReady_.load(std::memory_order_acquire)) {
            FillDeviceBuffer(interleaved, frames);
        } else {
            // The device may ask for samples while the constructor is still running, so it gets
            // silence. channels_ may not be set yet, hence the question to the device.
            std::fill(interleaved,
                      interleaved + static_cast<std::size_t>(frames) * static_cast<std::size_t>(device_->Channels()),
                      0.0f);
        }
    };
    if (!device_->Start(feed, failureLine)) {
        if (!failureLine.empty()) {
            Write(failureLine);
        }
        return;
    }
    // The fallback rate keeps the later divisions by sampleRate_ away from zero.
    sampleRate_ = device_->SampleRate() > 0 ? device_->SampleRate() : 48000.0;
    channels_ = std::max(1, device_->Channels());
    if (!device_->HasPlayedClock()) {
        Write("audio clock: IAudioClock unavailable; video clock will use the write cursor (coarser)");
    }
    // Two floats per frame, whatever channels_ says: 480 frames give 960.
    mixScratch_.resize(static_cast<std::size_t>(device_->BufferFrames()) * 2);
    mixNorm_.resize(device_->BufferFrames());
    mixFade_.resize(device_->BufferFrames());
    started_ = true;
    {
        const std::lock_guard lock(mutex_);
        judge_ = DeviceClockJudge(hostSeconds_());
    }
    // Pairs with the acquire load in the feed: once it sees true, it also sees the rate, channel
    // count and buffers set above. Keep this store after them.
    feedReady_.store(true, std::memory_order_release);
    Write("audio clock: WASAPI started at " + std::to_string(static_cast<long long>(sampleRate_)) +
          "Hz (audio-master contract)");
    CompositionPlanPtr startPlan;
    {
        const std::lock_guard lock(mutex_);
        // Copied under the mutex so that the loop works on one plan without holding it.
        startPlan = plan_;
    }
    if (startPlan) {
        for (const auto& [sourceId, source] : startPlan->sources) {
            CreateAudioProvider(source);
        }
    }
}

AudioMasterClock::~AudioMasterClock() {
    ShutdownAudioClock();
}

void AudioMasterClock::Write(std::string_view line) const {
    log_(line);
}

bool AudioMasterClock::isPlaying() {
    const std::lock_guard lock(mutex_);
    return playing_;
}

double AudioMasterClock::rate() {
    return 1.0;
}

int64_t AudioMasterClock::positionUs() {
    bool ranFast = false;
    int64_t position = 0;
    {
        const std::lock_guard lock(mutex_);
        // Judged before the position is read, so a device found too fast already yields the host
        // clock's position in this same call. GiveUpDevice has to wait until the mutex is
        // released.
        ranFast = JudgeDeviceLocked();
        position = AudioPositionUsLocked();
    }
    if (ranFast) {
        GiveUpDevice();
    }
    return position;
}

bool AudioMasterClock::onHostClock() {
    const std::lock_guard lock(mutex_);
    return judge_.verdict() == DeviceClockJudge::Verdict::runsFast;
}

bool AudioMasterClock::JudgeDeviceLocked() {
    // A settled verdict is final, so true is returned once at most and the device is given up
    // once.
    if (!started_ || shutDownDone_ || judge_.verdict() != DeviceClockJudge::Verdict::judging) {
        return false;
    }
    const std::optional<double> played = device_->PlayedSeconds();
    deviceReportedPlayed_ = deviceReportedPlayed_ || played.has_value();
    // Without a played time, the frames taken stand in: 24000 frames at 48000 Hz count as 0.5 s.
    const double deviceSeconds = played ? *played : static_cast<double>(framesTaken_) / sampleRate_;
    switch (judge_.Observe(hostSeconds_(), deviceSeconds)) {
        case DeviceClockJudge::Verdict::judging:
            return false;
        case DeviceClockJudge::Verdict::realTime:
            // The constructor logs this for a device that has no played clock; this case is one
            // that claims a clock but gave no time during judging.
            if (device_->HasPlayedClock() && !deviceReportedPlayed_) {
                Write("audio clock: IAudioClock unavailable; video clock will use the write cursor (coarser)");
            }
            return false;
        case DeviceClockJudge::Verdict::runsFast:
            Write("audio clock: device plays faster than real time; falling back to the host clock");
            return true;
    }
    return false;
}

void AudioMasterClock::StopDevice() {
    // A separate mutex, since fallback and shutdown may both get here, and holding mutex_ would
    // block the feed that Stop waits for.
    const std::lock_guard lock(deviceStopMutex_);
    if (device_) {
        device_->Stop();
    }
}

void AudioMasterClock::GiveUpDevice() {
    // The feed takes the clock mutex, and stopping waits for the feed to return.
    StopDevice();
    for (const std::shared_ptr<AudioPcmProvider>& provider : RemoveProviders([](const std::string&) { return true; })) {
        provider->StopProvider();
    }
}

void AudioMasterClock::AnchorToDeviceLocked() {
    hasDeviceAnchor_ = false;
    if (!device_ || judge_.verdict() == DeviceClockJudge::Verdict::runsFast) {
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
    if (judge_.verdict() == DeviceClockJudge::Verdict::runsFast) {
        return hostClock_.positionUs();
    }
    if (hasDeviceAnchor_) {
        if (const std::optional<double> played = device_->PlayedSeconds()) {
            const double elapsed = *played - deviceAnchorSeconds_;
            // Until the audio queued before the anchor has been heard, elapsed is not positive and
            // the position holds still instead of stepping back.
            return elapsed <= 0 ? anchorUs_ : SaturatedAdd(anchorUs_, ElapsedMicroseconds(elapsed, 1.0));
        }
    }
    // Reached without a device anchor or when the device gives no played time now: the frames
    // written since the anchor are counted instead.
    return SaturatedAdd(anchorUs_, ElapsedMicroseconds(static_cast<double>(framesWritten_) / sampleRate_, 1.0));
}

void AudioMasterClock::play(int64_t startUs, double rate) {
    const std::lock_guard lock(mutex_);
    anchorUs_ = startUs;
    framesWritten_ = 0;
    AnchorToDeviceLocked();
    // Always 1.0, like the audio itself, so the two clocks don't drift apart when another rate is
    // asked for.
    hostClock_.play(startUs, 1.0);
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
    // Must come before playing_ is cleared: a paused clock answers anchorUs_, so the time played
    // since the last anchor would be lost.
    anchorUs_ = AudioPositionUsLocked();
    playing_ = false;
    hostClock_.pause();
    hostClock_.seek(anchorUs_);
}

void AudioMasterClock::seek(int64_t timelineUs) {
    const std::lock_guard lock(mutex_);
    anchorUs_ = timelineUs;
    // Frames counted from the old position would otherwise be added to the new one: 48000 of them
    // at 48000 Hz would put it 1 s too far.
    framesWritten_ = 0;
    AnchorToDeviceLocked();
    hostClock_.seek(timelineUs);
}

void AudioMasterClock::SetAudioVolume(double volume) {
    // NaN would pass through min and max unchanged, so it is caught first and means full volume;
    // 1.7 becomes 1.0 and -0.2 becomes 0.
    const double clamped = std::isnan(volume) ? 1.0 : std::min(std::max(volume, 0.0), 1.0);
    gain_.store(static_cast<float>(clamped));
}

void AudioMasterClock::AppendAudioStats(channels::EncodableMap& stats) {
    stats["audioClock"] = started_ && !onHostClock();
    stats["audioSampleRate"] = sampleRate_;
    int64_t underruns = 0;
    // Held here: the feed may swap in a new table meanwhile, and the old one lives only as long as this.
    const std::shared_ptr<const AudioProviderTable> table = providers();
    for (const auto& [sourceId, provider] : *table) {
        underruns = SaturatedAdd(underruns, provider->underrunFrames());
    }
    stats["audioUnderrunFrames"] = underruns;
}

std::shared_ptr<const AudioProviderTable> AudioMasterClock::providers() {
    const std::lock_guard lock(mutex_);
    return providers_;
}

void AudioMasterClock::ShutdownAudioClock() {
    {
        const std::lock_guard lock(mutex_);
        // Makes a second call harmless, such as the destructor's after an explicit shutdown.
        if (shutDownDone_) {
            return;
        }
        playing_ = false;
        shutDownDone_ = true;
    }
    // Outside the mutex: the feed takes it, and stopping waits for the feed to return.
    StopDevice();
    // The providers stop after the device, when the feed can no longer ask them for samples.
    for (const std::shared_ptr<AudioPcmProvider>& provider : RemoveProviders([](const std::string&) { return true; })) {
        provider->StopProvider();
    }
}

}  // namespace orvelle::runner
