#pragma once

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

#include "compositor/frame_provider.h"
#include "compositor/host_seconds.h"
#include "media/gpu_frame.h"
#include "media/video_source_reader.h"

// The frame provider of a flat video file (and of each lens of a 360 file): a worker thread decodes
// pictures into memory, the render thread uploads them into a pool of texture pairs and picks the
// frame for each time. A jump backward or far forward starts a new generation from a seek (a
// reprime); work of an older generation never reaches the queues. The worker is joined on
// shutdown and after a retirement, so no thread outlives the provider.

namespace orvelle::runner {

// A decoded picture not yet on the GPU.
struct RawSample {
    Nv12Picture picture;
    uint64_t generation = 0;
};

class FlatSourceReaderProvider final : public FrameProvider {
public:
    // `videoTrack` counts the file's video streams only.
    FlatSourceReaderProvider(std::string sourceId, std::string path, int32_t videoTrack, double frameRate,
                             std::function<void(std::string_view)> log, HostSecondsSource hostSeconds = HostSeconds);
    ~FlatSourceReaderProvider() override;

    FlatSourceReaderProvider(const FlatSourceReaderProvider&) = delete;
    FlatSourceReaderProvider& operator=(const FlatSourceReaderProvider&) = delete;

    const std::string& sourceId() const override { return sourceId_; }
    bool hasFrameFor(int64_t timeUs) override;
    void prime(int64_t targetUs, int64_t windowUs, bool force) override;
    void pump() override;
    void setActive(bool active) override;
    void setPlaying(bool playing) override;
    int64_t trimPool() override;
    bool retireReader() override;
    bool readerOpen() override;
    bool unreadable() override;
    std::optional<ProviderFrame> frameFor(int64_t timeUs) override;
    std::string debugString() override;
    void shutdown() override;
    void releaseTextures() override;

    int64_t frameDurationUs() const { return frameDurationUs_; }
    // Pictures the decoder gave and pictures uploaded since construction: what a prime cost, for
    // tests and benches.
    int64_t picturesDecoded();
    int64_t picturesUploaded();

    // From now on each uploaded frame keeps its decoded picture, which pictureOf then hands over:
    // for a caller that draws the frame on the CPU. The pictures are not decoded into again.
    void keepPictures();
    // The picture of `frame`, the frame frameFor returned last, when pictures are kept; else null.
    std::shared_ptr<const Nv12Picture> pictureOf(const ProviderFrame& frame);

private:
    struct ReadyFrame {
        GpuFrame textures;
        int64_t ptsUs = 0;
        uint64_t generation = 0;
        // The decoded picture, when pictures are kept.
        std::shared_ptr<const Nv12Picture> picture;
    };
    using Lock = std::unique_lock<std::mutex>;

    // Starts the worker unless it runs or the provider shuts down; lock held.
    void ensureWorker();
    // The worker thread's loop.
    void decodeWorker();
    // The worker's reprime: open when needed, seek, and read until a picture reaches the target;
    // `decodeOn`: read on from where the open reader stands instead of seeking.
    // These three take the held lock and release it around the reader's calls.
    void primeTo(Lock& lock, int64_t targetUs, uint64_t generation, bool decodeOn);
    bool openReader(Lock& lock);
    VideoRead readSample(Lock& lock, const std::shared_ptr<VideoSourceReader>& reader);
    void MarkPrimeFailedLocked(int64_t targetUs);
    bool DecodeAheadAllowedLocked() const;
    // The pool's texture pairs; lock held, render thread.
    GpuFrame acquirePoolTexture(int32_t width, int32_t height);
    void recycleTexture(GpuFrame textures);
    void DropGpuFramesLocked();
    ProviderFrame ToProviderFrame(const ReadyFrame& frame) const;
    bool RetirableLocked() const;
    void MarkRetiredLocked();
    void Log(const std::string& line) const;

    friend bool retireBothReaders(FlatSourceReaderProvider& front, FlatSourceReaderProvider& back);

    const std::string sourceId_;
    const std::string path_;
    const int32_t videoTrack_;
    const int64_t frameDurationUs_;
    const std::function<void(std::string_view)> log_;
    const HostSecondsSource hostSeconds_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread worker_;
    bool workerRunning_ = false;
    std::shared_ptr<VideoSourceReader> reader_;
    int32_t maxTextureSide_ = 0;
    uint64_t generation_ = 0;
    int64_t primedAtUs_ = 0;
    std::optional<int64_t> pendingPrime_;
    bool primeRequested_ = false;
    // The requested prime goes on from where the reader stands (a paused target just ahead).
    bool primeDecodesOn_ = false;
    // The open file's seek points, for weighing a seek against decoding on.
    std::vector<int64_t> seekPointsUs_;
    bool exhausted_ = false;
    bool openFailed_ = false;
    // Opens failed in a row; each one doubles the wait before the next.
    int32_t openFailures_ = 0;
    std::optional<int64_t> failedPrime_;
    double failedPrimeAt_ = 0.0;
    double lastPrimeAt_ = 0.0;
    bool active_ = false;
    bool keepPictures_ = false;
    // Until told otherwise the clock runs: frames are shown as they come.
    bool playing_ = true;
    bool retired_ = false;
    bool retireRequested_ = false;
    bool shuttingDown_ = false;
    std::deque<RawSample> rawSamples_;
    // Buffers of pictures already uploaded, for the worker to decode into again.
    std::vector<Nv12Picture> sparePictures_;
    std::deque<ReadyFrame> readyFrames_;
    std::optional<ReadyFrame> heldFrame_;
    std::vector<GpuFrame> texturePool_;
    int32_t poolWidth_ = 0;
    int32_t poolHeight_ = 0;
    int64_t picturesDecoded_ = 0;
    int64_t picturesUploaded_ = 0;
    // Textures given up off the render thread; the next pump (or releaseTextures) deletes them.
    std::vector<GpuFrame> texturesToDelete_;
};

// Retires the two lens readers of one source together or neither: both must be retirable. Takes
// both locks without risking a deadlock with a caller locking them the other way round.
bool retireBothReaders(FlatSourceReaderProvider& front, FlatSourceReaderProvider& back);

}  // namespace orvelle::runner
