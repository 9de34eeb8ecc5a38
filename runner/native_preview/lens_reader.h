#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "channels/encodable_value.h"
#include "compositor/preview_failure.h"
#include "media/video_source_reader.h"

// One video stream of a media file read at exact times in milliseconds, for every user of decoded
// video in the 360 bridge (main, hover and flat previews, stills, export). Decoding runs in software
// on the calling thread through the shared libav reader (media/video_source_reader.h), which gives
// NV12 pictures in memory. In GPU configuration a frame stays such a picture until the thread that
// renders uploads it into the preview texture's own R8/RG8 planes (PreviewTexture); in CPU
// configuration it is converted to B, G, R, X bytes.
//
// A reader has no lock: its owner serialises every call (a session's render lock, a job's thread).

namespace orvelle::runner {

namespace gpu {
class EglDevice;
}

class VideoSourceReader;
struct Nv12Picture;

// What a lens reader's pictures are stored as: libav's pixel format numbers. Every frame a reader
// gives is NV12; a frame made of anything else is refused by the renders.
inline constexpr int32_t kLensFrameFormatNv12 = 23;

// Where the GPU devices of the 360 bridge come from: a device with its context current nowhere,
// or nothing with the failing call's code in `result`. Empty means the default: a robust OpenGL
// ES context on the surfaceless EGL display.
using GpuAdapter = std::function<std::shared_ptr<gpu::EglDevice>(int32_t& result)>;
std::shared_ptr<gpu::EglDevice> CreateGpuDevice(const GpuAdapter& adapter, int32_t& result);

// A decoded frame of a reader in GPU configuration, held by its owner: the picture waiting for its
// upload, which the renders put into the preview texture's input planes (a media GpuFrame each).
struct LensGpuFrame {
    // The decoded picture; empty means no frame. Shared, so a frame handed to several renders (the
    // same lens in two slots) is decoded once.
    std::shared_ptr<const Nv12Picture> texture;
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    int32_t textureWidth = 0;
    int32_t textureHeight = 0;
    int32_t textureFormat = 0;
    int64_t timestamp100ns = 0;
    // Always 0: every picture is a texture of its own.
    uint32_t subresource = 0;

    void Reset() { *this = LensGpuFrame{}; }
    bool empty() const { return texture == nullptr; }
};

// A decoded frame of a reader in CPU configuration: rows top-down, each pixel B, G, R and a byte
// that carries nothing; `stride` is always width × 4.
struct CpuFrame {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    int64_t timestamp100ns = 0;
    std::vector<uint8_t> pixels;

    bool holdsImage() const { return width > 0 && !pixels.empty(); }
};

class LensReader {
public:
    // A held frame this far ahead of a request that keeps it is shown instead of reading on.
    static constexpr double kKeepAheadMs = 250.0;
    // A stream that claims no size or more than the shared reader takes (VideoSourceReader::
    // kMaxPictureSide a side, well inside 16384 a side and 2^28 pixels) is refused at
    // "readFrameSize" before anything is allocated for it.

    // `device`: the device the frames will be drawn on (the preview texture's); without one, a GPU
    // attempt makes its own through `adapter`.
    explicit LensReader(std::shared_ptr<gpu::EglDevice> device = nullptr, GpuAdapter adapter = {});
    ~LensReader();

    LensReader(const LensReader&) = delete;
    LensReader& operator=(const LensReader&) = delete;

    // `streamIndex` counts video streams (attached pictures left out). Tries the GPU configuration
    // first, then the CPU one; true when either opened (check usesGpu()).
    bool Open(const std::string& path, int32_t streamIndex);
    bool OpenWithMode(const std::string& path, int32_t streamIndex, bool useGpu);
    void Close();

    // Backward key-frame seek to `targetMs` (negative, NaN: 0; huge: saturated) with the decoder
    // emptied. On failure logs and leaves the position as it was.
    bool Seek(double targetMs);

    // The decoder threads from the next Seek on (VideoSourceReader::DecodeWithThreadsFromNextSeek);
    // nothing while no file is open.
    void DecodeWithThreadsFromNextSeek(int threads);

    // Where a seek for `targetMs` lands as the file's index tells it (the key frame at or before
    // it), in ms; -1 when the index does not say (or nothing is open).
    double SeekPointMs(double targetMs) const;
    // How long the stream lasts as the file says, in ms; -1 when it does not say.
    double DurationMs() const;

    bool ReadCpuSample(CpuFrame& frame);
    bool ReadCpuFrameAt(double targetMs, CpuFrame& frame, bool keepIfAhead);
    // `skipUnreferencedBeforeMs`: a precise read that is one step of a longer one leaves the
    // pictures nothing is predicted from undecoded up to there too (the longer read's window).
    bool ReadGpuFrameAt(double targetMs, LensGpuFrame& frame, bool allowSeek, bool keepIfAhead, double toleranceMs,
                        bool exact, double skipUnreferencedBeforeMs = -1.0);

