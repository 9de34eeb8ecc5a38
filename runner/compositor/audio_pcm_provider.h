#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "compositor/host_seconds.h"
#include "media/audio_resample.h"

namespace orvelle::runner {

class AudioFileDecoder;

// Decoded stereo frames at the provider's output rate, in play order.
struct AudioChunk {
    std::vector<float> frames;  // interleaved left, right
    int32_t taken = 0;          // frames already mixed
};

// One plan source's audio for the audio-master clock: a decoder on a worker thread of its own that
// keeps about half a second of stereo audio at the device rate queued from the source time it was
// last asked to prime. The feed thread only takes queued frames and wakes the worker; opening,
// seeking and decoding happen on the worker, which drops work that a newer request superseded.
//
// Threads: the feed (TakeForMix), the render thread (RequestPrime, retirement), the UI thread
// (StopProvider, statistics) and the worker. One mutex guards the state; a clock's mutex may be
// held while taking it, never the other way round.
class AudioPcmProvider {
public:
    using Log = std::function<void(std::string_view)>;

    AudioPcmProvider(std::string sourceId, std::string path, double outputRate, Log log,
                     HostSecondsSource hostSeconds = HostSeconds);
    // Stops the provider (waiting for its worker) when nobody did.
    ~AudioPcmProvider();

    AudioPcmProvider(const AudioPcmProvider&) = delete;
    AudioPcmProvider& operator=(const AudioPcmProvider&) = delete;

    const std::string& sourceId() const { return sourceId_; }
    const std::string& path() const { return path_; }

    // Asks for audio from source time `targetUs`. Without `force`, a re-prime waits at least half a
    // second after the last one (unless the provider was idle). Nothing once stopped.
    void RequestPrime(int64_t targetUs, bool force);
    // The mixer's pass over one span: a forced prime at `sourceUs`, then up to `frames` queued
    // frames into `stereo` (the rest zeroed; missing frames count as underrun unless the track has
    // ended). An idle or stopped provider gives silence and changes nothing.
    void TakeForMix(int64_t sourceUs, uint32_t frames, float* stereo);
    // Retirement while the preview is paused: when the provider has a reader and nothing in
    // flight, marks it idle and lets the worker drop the reader and end. True when it did.
    bool RequestRetire();
    // Final: stops the worker and waits until it has left, then drops the queue and the reader.
    void StopProvider();

    int64_t underrunFrames() const;
    bool idle() const;
    // Waits (at most `timeout`) until no prime is outstanding and the queue holds more than the
    // quarter second below which the worker refills, or the track has ended: what a test awaits
    // before it pulls audio.
    bool WaitUntilSettled(std::chrono::milliseconds timeout);

private:
    struct Decoded {
        bool endOfStream = false;
        std::vector<float> frames;
    };

    void RequestPrimeLocked(int64_t targetUs, bool force, std::unique_lock<std::mutex>& lock);
    void EnsureWorkerLocked();
    void Worker();
    void PrimeProvider(std::unique_lock<std::mutex>& lock, int64_t targetUs, int64_t generation);
    bool OpenAudioReader(std::unique_lock<std::mutex>& lock);
    Decoded DecodeChunk(AudioFileDecoder* reader);
    void AppendLocked(std::vector<float> frames);
    bool SettledLocked() const;
    int32_t FramesOf(double seconds) const;

    const std::string sourceId_;
    const std::string path_;
    const double outputRate_;
    const Log log_;
    const HostSecondsSource hostSeconds_;

    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable wake_;
    std::thread worker_;
    bool workerRunning_ = false;
    bool workerStartFailureLogged_ = false;
    std::shared_ptr<AudioFileDecoder> reader_;
    double sourceRate_ = 48000.0;
    int32_t sourceChannels_ = 2;
    int64_t generation_ = 0;
    bool primePending_ = false;
    bool idle_ = false;
    bool retireRequested_ = false;
    bool primed_ = false;
    bool endOfStream_ = false;
    bool stopped_ = false;
    std::optional<int64_t> request_;
    double lastRequestSeconds_ = 0.0;
    int64_t cursorUs_ = 0;
    // The source time of the first queued frame: the prime's target plus the frames taken since.
    int64_t primeTargetUs_ = 0;
    int64_t framesSincePrime_ = 0;
    std::deque<AudioChunk> chunks_;
    int32_t bufferedFrames_ = 0;
    int64_t underrunFrames_ = 0;

    // The worker's alone (retirement resets them while no decode runs).
    LinearStereoResampler resampler_;
    std::optional<int64_t> trimUs_;
};

}  // namespace orvelle::runner
