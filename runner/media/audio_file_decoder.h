#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The first audio track of a media file decoded to interleaved float at the track's own rate and
// channel layout, for the preview's audio sources. The file is outside bytes: it is opened only as
// a local file (never as a URL, a playlist or a list of other files), and a track that claims more
// than 64 channels or a rate outside 1,000..768,000 Hz is refused.

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace orvelle::runner {

// Why a file gives no audio.
enum class AudioOpenFailure {
    openFailed,      // not a readable media file
    noAudioTrack,    // no usable audio track
    floatRejected,   // the track cannot be turned into float samples
};

// One decoded block.
struct DecodedAudio {
    // The track is exhausted or unreadable from here on.
    bool endOfStream = false;
    // Interleaved frames at the track's channel count; empty for a gap.
    std::vector<float> samples;
    // Source microseconds of the first frame, when the file tells.
    std::optional<int64_t> timeUs;
};

// Not thread-safe: one thread at a time (the provider's worker).
class AudioFileDecoder {
public:
    // Nothing, with the reason in `failure`, when the file gives no audio.
    static std::unique_ptr<AudioFileDecoder> Open(const std::string& path, AudioOpenFailure& failure);
    ~AudioFileDecoder();

    AudioFileDecoder(const AudioFileDecoder&) = delete;
    AudioFileDecoder& operator=(const AudioFileDecoder&) = delete;

    double sampleRate() const { return sampleRate_; }
    int32_t channels() const { return channels_; }

    // Moves to the last seek point at or before `sourceUs` (negative counts as 0) and forgets what
    // the decoder held. False when the file cannot seek there.
    bool Seek(int64_t sourceUs);
    // The next decoded block.
    DecodedAudio Read();

private:
    AudioFileDecoder() = default;
    bool Convert(const AVFrame& frame, std::vector<float>& samples);

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwrContext* converter_ = nullptr;
    int converterInputFormat_ = -1;
    int streamIndex_ = -1;
    // Source time 0 in the stream's timestamps.
    int64_t originTimestamp_ = 0;
    double sampleRate_ = 48000.0;
    int32_t channels_ = 2;
    bool draining_ = false;
    bool ended_ = false;
};

}  // namespace orvelle::runner
