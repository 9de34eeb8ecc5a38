#include "media/local_media_input.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>

#include "media/saturating_numbers.h"

namespace orvelle::runner {

namespace {

// The containers media and audio files come in. Demuxers that read a list of other files or
// URLs (concatenation lists, streaming playlists) are left out, so a file's bytes can never make
// the decoder open anything but the file itself.
constexpr const char* kLocalMediaFormats =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,asf,flv,mpegts,mpeg,mp3,wav,w64,aac,flac,ogg,aiff,caf,mxf,dv,"
    "amr,ac3,eac3,wv,ape,tta,au,dts,truehd";

// The user's file opened without blocking (a FIFO or a device would hold open(2) or the first read
// for ever) and checked to be a regular file. Owns the descriptor.
class RegularMediaFile {
public:
    explicit RegularMediaFile(const std::string& path)
        : descriptor_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)) {
        struct stat status {};
        if (descriptor_ < 0) {
            error_ = AVERROR(errno);
        } else if (::fstat(descriptor_, &status) != 0) {
            error_ = AVERROR(errno);
        } else if (!S_ISREG(status.st_mode)) {
            error_ = AVERROR(S_ISDIR(status.st_mode) ? EISDIR : ENODEV);
        }
    }
    ~RegularMediaFile() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    RegularMediaFile(const RegularMediaFile&) = delete;
    RegularMediaFile& operator=(const RegularMediaFile&) = delete;

    // 0, or libav's code of why the file is refused.
    int error() const { return error_; }
    // The checked file itself: libav opens it again through the descriptor's link, so a path
    // replaced between the check and the open never reaches the demuxer.
    std::string linkPath() const { return "/proc/self/fd/" + std::to_string(descriptor_); }
    int descriptor() const { return descriptor_; }

private:
    int descriptor_ = -1;
    int error_ = 0;
};

}  // namespace

int LocalMediaFileError(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) {
        return AVERROR(EINVAL);
    }
    return RegularMediaFile(path).error();
}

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
    const RegularMediaFile file(path);
    if (file.error() != 0) {
        if (errorCode != nullptr) {
            *errorCode = file.error();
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
    // The prefix keeps the name a file name for the "file" protocol.
    const std::string url = "file:" + file.linkPath();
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

bool LooksLikeLocalMedia(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) {
        return false;
    }
    const RegularMediaFile file(path);
    if (file.error() != 0) {
        return false;
    }
    // The head of the file, with the zero padding the probes may read past its end.
    constexpr size_t kHeadBytes = 4096;
    std::string head(kHeadBytes + AV_INPUT_BUFFER_PADDING_SIZE, '\0');
    size_t got = 0;
    while (got < kHeadBytes) {
        const ssize_t read = ::pread(file.descriptor(), head.data() + got, kHeadBytes - got, static_cast<off_t>(got));
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read <= 0) {
            break;
        }
        got += static_cast<size_t>(read);
    }
    if (got == 0) {
        return false;
    }
    AVProbeData probe{};
    probe.filename = "";
    probe.buf = reinterpret_cast<unsigned char*>(head.data());
    probe.buf_size = static_cast<int>(got);
    int score = AVPROBE_SCORE_EXTENSION;
    const AVInputFormat* format = av_probe_input_format2(&probe, 1, &score);
    if (format == nullptr || format->name == nullptr) {
        return false;
    }
    // Recognised as one of the containers media comes in.
    const std::string names = std::string(",") + kLocalMediaFormats + ",";
    std::string name;
    for (const char* c = format->name;; ++c) {
        if (*c == ',' || *c == '\0') {
            if (!name.empty() && names.find("," + name + ",") != std::string::npos) {
                return true;
            }
            name.clear();
            if (*c == '\0') {
                return false;
            }
        } else {
            name += *c;
        }
    }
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
