#include "compositor/flat_source_reader_provider.h"

#include <algorithm>
#include <iterator>
#include <system_error>
#include <utility>

#include "compositor/flat_provider_rules.h"
#include "compositor/preview_failure.h"
#include "media/saturating_numbers.h"

namespace orvelle::runner {

namespace {

// Decoded pictures waiting for the render thread at most: each is a whole picture in memory.
constexpr std::size_t kMaxRawSamples = 3;
constexpr std::size_t kDecodeAheadFrames = 8;
constexpr std::size_t kActiveDecodeAheadFrames = 12;
constexpr std::size_t kMaxPooledTextures = 15;
// Uploaded pictures whose buffers the worker decodes into again: a fresh picture each frame is
// megabytes of new pages the kernel zeroes and the vector fills once more, on every source.
constexpr std::size_t kMaxSparePictures = 2;
// Reads a prime may spend reaching its target, not counting the pictures decoded on its way.
constexpr int kPrimeDrainBound = 600;
// Pictures a prime may decode on its way to the target: two minutes at 60 fps, past any group of
// pictures a camera writes, so a target late in a long one (10 s at 60 fps is the 600 reads above)
// is reached instead of given up.
constexpr int kPrimeMostPassed = 7200;
// A prime decodes only the pictures its target needs. Those nothing is predicted from are left
// undecoded up to this much before the target, so a target past the stream's last picture still
// finds that picture decoded (the last one read is what it shows).
constexpr int64_t kPrimeSkipMarginUs = 100'000;
// A prime whose target lies this far after the key frame it starts from decodes on every core
// (a paused seek deep into 4K footage whose key frames lie seconds apart); nearer ones keep the
// reader's steady threads, since making the decoder again costs more than the run saves.
constexpr int64_t kPrimeWideRunUs = 1'000'000;

// A prime's drain: pictures before `passBeforeUs` come back as their time only, and those nothing
// is predicted from before `skipBeforeUs` are not decoded; both lifted when the drain ends. The
// worker alone touches its reader.
class PrimeDrainPass {
public:
    PrimeDrainPass(VideoSourceReader& reader, int64_t passBeforeUs, int64_t skipBeforeUs) : reader_(reader) {
        reader_.PassPicturesBefore(std::max<int64_t>(passBeforeUs, 0));
        reader_.SkipUnreferencedBefore(skipBeforeUs > 0 ? skipBeforeUs : -1);
    }
    ~PrimeDrainPass() {
        reader_.PassPicturesBefore(-1);
        reader_.SkipUnreferencedBefore(-1);
    }
    PrimeDrainPass(const PrimeDrainPass&) = delete;
    PrimeDrainPass& operator=(const PrimeDrainPass&) = delete;

private:
    VideoSourceReader& reader_;
};

std::string FlatProviderNumber(const std::optional<int64_t>& value) {
    return std::to_string(value.value_or(-1));
}

}  // namespace

FlatSourceReaderProvider::FlatSourceReaderProvider(std::string sourceId, std::string path, int32_t videoTrack,
                                                   double frameRate, std::function<void(std::string_view)> log,
                                                   HostSecondsSource hostSeconds)
    : sourceId_(std::move(sourceId)),
      path_(std::move(path)),
      videoTrack_(videoTrack),
      frameDurationUs_(FrameDurationUs(frameRate)),
      log_(std::move(log)),
      hostSeconds_(hostSeconds ? std::move(hostSeconds) : HostSecondsSource(HostSeconds)) {}

FlatSourceReaderProvider::~FlatSourceReaderProvider() {
    shutdown();
}

void FlatSourceReaderProvider::Log(const std::string& line) const {
    if (log_) {
        log_(line);
    }
}

void FlatSourceReaderProvider::ensureWorker() {
    if (shuttingDown_ || workerRunning_) {
        return;
    }
    // A worker that ended after a retirement has released the lock for good; it only returns.
    if (worker_.joinable()) {
        worker_.join();
    }
    workerRunning_ = true;
    try {
        worker_ = std::thread([this] { decodeWorker(); });
    } catch (const std::system_error&) {
        workerRunning_ = false;
        throw;
    }
}

bool FlatSourceReaderProvider::DecodeAheadAllowedLocked() const {
    const std::size_t depth = active_ ? kActiveDecodeAheadFrames : kDecodeAheadFrames;
    return !retired_ && reader_ && !exhausted_ && !openFailed_ && rawSamples_.size() < kMaxRawSamples &&
           rawSamples_.size() + readyFrames_.size() < depth;
}

void FlatSourceReaderProvider::decodeWorker() {
    Lock lock(mutex_);
    while (!shuttingDown_) {
        if (retireRequested_) {
            retireRequested_ = false;
            std::shared_ptr<VideoSourceReader> reader = std::move(reader_);
            std::deque<RawSample> samples = std::move(rawSamples_);
            rawSamples_.clear();
            std::vector<Nv12Picture> spares = std::move(sparePictures_);
            sparePictures_.clear();
            DropGpuFramesLocked();
            exhausted_ = false;
            lock.unlock();
            // Closing the decoder joins its threads: outside the lock.
            reader.reset();
            samples.clear();
            spares.clear();
            lock.lock();
            Log("provider " + sourceId_ + ": idle reader retired");
            if (retired_ && !primeRequested_) {
                break;
            }
            continue;
        }
        if (primeRequested_) {
            primeRequested_ = false;
            primeTo(lock, pendingPrime_.value_or(0), generation_, std::exchange(primeDecodesOn_, false));
            continue;
        }
        if (DecodeAheadAllowedLocked()) {
            const std::shared_ptr<VideoSourceReader> reader = reader_;
            const uint64_t generation = generation_;
            VideoRead read = readSample(lock, reader);
            if (generation != generation_) {
                continue;
            }
            if (read.kind == VideoReadKind::endOfStream || read.kind == VideoReadKind::failed) {
                exhausted_ = true;
            } else if (read.kind == VideoReadKind::picture && !shuttingDown_) {
                rawSamples_.push_back(RawSample{std::move(read.picture), generation});
            }
            continue;
        }
        wake_.wait(lock);
    }
    workerRunning_ = false;
    wake_.notify_all();
}

VideoRead FlatSourceReaderProvider::readSample(Lock& lock, const std::shared_ptr<VideoSourceReader>& reader) {
    if (!reader) {
        return VideoRead{};
    }
    VideoRead read;
    if (!sparePictures_.empty()) {
        read.picture = std::move(sparePictures_.back());
        sparePictures_.pop_back();
    }
    lock.unlock();
    read.kind = reader->ReadInto(read.picture);
    lock.lock();
    if (read.kind == VideoReadKind::picture || read.kind == VideoReadKind::passed) {
        ++picturesDecoded_;
    }
    if (read.kind == VideoReadKind::failed) {
        Log("provider " + sourceId_ + ": read failed");
    }
    return read;
}

bool FlatSourceReaderProvider::openReader(Lock& lock) {
    const int32_t maxTextureSide = maxTextureSide_;
    lock.unlock();
    VideoOpenResult opened = VideoSourceReader::Open(path_, videoTrack_, maxTextureSide);
    std::vector<int64_t> seekPoints = opened.reader ? opened.reader->SeekPointsUs() : std::vector<int64_t>{};
    lock.lock();
    if (!opened.reader) {
        switch (opened.failure) {
            case VideoOpenFailure::openFailed:
                Log("provider " + sourceId_ + ": open failed " + HResultText(opened.errorCode));
                break;
            case VideoOpenFailure::noVideoTrack:
                Log("provider " + sourceId_ + ": no video track " + std::to_string(videoTrack_) +
                    " (streams=" + std::to_string(opened.videoStreams) + ")");
                break;
            case VideoOpenFailure::nv12Rejected:
                Log("provider " + sourceId_ + ": NV12 output rejected");
                break;
        }
        return false;
    }
    reader_ = std::move(opened.reader);
    seekPointsUs_ = std::move(seekPoints);
    return true;
}

void FlatSourceReaderProvider::MarkPrimeFailedLocked(int64_t targetUs) {
    exhausted_ = true;
    pendingPrime_.reset();
    failedPrime_ = targetUs;
    failedPrimeAt_ = hostSeconds_();
}

void FlatSourceReaderProvider::primeTo(Lock& lock, int64_t targetUs, uint64_t generation, bool decodeOn) {
    const double startedAt = hostSeconds_();
    if (shuttingDown_ || generation != generation_) {
        return;
    }
    std::shared_ptr<VideoSourceReader> reader = reader_;
    decodeOn = decodeOn && reader;
    if (!reader) {
        const bool opened = openReader(lock);
        if (!opened) {
            if (generation == generation_) {
                exhausted_ = true;
                openFailed_ = true;
                openFailures_ = SaturatedInt32(SaturatedAdd(openFailures_, 1));
                pendingPrime_.reset();
            }
            return;
        }
        reader = reader_;
        openFailed_ = false;
        openFailures_ = 0;
    }
    lock.unlock();
    bool sought = true;
    if (!decodeOn) {
        const int64_t seekPointUs = reader->SeekPointUs(targetUs);
        const bool longRun = seekPointUs >= 0 && SaturatedSub(targetUs, seekPointUs) >= kPrimeWideRunUs;
        reader->DecodeWithThreadsFromNextSeek(longRun ? VideoSourceReader::AvailableDecoderThreads()
                                                      : VideoSourceReader::SteadyDecoderThreads());
        sought = reader->Seek(targetUs);
    }
    lock.lock();
    if (!sought) {
        Log("provider " + sourceId_ + ": seek failed target=" + std::to_string(targetUs) + "us (backing off)");
        if (generation == generation_) {
            MarkPrimeFailedLocked(targetUs);
        }
        return;
    }
    const int64_t reachedAtUs = SaturatedSub(targetUs, frameDurationUs_ / 2);
    // The pictures before the target are never shown (frameFor hides them while the prime runs):
    // they are decoded, since later ones are predicted from them, but neither converted nor
    // uploaded, and those nothing is predicted from are not decoded at all.
    const PrimeDrainPass pass(*reader, reachedAtUs, SaturatedSub(reachedAtUs, std::max(kPrimeSkipMarginUs,
                                                                                          2 * frameDurationUs_)));
    int passed = 0;
    int64_t lastPassedUs = -1;
    for (int call = 0; call < kPrimeDrainBound;) {
        if (shuttingDown_ || generation != generation_) {
            return;
        }
        VideoRead read = readSample(lock, reader);
        if (shuttingDown_ || generation != generation_) {
            return;
        }
        if (read.kind == VideoReadKind::endOfStream || read.kind == VideoReadKind::failed) {
            // The stream ended before the target: its last picture is what the target shows.
            lock.unlock();
            const bool last = reader->TakeLastPassed(read.picture);
            lock.lock();
            if (generation != generation_) {
                return;
            }
            // Nothing else of this prime was queued: the queue has room.
            if (last && rawSamples_.size() < kMaxRawSamples) {
                rawSamples_.push_back(RawSample{std::move(read.picture), generation});
            }
            MarkPrimeFailedLocked(targetUs);
            return;
        }
        if (read.kind == VideoReadKind::passed) {
            // A picture on the way is progress, not a spent read, as long as time moves on.
            const bool onTheWay = read.picture.ptsUs > lastPassedUs && passed < kPrimeMostPassed;
            lastPassedUs = std::max(lastPassedUs, read.picture.ptsUs);
            if (sparePictures_.size() < kMaxSparePictures) {
                sparePictures_.push_back(std::move(read.picture));
            }
            if (onTheWay) {
                ++passed;
            } else {
                ++call;
            }
            continue;
        }
        ++call;
        if (read.kind == VideoReadKind::gap) {
            continue;
        }
        wake_.wait(lock,
                   [&] { return rawSamples_.size() < kMaxRawSamples || shuttingDown_ || generation != generation_; });
        if (shuttingDown_ || generation != generation_) {
            return;
        }
        const int64_t ptsUs = read.picture.ptsUs;
        rawSamples_.push_back(RawSample{std::move(read.picture), generation});
        if (ptsUs >= reachedAtUs) {
            pendingPrime_.reset();
            failedPrime_.reset();
            Log("provider " + sourceId_ + ": primed gen " + std::to_string(generation) + " at " +
                std::to_string(targetUs) + "us openLatency=" +
                std::to_string(SaturatedInt32(SaturatedInt64((hostSeconds_() - startedAt) * 1000.0))) + "ms");
            return;
        }
    }
    pendingPrime_.reset();
    failedPrime_ = targetUs;
    failedPrimeAt_ = hostSeconds_();
    Log("provider " + sourceId_ + ": prime drain exceeded bound, giving up");
}

void FlatSourceReaderProvider::prime(int64_t targetUs, int64_t windowUs, bool force) {
    Lock lock(mutex_);
    if (shuttingDown_) {
        return;
    }
    if (maxTextureSide_ == 0) {
        // The render thread holds the context; the worker opening the file does not.
        maxTextureSide_ = MaxGpuTextureSide();
    }
    const bool wasRetired = std::exchange(retired_, false);
    ensureWorker();
    if (wasRetired) {
        openFailed_ = false;
        openFailures_ = 0;
        failedPrime_.reset();
    }
    const double now = hostSeconds_();
    PrimeState state;
    state.wasRetired = wasRetired;
    state.readerOpen = reader_ != nullptr;
    state.openFailed = openFailed_;
    state.openFailures = openFailures_;
    state.exhausted = exhausted_;
    state.pendingPrimeUs = pendingPrime_;
    if (!readyFrames_.empty()) {
        state.firstReadyUs = readyFrames_.front().ptsUs;
        state.newestReadyUs = readyFrames_.back().ptsUs;
    }
    // A held frame of an older generation is never shown again: it serves no target, and after a
    // failed prime it would keep every request near it from repriming.
    if (heldFrame_ && heldFrame_->generation == generation_) {
        state.heldUs = heldFrame_->ptsUs;
    }
    if (!rawSamples_.empty()) {
        state.newestRawUs = rawSamples_.back().picture.ptsUs;
    }
    state.primedAtUs = primedAtUs_;
    state.queued = rawSamples_.size() + readyFrames_.size();
    state.sinceLastPrime = now - lastPrimeAt_;
    state.failedPrimeUs = failedPrime_;
    state.sinceFailedPrime = now - failedPrimeAt_;
    state.frameDurationUs = frameDurationUs_;
    state.paused = !playing_;
    const auto after = std::upper_bound(seekPointsUs_.begin(), seekPointsUs_.end(), std::max<int64_t>(targetUs, 0));
    if (after != seekPointsUs_.begin()) {
        state.seekPointUs = *std::prev(after);
    }
    const PrimeDecision decision = DecidePrime(state, targetUs, windowUs, force);
    if (decision.action == PrimeAction::wakeWorker) {
        wake_.notify_all();
    }
    if (decision.action == PrimeAction::decodeOn) {
        // No new generation: what is queued stays, and the picture the worker reads now is kept.
        Log("provider " + sourceId_ + ": decode on to " + std::to_string(targetUs) + "us newest=" +
            FlatProviderNumber(state.newestRawUs ? state.newestRawUs : state.newestReadyUs) + "us");
        pendingPrime_ = targetUs;
        primeRequested_ = true;
        primeDecodesOn_ = true;
        wake_.notify_all();
        return;
    }
    if (decision.action != PrimeAction::reprime) {
        return;
    }
    if (decision.clearFailedPrime) {
        failedPrime_.reset();
    }
    lastPrimeAt_ = now;
    Log("provider " + sourceId_ + ": reprime reason=" + decision.reason + " requested=" + std::to_string(targetUs) +
        "us queueHead=" + std::to_string(primedAtUs_) + "us newest=" + FlatProviderNumber(state.newestReadyUs) + "us");
    ++generation_;
    primedAtUs_ = targetUs;
    pendingPrime_ = targetUs;
    primeRequested_ = true;
    primeDecodesOn_ = false;
    rawSamples_.clear();
    for (ReadyFrame& frame : readyFrames_) {
        recycleTexture(frame.textures);
    }
    readyFrames_.clear();
    exhausted_ = false;
    wake_.notify_all();
}

GpuFrame FlatSourceReaderProvider::acquirePoolTexture(int32_t width, int32_t height) {
    if (width != poolWidth_ || height != poolHeight_) {
        for (GpuFrame& texture : texturePool_) {
            texture.DeleteTextures();
        }
        texturePool_.clear();
        poolWidth_ = width;
        poolHeight_ = height;
    }
    if (!texturePool_.empty()) {
        const GpuFrame texture = texturePool_.back();
        texturePool_.pop_back();
        return texture;
    }
    GpuFrame texture = GpuFrame::Create(width, height);
    if (texture.empty()) {
        Log("provider " + sourceId_ + ": pool texture creation failed size=" + std::to_string(width) + "x" +
            std::to_string(height));
    }
    return texture;
}

void FlatSourceReaderProvider::recycleTexture(GpuFrame textures) {
    if (textures.empty()) {
        return;
    }
    if (textures.width == poolWidth_ && textures.height == poolHeight_ && texturePool_.size() < kMaxPooledTextures) {
        texturePool_.push_back(textures);
    } else {
        texturesToDelete_.push_back(textures);
    }
}

void FlatSourceReaderProvider::DropGpuFramesLocked() {
    for (ReadyFrame& frame : readyFrames_) {
        texturesToDelete_.push_back(frame.textures);
    }
    readyFrames_.clear();
    if (heldFrame_) {
        texturesToDelete_.push_back(heldFrame_->textures);
        heldFrame_.reset();
    }
    texturesToDelete_.insert(texturesToDelete_.end(), texturePool_.begin(), texturePool_.end());
    texturePool_.clear();
}

void FlatSourceReaderProvider::pump() {
    const Lock lock(mutex_);
    for (GpuFrame& texture : texturesToDelete_) {
        texture.DeleteTextures();
    }
    texturesToDelete_.clear();
    bool appended = false;
    while (!rawSamples_.empty()) {
        RawSample sample = std::move(rawSamples_.front());
        rawSamples_.pop_front();
        if (sample.generation != generation_) {
            continue;
        }
        GpuFrame texture = acquirePoolTexture(sample.picture.width, sample.picture.height);
        if (texture.empty()) {
            continue;
        }
        texture.Upload(sample.picture);
        ++picturesUploaded_;
        const int64_t ptsUs = sample.picture.ptsUs;
        if (keepPictures_) {
            readyFrames_.push_back(ReadyFrame{texture, ptsUs, sample.generation,
                                              std::make_shared<const Nv12Picture>(std::move(sample.picture))});
        } else {
            readyFrames_.push_back(ReadyFrame{texture, ptsUs, sample.generation, nullptr});
            if (sparePictures_.size() < kMaxSparePictures) {
                sparePictures_.push_back(std::move(sample.picture));
            }
        }
        appended = true;
    }
    if (appended) {
        wake_.notify_all();
    }
}

ProviderFrame FlatSourceReaderProvider::ToProviderFrame(const ReadyFrame& frame) const {
    ProviderFrame provided;
    provided.texture = frame.textures.luma;
    provided.chromaTexture = frame.textures.chroma;
    provided.width = frame.textures.width;
    provided.height = frame.textures.height;
    provided.textureWidth = frame.textures.width;
    provided.textureHeight = frame.textures.height;
    provided.ptsUs = frame.ptsUs;
    provided.generation = frame.generation;
    provided.serial = frame.textures.serial;
    return provided;
}

std::optional<ProviderFrame> FlatSourceReaderProvider::frameFor(int64_t timeUs) {
    const Lock lock(mutex_);
    if (retired_) {
        return std::nullopt;
    }
    std::deque<QueuedFrameTime> ready;
    for (const ReadyFrame& frame : readyFrames_) {
        ready.push_back(QueuedFrameTime{frame.ptsUs, frame.generation});
    }
    std::optional<QueuedFrameTime> held;
    if (heldFrame_) {
        held = QueuedFrameTime{heldFrame_->ptsUs, heldFrame_->generation};
    }
    const FrameChoice choice =
        ChooseFrame(ready, held, generation_, timeUs, frameDurationUs_, pendingPrime_, !playing_, exhausted_);
    std::optional<ReadyFrame> candidate;
    for (std::size_t i = 0; i < choice.taken; ++i) {
        ReadyFrame frame = readyFrames_.front();
        readyFrames_.pop_front();
        if (choice.showTaken && i + 1 == choice.taken) {
            candidate = frame;
        } else {
            recycleTexture(frame.textures);
        }
    }
    if (candidate) {
        if (heldFrame_) {
            recycleTexture(heldFrame_->textures);
        }
        heldFrame_ = candidate;
        return ToProviderFrame(*heldFrame_);
    }
    if (choice.showHeld) {
        return ToProviderFrame(*heldFrame_);
    }
    return std::nullopt;
}

void FlatSourceReaderProvider::keepPictures() {
    const Lock lock(mutex_);
    keepPictures_ = true;
}

std::shared_ptr<const Nv12Picture> FlatSourceReaderProvider::pictureOf(const ProviderFrame& frame) {
    const Lock lock(mutex_);
    if (!heldFrame_ || heldFrame_->textures.luma != frame.texture || heldFrame_->ptsUs != frame.ptsUs ||
        heldFrame_->generation != frame.generation) {
        return nullptr;
    }
    return heldFrame_->picture;
}

bool FlatSourceReaderProvider::hasFrameFor(int64_t timeUs) {
    const Lock lock(mutex_);
    if (retired_) {
        return false;
    }
    if (heldFrame_ && heldFrame_->generation == generation_ && heldFrame_->ptsUs <= timeUs) {
        return true;
    }
    return !readyFrames_.empty() && readyFrames_.front().ptsUs <= SaturatedAdd(timeUs, frameDurationUs_ / 2);
}

void FlatSourceReaderProvider::setActive(bool active) {
    const Lock lock(mutex_);
    if (active_ == active) {
        return;
    }
    active_ = active;
    if (active) {
        wake_.notify_all();
    }
}

void FlatSourceReaderProvider::setPlaying(bool playing) {
    const Lock lock(mutex_);
    playing_ = playing;
}

int64_t FlatSourceReaderProvider::trimPool() {
    const Lock lock(mutex_);
    const std::size_t released = PoolTrimCount(texturePool_.size());
    for (std::size_t i = 0; i < released; ++i) {
        texturePool_.back().DeleteTextures();
        texturePool_.pop_back();
    }
    return static_cast<int64_t>(released);
}

bool FlatSourceReaderProvider::RetirableLocked() const {
    return !shuttingDown_ && !primeRequested_ && !pendingPrime_ && reader_ && !retired_ && !retireRequested_;
}

void FlatSourceReaderProvider::MarkRetiredLocked() {
    retired_ = true;
    retireRequested_ = true;
    ++generation_;
    wake_.notify_all();
}

bool FlatSourceReaderProvider::retireReader() {
    const Lock lock(mutex_);
    if (!RetirableLocked()) {
        return false;
    }
    MarkRetiredLocked();
    return true;
}

bool retireBothReaders(FlatSourceReaderProvider& front, FlatSourceReaderProvider& back) {
    // std::lock backs off and retries instead of waiting while holding one of the two.
    std::unique_lock frontLock(front.mutex_, std::defer_lock);
    std::unique_lock backLock(back.mutex_, std::defer_lock);
    std::lock(frontLock, backLock);
    if (!front.RetirableLocked() || !back.RetirableLocked()) {
        return false;
    }
    front.MarkRetiredLocked();
    back.MarkRetiredLocked();
    return true;
}

int64_t FlatSourceReaderProvider::picturesDecoded() {
    const Lock lock(mutex_);
    return picturesDecoded_;
}

int64_t FlatSourceReaderProvider::picturesUploaded() {
    const Lock lock(mutex_);
    return picturesUploaded_;
}

bool FlatSourceReaderProvider::readerOpen() {
    const Lock lock(mutex_);
    return reader_ != nullptr;
}

bool FlatSourceReaderProvider::unreadable() {
    const Lock lock(mutex_);
    // A prime that failed with nothing to show (the file is damaged from before its target on):
    // the picture still on screen is another time's.
    const bool nothingAtTheTarget = exhausted_ && failedPrime_ && !pendingPrime_ && readyFrames_.empty() &&
                                    rawSamples_.empty() && !(heldFrame_ && heldFrame_->generation == generation_);
    return (openFailed_ && !reader_) || nothingAtTheTarget;
}

std::string FlatSourceReaderProvider::debugString() {
    const Lock lock(mutex_);
    std::optional<int64_t> newest;
    if (!readyFrames_.empty()) {
        newest = readyFrames_.back().ptsUs;
    }
    std::optional<int64_t> held;
    if (heldFrame_) {
        held = heldFrame_->ptsUs;
    }
    return "id=" + sourceId_ + " head=" + std::to_string(primedAtUs_) + " newest=" + FlatProviderNumber(newest) +
           " count=" + std::to_string(readyFrames_.size()) + " raw=" + std::to_string(rawSamples_.size()) +
           " exhausted=" + (exhausted_ ? "1" : "0") + " pending=" + FlatProviderNumber(pendingPrime_) +
           " held=" + FlatProviderNumber(held) + " worker=" + (workerRunning_ ? "1" : "0") +
           " gen=" + std::to_string(generation_) + " readerNil=" + (reader_ ? "0" : "1") +
           " failedPrime=" + FlatProviderNumber(failedPrime_);
}

void FlatSourceReaderProvider::shutdown() {
    {
        Lock lock(mutex_);
        if (shuttingDown_) {
            return;
        }
        shuttingDown_ = true;
        wake_.notify_all();
        wake_.wait(lock, [this] { return !workerRunning_; });
    }
    if (worker_.joinable()) {
        worker_.join();
    }
    std::shared_ptr<VideoSourceReader> reader;
    {
        const Lock lock(mutex_);
        reader = std::move(reader_);
        rawSamples_.clear();
        // Shutdown runs on the UI thread, where the session's context is not current: the textures
        // wait for releaseTextures on the render thread (or the context's end).
        DropGpuFramesLocked();
    }
}

void FlatSourceReaderProvider::releaseTextures() {
    const Lock lock(mutex_);
    DropGpuFramesLocked();
    for (GpuFrame& texture : texturesToDelete_) {
        texture.DeleteTextures();
    }
    texturesToDelete_.clear();
}

}  // namespace orvelle::runner
