#include "media/local_media_input.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <mutex>

#include "media/saturating_numbers.h"

namespace orvelle::runner {

namespace {

// The containers media and audio files come in. Demuxers that read a list of other files or
// URLs (concatenation lists, streaming playlists) are left out, so a file's bytes can never make
// the decoder open anything but the file itself.
constexpr const char* kLocalMediaFormats =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,asf,flv,mpegts,mpeg,mp3,wav,w64,aac,flac,ogg,aiff,caf,mxf,dv,"
    "amr,ac3,eac3,wv,ape,tta,au,dts,truehd";

}  // namespace

AVFormatContext* OpenLocalMediaInput(const std::string& path, int* errorCode) {
    return OpenLocalMediaInput(path, LocalMediaInputLimits(), errorCode);
}

void QuietLibavMessages() {
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
}

AVFormatContext* OpenLocalMediaInput(const std::string& path, const LocalMediaInputLimits& limits, int* errorCode) {
    QuietLibavMessages();
    if (path.empty() || path.find('\0') != std::string::npos) {
        if (errorCode != nullptr) {
            *errorCode = AVERROR(EINVAL);
        }
        return nullptr;
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", kLocalMediaFormats, 0);
    if (limits.probeSizeBytes > 0) {
        av_dict_set_int(&options, "probesize", limits.probeSizeBytes, 0);
    }
    if (limits.analyzeDurationUs > 0) {
        av_dict_set_int(&options, "analyzeduration", limits.analyzeDurationUs, 0);
    }
    // The prefix keeps a path such as "http:..." or "subfile,..." a file name.
    const std::string url = "file:" + path;
    AVFormatContext* format = nullptr;
    if (limits.interrupt != nullptr) {
        format = avformat_alloc_context();
        if (format == nullptr) {
            av_dict_free(&options);
            if (errorCode != nullptr) {
                *errorCode = AVERROR(ENOMEM);
            }
            return nullptr;
        }
        format->interrupt_callback = *limits.interrupt;
    }
    // On failure libav frees a context it was given.
    const int opened = avformat_open_input(&format, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0 && errorCode != nullptr) {
        *errorCode = opened;
    }
    return opened < 0 ? nullptr : format;
}

bool SeekLocalMediaStream(AVFormatContext* format, AVCodecContext* codec, int streamIndex, int64_t sourceUs,
                          int64_t originTimestamp) {
    const AVStream* stream = format->streams[streamIndex];
    const int64_t timestamp = av_rescale_q(std::max<int64_t>(sourceUs, 0), AVRational{1, 1000000}, stream->time_base);
    if (timestamp == AV_NOPTS_VALUE ||
        av_seek_frame(format, streamIndex, SaturatedAdd(timestamp, originTimestamp), AVSEEK_FLAG_BACKWARD) < 0) {
        return false;
    }
    avcodec_flush_buffers(codec);
    return true;
}

}  // namespace orvelle::runner
