#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "channels/media_limits.h"

// One video track of a media file decoded in software into NV12 pictures in memory, for the
// preview's frame providers and the 360 lens readers. A picture in another pixel format is
// converted; times are source microseconds, 0 being the track's first frame. The file is outside
// bytes: it is opened as a local file only, at most the first 32 streams are looked at, and a
// picture larger than the GPU can hold is refused before anything is allocated for it.

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace orvelle::runner {

// A decoded picture: full-size luma rows, then half-size rows of interleaved U and V, both packed
// without padding (luma `width` bytes a row, chroma 2 x ceil(width / 2)). Always limited range
// (luma 16..235, chroma 16..240): a full-range source is brought into it when decoded, so every
// shader that reads a picture expands one range.
struct Nv12Picture {
    int32_t width = 0;
    int32_t height = 0;
    int64_t ptsUs = 0;
    std::vector<uint8_t> luma;
    std::vector<uint8_t> chroma;

    int32_t chromaWidth() const { return (width + 1) / 2; }
    int32_t chromaHeight() const { return (height + 1) / 2; }
};

enum class VideoOpenFailure {
    openFailed,    // not a readable media file
    noVideoTrack,  // fewer video streams than the track asked for
    nv12Rejected,  // no decoder, no usable size, too large, or no conversion to NV12
};

// Why a file did not open, as the user can act on it.
enum class VideoOpenProblem {
    none,
    missing,         // no such file (or it cannot be opened for reading)
    notRegularFile,  // a folder, a FIFO, a socket or a device
    notVideo,        // no container media comes in, or no video stream in it
    damaged,         // a media container that cannot be read (cut, broken header or streams)
    tooLarge,        // a picture side above the studio's limit
    noDecoder,       // no decoder or no conversion for this video
};

struct VideoOpenResult;

enum class VideoReadKind {
    picture,      // a decoded picture
    gap,          // nothing this time (a damaged packet, a picture without a time): read again
    endOfStream,  // the track is over
    failed,       // the file can no longer be read
    passed,       // a picture before PassPicturesBefore's time: only its time (`ptsUs`) is set
};

struct VideoRead {
    VideoReadKind kind = VideoReadKind::failed;
    Nv12Picture picture;
};

// Not thread-safe: one thread at a time (the provider's worker). The decoder's own threads are its.
class VideoSourceReader {
public:
    // The largest side accepted whatever the GPU allows: the studio's import limit.
    static constexpr int32_t kMaxPictureSide = channels::kMaxVideoPictureSide;
    // Decoder threads of one reader while it decodes ahead of playback at most.
    static constexpr int kMaxDecoderThreads = 4;
    // Decoder threads of one reader at most, whatever the machine: libavcodec advises against more.
    static constexpr int kMostDecoderThreads = 16;
    // The threads a reader decodes ahead with: the machine's cores up to kMaxDecoderThreads.
    static int SteadyDecoderThreads();
    // Every core this process may run on (its affinity), up to kMostDecoderThreads: for a long run
    // of pictures decoded towards one target while the user waits.
    static int AvailableDecoderThreads();

    // `videoTrack` counts video streams only; `maxTextureSide` is the GPU's limit (0: none but ours).
    static VideoOpenResult Open(const std::string& path, int32_t videoTrack, int32_t maxTextureSide);
    ~VideoSourceReader();

    VideoSourceReader(const VideoSourceReader&) = delete;
    VideoSourceReader& operator=(const VideoSourceReader&) = delete;

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

    // What the converter of pictures not already limited-range NV12 of the track's size was made for.
    struct ConverterKey {
        int32_t width = 0;
        int32_t height = 0;
        int format = -1;
        bool fullRange = false;
        bool operator==(const ConverterKey&) const = default;
    };

    // Moves to the last seek point at or before `sourceUs` (negative counts as 0) and forgets what
    // the decoder held. False when the file cannot seek there.
    bool Seek(int64_t sourceUs);
    // The decoder threads from the next Seek on (clamped to 1..kMostDecoderThreads). A seek empties
    // the decoder anyway, so the decoder is made again there when the count differs; if that
    // fails, the one it had goes on. The pictures are the same with any count.
    void DecodeWithThreadsFromNextSeek(int threads);
    int decoderThreads() const { return decoderThreads_; }
    // Where Seek(`sourceUs`) would land as the file's index tells it, in source microseconds; -1
    // when the index has no seek point at or before it (Seek may still find one by reading).
    int64_t SeekPointUs(int64_t sourceUs) const;
    // Every seek point the file's index lists, ascending, in source microseconds: what another
    // thread weighs a seek by without touching the reader while it reads.
    std::vector<int64_t> SeekPointsUs() const;
    // How long the track lasts as the file says, in source microseconds; -1 when it does not say.
    int64_t DurationUs() const;
    // Until a packet of `sourceUs` or later, pictures that no other picture is predicted from are
    // not decoded (the codec's non-reference frames; negative: every picture is). A read toward a
    // target that will not show the pictures before it decodes only what the target needs; the
    // pictures it does give are the same as without.
    void SkipUnreferencedBefore(int64_t sourceUs) { skipUnreferencedBeforeUs_ = sourceUs; }
    // Pictures earlier than `sourceUs` are decoded (later ones are predicted from them) but neither
    // converted nor copied: they come back as `passed` with their time only (negative: every
    // picture comes whole). A read toward a target it alone will show pays only the decode for
    // the pictures on the way.
    void PassPicturesBefore(int64_t sourceUs) { passPicturesBeforeUs_ = sourceUs; }
    // The last picture read, when it was passed over, converted after all (once; false without
    // one): what a read that ran into the end of the stream shows.
    bool TakeLastPassed(Nv12Picture& picture);
    // The last picture read, when it was passed over, scaled to `width` x `height` into `picture`
    // (limited-range NV12, as every picture; false without one or when it cannot be scaled). The
    // passed picture stays for TakeLastPassed. A hover that decodes on its way to a target keeps
    // small copies of the moments it passes, which later hovers show without decoding.
    bool ScaleLastPassed(int32_t width, int32_t height, Nv12Picture& picture);
    // The next picture in presentation order.
    VideoRead Read();
    // The same, decoded into `picture`, whose buffers are reused when the size is unchanged: a
    // reader that decodes many pictures to keep one (a forward seek) fills warm memory instead of
    // fresh pages. `picture` holds nothing usable unless the result is `picture`.
    VideoReadKind ReadInto(Nv12Picture& picture);

private:
    VideoSourceReader() = default;
    VideoReadKind ReadOnce(Nv12Picture& picture);
    // The index time the stream's first picture has: where the seek points count from.
    int64_t IndexOrigin() const;
    bool Convert(const AVFrame& frame, Nv12Picture& picture);
    // A decoder of the track's codec with `threads` threads, opened; null with the failing call's
    // code in `code`.
    AVCodecContext* OpenDecoder(int threads, int& code) const;

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    int decoderThreads_ = 1;
    int wantedDecoderThreads_ = 1;
    AVFrame* frame_ = nullptr;
    // The newest picture passed over, while it is the last one read.
    AVFrame* lastPassed_ = nullptr;
    int64_t lastPassedPtsUs_ = 0;
    AVPacket* packet_ = nullptr;
    SwsContext* converter_ = nullptr;
    ConverterKey converterKey_;
    // ScaleLastPassed's own converter: its output size differs from the track's.
    SwsContext* smallConverter_ = nullptr;
    ConverterKey smallConverterKey_;
    int32_t smallWidth_ = 0;
    int32_t smallHeight_ = 0;
    int streamIndex_ = -1;
    // Source time 0 in the stream's timestamps.
    int64_t originTimestamp_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    // Reads in a row that gave nothing.
    int gapRun_ = 0;
    int64_t skipUnreferencedBeforeUs_ = -1;
    int64_t passPicturesBeforeUs_ = -1;
    bool draining_ = false;
    bool ended_ = false;

    friend struct VideoOpenResult;
};

struct VideoOpenResult {
    std::unique_ptr<VideoSourceReader> reader;
    VideoOpenFailure failure = VideoOpenFailure::openFailed;
    // Video streams found, for the message of a missing track.
    int32_t videoStreams = 0;
    // The failing libav call's code (negative); 0 when the reader refused on its own.
    int32_t errorCode = 0;
    // nv12Rejected because of the picture size the stream claims (none, or above the limit).
    bool sizeRefused = false;
    VideoOpenProblem problem = VideoOpenProblem::none;
};

}  // namespace orvelle::runner
