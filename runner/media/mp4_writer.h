#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// One H.264 video stream in an MP4 file, for the base video of an export: libx264 through
// libavcodec into libavformat's "mp4" muxer, frames given in order and stamped with their index
// (time base 1/fps). Two feeds, fixed at open, give the same colours (BT.709, limited range, and
// tagged so):
//
// - NV12 pictures as the renderer converts them on the GPU (the export's "d3d_nv12" mode), taken
//   by the encoder as they are;
// - B, G, R, X bytes, bottom row first (the "cpu_bgra" mode), converted by libswscale.
//
// The file is written under a temporary name beside `outputPath` and renamed over it only by a
// successful finalise, so a failed or abandoned writer leaves nothing at `outputPath`; a reset or
// the destructor removes the temporary file. The output is opened as a plain local file only,
// whatever its name looks like.
//
// Every failing step leaves one sentence in lastError(): the step's text followed by
// HResultText of libav's (negative) error code, so AVERROR(EINVAL) reads "HRESULT 0xffffffea".
// Used by one thread; no lock of its own.

namespace orvelle::runner {

struct Nv12Picture;

enum class Mp4WriterFeed { nv12Frames, bgraFrames };

class Mp4Writer {
public:
    // The floor and cap of the average bitrate, in bits per second.
    static constexpr int64_t kMinBitrate = 20'000'000;
    static constexpr int64_t kMaxBitrate = 80'000'000;
    // libx264's preset. Every file this writer makes is an intermediate that only the export's
    // overlay pass reads back and encodes again with the user's settings, so it costs as little
    // encoding (and decoding) as the bitrate allows: no CABAC, no deblocking, no B-frames.
    static constexpr const char* kPreset = "ultrafast";

    Mp4Writer();
    ~Mp4Writer();

    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;

    // width × height × fps / 2, within [kMinBitrate, kMaxBitrate] (the cap applied first).
    static int64_t AverageBitrate(int32_t width, int32_t height, int32_t fps);

    // Ready for frames: true. Width, height and fps are kept first, even when the open fails; an
    // odd width or height fails at the stream step. A failed open releases what it built.
    bool OpenMp4Writer(const std::string& outputPath, int32_t width, int32_t height, int32_t fps, Mp4WriterFeed feed);

    // An NV12 picture of exactly the writer's size; NV12-fed writers only.
    bool WriteTextureFrame(const Nv12Picture& picture, int64_t frameIndex);

    // At least width × height × 4 bytes, rows of width × 4 bytes without padding, bottom row first.
    bool WriteBgraFrame(const uint8_t* bytes, size_t size, int64_t frameIndex);

    // Drains the encoder, completes the file and puts it at `outputPath`. True also when there is
    // nothing to finalise (never opened, reset, finalised before). Everything is released whatever
    // the result; on failure the temporary file is removed.
    bool FinalizeMp4Writer();

    // Releases everything without finalising and removes the temporary file.
    void Reset();

    const std::string& lastError() const { return lastError_; }
    bool isOpen() const;
    bool gpuInput() const { return gpuInput_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t fps() const { return fps_; }
    const std::string& temporaryPath() const;

    // Tests only: called before a frame is handed to the encoder; a negative libav code makes that
    // frame's write fail with it.
    std::function<int(int64_t frameIndex)> frameFault;

private:
    struct Encoder;

    bool Fail(const char* step, int code);
    bool EncodeFrame(int64_t frameIndex, const char* writeStep);

    std::unique_ptr<Encoder> encoder_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t fps_ = 30;
    bool gpuInput_ = false;
    std::string lastError_;
};

}  // namespace orvelle::runner
