#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "channels/encodable_value.h"
#include "compositor/audio_pcm_provider.h"
#include "compositor/composition_plan_model.h"
#include "compositor/device_clock_judge.h"
#include "compositor/idle_source_tracker.h"
#include "compositor/session_clock.h"
#include "media/audio_device.h"

namespace orvelle::runner {

// The audio decoders of a clock by sourceId. Replaced as a whole, never changed in place, so the
// feed copies one pointer per buffer.
using AudioProviderTable = std::map<std::string, std::shared_ptr<AudioPcmProvider>>;

// The preferred session clock: the audio device's stream runs for the whole session, is fed the
// mix of the plan's layers, and the position is how much of the written audio the device has
// played ("audio-master": the picture follows the sound). Always 1x. When the device cannot tell
// its played position the clock runs on the write cursor, ahead of what is heard by up to one
// device buffer. A device that takes its samples faster than real time (judged in the first half
// second) gives up the clock: the stream and the decoders stop, and the position comes from the
// host counter like a session without a device.
//
// Threads: transport calls and plan updates from the UI thread, positions and the look-ahead
// upkeep from the render thread, FillDeviceBuffer from the device's feed thread, and one worker
// per audio source. One mutex guards the transport, the plan and the provider table; a provider's
// lock may be taken while it is held, never the other way round. The device is only started and
// stopped outside it.
class AudioMasterClock final : public SessionClock {
public:
    using Log = std::function<void(std::string_view)>;

    // Starts the device stream and, when it runs, makes one audio provider per eligible plan
    // source; `started()` tells whether it runs. An empty log is CompositionLog.
    AudioMasterClock(CompositionPlanPtr plan, std::unique_ptr<AudioDevice> device, Log log = {},
                     HostSecondsSource hostSeconds = HostSeconds);
    ~AudioMasterClock() override;

    AudioMasterClock(const AudioMasterClock&) = delete;
    AudioMasterClock& operator=(const AudioMasterClock&) = delete;

    bool started() const { return started_; }
    // Whether the position comes from the host counter because the device ran fast.
    bool onHostClock();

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

    // The feed: exactly `frames` interleaved frames at the device's channel count, the mix of the
    // layers on the timeline from the position on; silence while paused.
    void FillDeviceBuffer(float* interleaved, uint32_t frames);

    // Makes the provider of an eligible source (not a placeholder, available, with a file),
    // replacing any of the same id. Its worker starts with the first prime.
    void CreateAudioProvider(const PlanSource& source);
    // The session's plan update: sources whose file changed get a new provider, sources that left
    // the plan lose theirs; unchanged ones keep their provider and its queued audio.
    void SetAudioPlan(CompositionPlanPtr plan);
    // Look-ahead: primes the layers of segments starting after nowUs and before endUs (within 2 s
    // only, just after a layer boundary) that are not on the timeline now.
    void PrimeUpcomingLayers(int64_t nowUs, int64_t endUs, bool recentBoundary);
    // While paused: re-primes idle providers of the layers at the position, and gives back the
    // decoder of a source no segment of the next `windowUs` uses, after 5 s, one per 0.25 s.
    void ManageIdleProviders(int64_t windowUs);

    // The current table (for tests and statistics).
    std::shared_ptr<const AudioProviderTable> providers();

private:
    void AnchorToDeviceLocked();
    int64_t AudioPositionUsLocked();
    // Looks at the device while it is being judged; true when this look found it running fast.
    bool JudgeDeviceLocked();
    // After a fast verdict, outside the mutex: stops the stream and the decoders nobody hears.
    void GiveUpDevice();
    void StopDevice();
    void Write(std::string_view line) const;
    // Takes the entries `drop` chooses out of the table; the caller stops them outside the mutex.
    std::vector<std::shared_ptr<AudioPcmProvider>> RemoveProviders(
        const std::function<bool(const std::string& sourceId)>& drop);
    // The mix of one buffer from blockStartUs on.
    void MixLayers(const CompositionPlanModel& plan, const AudioProviderTable& providers, int64_t blockStartUs,
                   float* interleaved, uint32_t frames);
    uint32_t FramesUntil(double distanceUs, uint32_t remaining) const;

    const Log log_;
    const HostSecondsSource hostSeconds_;
    std::unique_ptr<AudioDevice> device_;
    bool started_ = false;
    double sampleRate_ = 48000.0;
    int32_t channels_ = 2;
    std::atomic<float> gain_{1.0f};
    // Set once rate and channels are known: a fill before that is silence.
    std::atomic<bool> feedReady_{false};
    std::mutex deviceStopMutex_;  // serialises stopping the device (render thread, UI thread)

    // The feed's own scratch, sized at start and grown only when a pass asks for more.
    std::vector<float> mixScratch_;
    std::vector<double> mixNorm_;
    std::vector<double> mixFade_;
    std::vector<const PlanVideoLayer*> mixLayers_;
    std::vector<AudioPcmProvider*> mixProviders_;

    std::mutex mutex_;  // guards everything below
    CompositionPlanPtr plan_;
    std::shared_ptr<const AudioProviderTable> providers_ = std::make_shared<const AudioProviderTable>();
    IdleSourceTracker idleTracker_;
    // The ids of providers_, clock mutex held.
    SourceIdsOfMap idleIds_;
    int64_t anchorUs_ = 0;
    int64_t framesWritten_ = 0;
    double deviceAnchorSeconds_ = 0.0;
    bool hasDeviceAnchor_ = false;
    bool playing_ = false;
    bool shutDownDone_ = false;
    int64_t mixPassesInFlight_ = 0;
    // Frames the device has asked for since the stream started, paused or not.
    int64_t framesTaken_ = 0;
    DeviceClockJudge judge_{0.0};
    bool deviceReportedPlayed_ = false;
    // Runs beside the device clock from the start, so a fallback continues the transport as it is.
    HostTimeSessionClock hostClock_;
};

}  // namespace orvelle::runner