    // Where small copies of the pictures a precise GPU read decodes on its way and passes over go:
    // each is `width` x `height` (limited-range NV12) with its own time. Empty (the default), or a
    // size of 0: none are made. `held` (optional) tells a time whose copy the sink already holds,
    // which is not made again. Kept across opens.
    using PassedPictureSink = std::function<void(std::shared_ptr<const Nv12Picture>)>;
    using PassedPictureHeld = std::function<bool(int64_t ptsUs)>;
    void CopyPassedPictures(int32_t width, int32_t height, PassedPictureSink sink, PassedPictureHeld held = {});

    // "native_preview_stage"/"native_hresult" of the last attempt merged with the "native_gpu_..."
    // keys of the failed GPU attempt.
    channels::EncodableMap FailureDetails() const;

    const PreviewFailure& failure() const { return failure_; }
    // Why the last open failed, as the user can act on it (none after a success).
    VideoOpenProblem openProblem() const { return openProblem_; }
    const PreviewFailure& gpuFailure() const { return gpuFailure_; }
    bool usesGpu() const { return usesGpu_; }
    bool endOfStream() const { return endOfStream_; }
    // The time between the last two pictures read in a row (since the last seek), in ms; 0 before
    // there were two. With endOfStream(), the last picture's time plus this is where the stream ends.
    double framePeriodMs() const { return framePeriodMs_; }
    double currentMs() const { return currentMs_; }
    // Pictures decoded since the reader opened: what a read cost, for tests and benches.
    int64_t decodedPictures() const { return decodedPictures_; }
    int32_t outputWidth() const { return outputWidth_; }
    int32_t outputHeight() const { return outputHeight_; }
    int32_t nativeWidth() const { return nativeWidth_; }
    int32_t nativeHeight() const { return nativeHeight_; }
    uint32_t streamIndex() const { return streamIndex_; }
    bool isOpen() const { return reader_ != nullptr; }

private:
    // `passed`: a picture decoded for the ones after it, of which only the time was kept.
    enum class SampleRead { picture, passed, gap, ended };
    // A held frame (of that time) answers a request for `target` without reading: it is a little
    // ahead of it, or the stream has ended after it.
    bool HeldFrameServes(double target, int64_t heldTimestamp100ns) const;
    // `target` is close enough ahead of the position to decode forward instead of seeking. With
    // `withinSeekPoint` (an exact read) the file's index decides where it tells: forward while no
    // seek point lies well after the position (a seek would decode from where the reader already
    // is or earlier), up to kLensSeekPointForwardMs ahead; a seek to a key frame that does lie
    // there, however near the target, since decoding starts at it instead of at the position.
    bool ReadsForward(double target, bool withinSeekPoint) const;
    // Pictures a precise GPU read toward `target` may decode before it gives up.
    int PreciseAttempts(double target) const;
    SampleRead ReadSample(Nv12Picture& picture, uint32_t& flags, int32_t& code);
    // A picture to decode into that nobody else holds: one of `picturePool_` when a frame, a
    // texture's upload cache or a render no longer keeps it, else a new one.
    std::shared_ptr<Nv12Picture> FreePicture();
    // Makes `picture` (a whole one) the GPU configuration's `frame`.
    void HoldPicture(std::shared_ptr<Nv12Picture> picture, LensGpuFrame& frame) const;
    bool ConvertToBgrx(const Nv12Picture& picture, CpuFrame& frame);
    void Fail(std::string stage, int32_t hresult);

    PreviewFailure failure_;
    VideoOpenProblem openProblem_ = VideoOpenProblem::none;
    PreviewFailure gpuFailure_;
    std::unique_ptr<VideoSourceReader> reader_;
    std::shared_ptr<gpu::EglDevice> device_;
    const std::shared_ptr<gpu::EglDevice> sharedDevice_;
    const GpuAdapter adapter_;
    uint32_t streamIndex_ = 0;
    int32_t outputWidth_ = 0;
    int32_t outputHeight_ = 0;
    int32_t nativeWidth_ = 0;
    int32_t nativeHeight_ = 0;
    double currentMs_ = -1.0;
    double framePeriodMs_ = 0.0;
    int64_t decodedPictures_ = 0;
    bool usesGpu_ = false;
    bool endOfStream_ = false;
    // The pictures of the GPU configuration, reused once only the pool holds them, so reading
    // forward to a target decodes into warm memory instead of fresh pages for every picture.
    std::vector<std::shared_ptr<Nv12Picture>> picturePool_;
    size_t nextPoolSlot_ = 0;
    int32_t passedCopyWidth_ = 0;
    int32_t passedCopyHeight_ = 0;
    PassedPictureSink passedCopies_;
    PassedPictureHeld passedCopyHeld_;
    // libswscale's NV12 to BGRX conversion of the CPU configuration, made on first use.
    struct BgrxConverter;
    std::unique_ptr<BgrxConverter> bgrx_;
};

// The file name of `path` (after its last slash or backslash; the whole path without either), as
// log lines name a source. Empty for an empty path or one that is not valid UTF-8.
std::string SourceLogName(std::string_view path);

}  // namespace orvelle::runner
