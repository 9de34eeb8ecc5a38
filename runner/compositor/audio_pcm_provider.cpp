/*
 * Keeps a short queue of decoded stereo audio for one source, filled by a worker thread and
 * drained by the mixer. A prime request sets a target, empties the queue and raises a generation
 * number; the worker then opens the file if needed, seeks and decodes with the mutex released, and
 * keeps the result only if the generation is still the same. After that it refills the queue as
 * the mixer drains it. Retiring drops the decoder and ends the thread until the next request,
 * while stopping is final. One mutex guards the shared state, and one condition variable serves
 * the worker, the stopping thread and threads waiting for the queue to settle, so each wake-up
 * notifies all of them.
 */
#include "compositor/audio_pcm_provider.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>

#include "media/audio_file_decoder.h"
#include "media/saturating_numbers.h"

namespace orvelle::runner {

namespace {

// A request this close to the outstanding one or to the cursor moves nothing.
constexpr double kAudioPrimeToleranceUs = 20000.0;
// Upkeep re-primes at most this often; the mixer's own are not limited.
constexpr double kAudioPrimeMinIntervalSeconds = 0.5;
// The worker refills below half a second and is woken at a quarter.
constexpr double kAudioQueueTargetSeconds = 0.5;
constexpr double kAudioQueueWakeSeconds = 0.25;

// The limit is inclusive: 1000000 and 1020000 are near, 1000000 and 1020001 are not.
bool AudioPrimeNear(int64_t a, int64_t b) {
    // In reals: the difference of two extreme microsecond values overflows int64.
    return std::fabs(static_cast<double>(a) - static_cast<double>(b)) <= kAudioPrimeToleranceUs;
}

}  // namespace

// Opens no file and starts no thread; both wait for the first prime. A rate that is not above zero
// becomes 48000.
AudioPcmProvider::AudioPcmProvider(std::string sourceId, std::string path, double outputRate, Log log,
                                   HostSecondsSource hostSeconds)
    : sourceId_(std::move(sourceId)),
      path_(std::move(path)),
      outputRate_(outputRate > 0 ? outputRate : 48000.0),
      log_(std::move(log)),
      hostSeconds_(hostSeconds ? std::move(hostSeconds) : HostSecondsSource(HostSeconds)) {}

AudioPcmProvider::~AudioPcmProvider() {
    StopProvider();
}

// Rounds down: a quarter second is 12000 frames at 48000 Hz and 11025 at 44100 Hz.
int32_t AudioPcmProvider::FramesOf(double seconds) const {
    return static_cast<int32_t>(outputRate_ * seconds);
}

void AudioPcmProvider::RequestPrime(int64_t targetUs, bool force) {
    std::unique_lock lock(mutex_);
    RequestPrimeLocked(targetUs, force, lock);
}

// Called with the mutex held. It restarts the queue only when the target is away from both the
// outstanding request and the cursor; otherwise playback simply continues. `force` lifts the limit
// on how often upkeep may re-prime.
void AudioPcmProvider::RequestPrimeLocked(int64_t targetUs, bool force, std::unique_lock<std::mutex>&) {
    if (stopped_) {
        return;
    }
    // Started first: when no thread can be had, the provider stays as it was and the next
    // request tries again.
    EnsureWorkerLocked();
    // An idle provider has given up its queue or is about to, so clearing primed_ makes sure a
    // full prime follows, even when the target is near the old cursor.
    const bool wasIdle = idle_;
    idle_ = false;
    if (wasIdle) {
        primed_ = false;
    }
    if (request_ && AudioPrimeNear(*request_, targetUs)) {
        return;  // that prime is on its way
    }
    if (!primed_ || !AudioPrimeNear(cursorUs_, targetUs)) {
        const double now = hostSeconds_();
        // With the last request at 10.0 s, an unforced one at 10.3 s is dropped and one at 10.5 s
        // goes through. A dropped request leaves the time of the last one unchanged.
        if (!force && !wasIdle && now - lastRequestSeconds_ < kAudioPrimeMinIntervalSeconds) {
            return;
        }
        lastRequestSeconds_ = now;
        // Makes the worker discard any block it is decoding right now for the old position.
        ++generation_;
        // request_ stays set until the prime has finished, while primePending_ is cleared as soon
        // as the worker picks it up.
        request_ = targetUs;
        primePending_ = true;
        cursorUs_ = targetUs;
        primeTargetUs_ = targetUs;
        framesSincePrime_ = 0;
        chunks_.clear();
        bufferedFrames_ = 0;
        endOfStream_ = false;
        wake_.notify_all();
        return;
    }
    if (!endOfStream_ && bufferedFrames_ <= FramesOf(kAudioQueueWakeSeconds)) {
        wake_.notify_all();
    }
}

// Starts the worker on first use and again after a retirement ended it. Called with the mutex
// held.
void AudioPcmProvider::EnsureWorkerLocked() {
    if (stopped_ || workerRunning_) {
        return;
    }
    // A worker that ended cleared workerRunning_ as its last step under the lock, so joining it
    // here never waits for the lock this thread holds.
    if (worker_.joinable()) {
        worker_.join();
    }
    // Set before the thread exists, since StopProvider and later requests go by this flag. The new
    // thread blocks on the mutex until the caller lets go; if it cannot be created, the flag is
    // taken back.
    workerRunning_ = true;
    try {
        worker_ = std::thread([this] { Worker(); });
    } catch (...) {
        workerRunning_ = false;
        throw;
    }
}

// Fills exactly `frames` stereo frames from the queue and pads the rest with silence. It doesn't
// wait for decoding; it only asks for a prime or wakes the worker.
void AudioPcmProvider::TakeForMix(int64_t sourceUs, uint32_t frames, float* stereo) {
    std::unique_lock lock(mutex_);
    uint32_t taken = 0;
    if (!stopped_) {
        // Called from the sound device's callback: nothing may leave it. Without a decoder thread
        // this period is silence and the next one asks again.
        try {
            RequestPrimeLocked(sourceUs, true, lock);
        } catch (const std::system_error&) {
            if (!workerStartFailureLogged_) {
                workerStartFailureLogged_ = true;
                log_("audio " + sourceId_ + ": decoder thread failed to start");
            }
            std::fill(stereo, stereo + static_cast<std::size_t>(frames) * 2, 0.0f);
            return;
        }
    }
    if (!stopped_ && !idle_) {
        // Frames already due when they arrived (the prime ran while the mixer played silence) are
        // dropped, so the sound stays where the picture is.
        if (primed_) {
            // Source time of the first queued frame. With a target of 1000000 us and 4800 frames
            // gone at 48000 Hz, the head is at 1100000 us; a request for 1110000 us then drops 480
            // frames. A queue that is ahead drops nothing.
            const double headUs =
                static_cast<double>(primeTargetUs_) + static_cast<double>(framesSincePrime_) * 1000000.0 / outputRate_;
            const double lagFrames = (static_cast<double>(sourceUs) - headUs) * outputRate_ / 1000000.0;
            auto drop = static_cast<int32_t>(std::min(std::max(lagFrames, 0.0), static_cast<double>(bufferedFrames_)));
            bufferedFrames_ -= drop;
            framesSincePrime_ += drop;
            // Ends because `drop` is capped at bufferedFrames_, which must equal the frames not
            // yet taken across chunks_.
            while (drop > 0) {
                AudioChunk& chunk = chunks_.front();
                const int32_t left = static_cast<int32_t>(chunk.frames.size() / 2) - chunk.taken;
                const int32_t n = std::min(drop, left);
                chunk.taken += n;
                drop -= n;
                if (n == left) {
                    chunks_.pop_front();
                }
            }
        }
        while (taken < frames && !chunks_.empty()) {
            AudioChunk& chunk = chunks_.front();
            const auto left = static_cast<uint32_t>(chunk.frames.size() / 2) - static_cast<uint32_t>(chunk.taken);
            const uint32_t n = std::min(frames - taken, left);
            std::memcpy(stereo + static_cast<std::size_t>(taken) * 2,
                        chunk.frames.data() + static_cast<std::size_t>(chunk.taken) * 2, sizeof(float) * 2 * n);
            chunk.taken += static_cast<int32_t>(n);
            taken += n;
            if (n == left) {
                chunks_.pop_front();
            }
        }
        bufferedFrames_ -= static_cast<int32_t>(taken);
        framesSincePrime_ += taken;
        // Silence after the end of the stream is expected and does not count as an underrun.
        if (taken < frames && !endOfStream_) {
            underrunFrames_ += frames - taken;
        }
        // Moves on by the full period even when frames were short, because the timeline went on.
        // framesSincePrime_ counts just the frames that left the queue, so after 100 of 480 frames
        // the next call sees a lag of 380 and drops that many late ones.
        cursorUs_ = SaturatedAdd(sourceUs, static_cast<int64_t>(static_cast<double>(frames) / outputRate_ * 1000000.0));
        if (!endOfStream_ && primed_ && bufferedFrames_ <= FramesOf(kAudioQueueWakeSeconds)) {
            wake_.notify_all();
        }
    }
    std::fill(stereo + static_cast<std::size_t>(taken) * 2, stereo + static_cast<std::size_t>(frames) * 2, 0.0f);
}

// Returns true when the retirement is accepted; the worker releases the decoder later. Refused
// while a prime is outstanding, so a decoder about to be heard is kept.
bool AudioPcmProvider::RequestRetire() {
    const std::lock_guard lock(mutex_);
    if (stopped_ || primePending_ || request_ || !reader_ || idle_ || retireRequested_) {
        return false;
    }
    idle_ = true;
    retireRequested_ = true;
    ++generation_;
    wake_.notify_all();
    return true;
}

// Final and repeatable. The thread handle is moved out under the mutex, so only one caller joins
// it, and the join happens unlocked because the worker needs the mutex to finish.
void AudioPcmProvider::StopProvider() {
    std::unique_lock lock(mutex_);
    if (!stopped_) {
        stopped_ = true;
        wake_.notify_all();
        // The wait releases the mutex so the worker can leave its loop. Clearing has to come after
        // it, since a worker still opening the file would install its reader afterwards.
        wake_.wait(lock, [this] { return !workerRunning_; });
        chunks_.clear();
        bufferedFrames_ = 0;
        reader_.reset();
    }
    std::thread ended = std::move(worker_);
    lock.unlock();
    if (ended.joinable()) {
        ended.join();
    }
}

int64_t AudioPcmProvider::underrunFrames() const {
    const std::lock_guard lock(mutex_);
    return underrunFrames_;
}

bool AudioPcmProvider::idle() const {
    const std::lock_guard lock(mutex_);
    return idle_;
}

// Uses the same quarter-second mark as the wake-up: exactly 12000 frames at 48000 Hz is not yet
// settled, 12001 is. A retired provider is not settled until it is primed again.
bool AudioPcmProvider::SettledLocked() const {
    return stopped_ || (primed_ && !primePending_ && !request_ &&
                        (endOfStream_ || bufferedFrames_ > FramesOf(kAudioQueueWakeSeconds)));
}

bool AudioPcmProvider::WaitUntilSettled(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // On the system clock: its timed wait is the one every thread checker follows.
    return wake_.wait_until(lock, std::chrono::system_clock::now() + timeout, [this] { return SettledLocked(); });
}

// Adds a chunk and its frame count together, which keeps bufferedFrames_ in step with the queue. A
// block trimmed down to nothing is skipped.
void AudioPcmProvider::AppendLocked(std::vector<float> frames) {
    if (frames.size() < 2) {
        return;
    }
    bufferedFrames_ += static_cast<int32_t>(frames.size() / 2);
    chunks_.push_back(AudioChunk{std::move(frames), 0});
}

// Each round takes a retirement first, then a prime, then a refill, and otherwise sleeps. Choices
// are made under the mutex and slow work is done without it.
void AudioPcmProvider::Worker() {
    std::unique_lock lock(mutex_);
    while (!stopped_) {
        if (retireRequested_) {
            retireRequested_ = false;
            // Moved into locals so the decoder and the audio are freed after the unlock and the
            // mixer does not wait for that.
            std::shared_ptr<AudioFileDecoder> reader = std::move(reader_);
            std::deque<AudioChunk> chunks = std::move(chunks_);
            chunks_.clear();
            resampler_.Reset();
            trimUs_.reset();
            bufferedFrames_ = 0;
            primed_ = false;
            lock.unlock();
            reader.reset();
            chunks.clear();
            log_("audio " + sourceId_ + ": idle reader retired");
            lock.lock();
            // A request may have come in while the mutex was free; the thread then stays and
            // reopens the file for it.
            if (idle_ && !primePending_) {
                break;
            }
            continue;
        }
        // Refilling runs up to half a second, 24000 frames at 48000 Hz, after which the worker
        // sleeps until a wake-up finds less.
        const bool refill = !idle_ && primed_ && !endOfStream_ && bufferedFrames_ < FramesOf(kAudioQueueTargetSeconds);
        if (!primePending_ && !refill) {
            wake_.wait(lock);
            continue;
        }
        const int64_t generation = generation_;
        if (primePending_) {
            // Cleared before PrimeProvider releases the mutex, so a request arriving during the
            // prime sets it again and is not lost.
            primePending_ = false;
            PrimeProvider(lock, request_.value_or(0), generation);
            wake_.notify_all();
            continue;
        }
        const std::shared_ptr<AudioFileDecoder> reader = reader_;
        lock.unlock();
        Decoded decoded = DecodeChunk(reader.get());
        lock.lock();
        // A prime or retirement since the snapshot makes this block belong to an old position, so
        // it is thrown away.
        if (generation_ == generation && !stopped_) {
            if (decoded.endOfStream) {
                endOfStream_ = true;
            } else {
                AppendLocked(std::move(decoded.frames));
            }
            wake_.notify_all();
        }
    }
    // Last step under the lock: whoever starts the next worker may join this one at once.
    workerRunning_ = false;
    wake_.notify_all();
}

// Enters and returns with the mutex held, but releases it while the file is opened.
bool AudioPcmProvider::OpenAudioReader(std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    AudioOpenFailure failure = AudioOpenFailure::openFailed;
    std::shared_ptr<AudioFileDecoder> reader = AudioFileDecoder::Open(path_, failure);
    if (!reader) {
        if (failure == AudioOpenFailure::openFailed) {
            log_("audio " + sourceId_ + ": open failed");
        } else if (failure == AudioOpenFailure::floatRejected) {
            log_("audio " + sourceId_ + ": float PCM output rejected");
        }
    }
    lock.lock();
    if (!reader) {
        return false;
    }
    // Installed even if the request was superseded meanwhile: the reader is not tied to a target,
    // and the next prime can use it.
    reader_ = std::move(reader);
    sourceRate_ = reader_->sampleRate();
    sourceChannels_ = reader_->channels();
    return true;
}

// Enters and returns with the mutex held. The provider counts as primed only once the seek and the
// first block are done.
void AudioPcmProvider::PrimeProvider(std::unique_lock<std::mutex>& lock, int64_t targetUs, int64_t generation) {
    if (stopped_ || generation_ != generation) {
        return;
    }
    // The worker alone installs or drops readers, so the one found here stays until it says so.
    if (!reader_ && !OpenAudioReader(lock)) {
        if (generation_ == generation) {
            // A file that cannot be opened is treated as an ended stream: silence without
            // underruns, and no new attempt until another prime is requested.
            primed_ = true;
            endOfStream_ = true;
            request_.reset();
            log_("audio " + sourceId_ + ": no audio track, rendering silence");
        }
        return;
    }
    const std::shared_ptr<AudioFileDecoder> reader = reader_;
    lock.unlock();
    const bool sought = reader->Seek(targetUs);
    resampler_.Reset();
    trimUs_ = std::max<int64_t>(targetUs, 0);
    Decoded decoded = sought ? DecodeChunk(reader.get()) : Decoded{};
    lock.lock();
    if (stopped_ || generation_ != generation) {
        return;  // superseded
    }
    primed_ = true;
    request_.reset();
    if (!sought || decoded.endOfStream) {
        endOfStream_ = true;
        return;
    }
    AppendLocked(std::move(decoded.frames));
    log_("audio " + sourceId_ + ": primed gen " + std::to_string(generation_) + " at " + std::to_string(targetUs) +
         "us");
}

// Reads one block and turns it into stereo at the output rate. Runs on the worker without the
// mutex.
AudioPcmProvider::Decoded AudioPcmProvider::DecodeChunk(AudioFileDecoder* reader) {
    if (!reader) {
        return Decoded{.endOfStream = true, .frames = {}};
    }
    const DecodedAudio block = reader->Read();
    if (block.endOfStream) {
        return Decoded{.endOfStream = true, .frames = {}};
    }
    const auto channels = static_cast<std::size_t>(sourceChannels_ > 0 ? sourceChannels_ : 2);
    const std::size_t frames = block.samples.size() / channels;
    // A seek lands on the seek point before the target: frames before it are dropped, chunk after
    // chunk, until the target is reached.
    std::size_t skip = 0;
    // With a target of 1000000 us and a block at 980000 us, 882 frames are due at 44100 Hz. A
    // block of 1024 keeps its last 142; one of 512 is dropped whole and the trim stays for the
    // next.
    if (trimUs_ && block.timeUs && *block.timeUs < *trimUs_) {
        const double due =
            (static_cast<double>(*trimUs_) - static_cast<double>(*block.timeUs)) / 1000000.0 * sourceRate_;
        skip = due >= static_cast<double>(frames) ? frames : static_cast<std::size_t>(due);
    }
    if (skip < frames) {
        trimUs_.reset();
    }
    std::vector<float> stereo;
    AppendStereoFrames(block.samples.data() + skip * channels, frames - skip, sourceChannels_, stereo);
    if (std::fabs(sourceRate_ - outputRate_) < 0.5) {
        return Decoded{.endOfStream = false, .frames = std::move(stereo)};
    }
    std::vector<float> resampled;
    resampler_.Resample(stereo, sourceRate_, outputRate_, resampled);
    return Decoded{.endOfStream = false, .frames = std::move(resampled)};
}

}  // namespace orvelle::runner
