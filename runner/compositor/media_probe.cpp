#include "compositor/media_probe.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "media/local_media_input.h"

namespace orvelle::runner {

namespace {

constexpr unsigned kProbeStreamLimit = 32;
constexpr int64_t kProbeSizeBytes = 5'000'000;
constexpr int64_t kProbeAnalyzeUs = 5'000'000;
constexpr std::chrono::seconds kProbeGiveUp{10};

struct ProbeInterrupt {
    std::chrono::steady_clock::time_point deadline;
    const std::atomic<bool>* cancel = nullptr;
};

int ProbeInterruptCallback(void* opaque) {
    const auto* interrupt = static_cast<const ProbeInterrupt*>(opaque);
    if (interrupt->cancel != nullptr && interrupt->cancel->load()) {
        return 1;
    }
    return std::chrono::steady_clock::now() >= interrupt->deadline ? 1 : 0;
}

const AVStream* FirstVideoStream(const AVFormatContext* format) {
    const unsigned count = format->nb_streams < kProbeStreamLimit ? format->nb_streams : kProbeStreamLimit;
    for (unsigned index = 0; index < count; ++index) {
        const AVStream* stream = format->streams[index];
        // A cover picture in an audio file is no video.
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
            return stream;
        }
    }
    return nullptr;
}

// The rotation a player applies, in the clockwise degrees of the container's "rotate" tag, as the
// import probe reads the track header (atan2 of its b and a). libav reports the display matrix's
// angle counterclockwise, so a phone's portrait recording (a = 0, b = 1) reads as -90 there and is
// 90 here.
int32_t ClockwiseRotation(const AVStream* stream) {
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (matrix == nullptr || size < 9 * sizeof(int32_t)) {
        return 0;
    }
    const double angle = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (!std::isfinite(angle)) {
        return 0;
    }
    const auto degrees = static_cast<int32_t>(std::lround(-angle)) % 360;
    return degrees < 0 ? degrees + 360 : degrees;
}

}  // namespace

std::optional<channels::EncodableMap> ProbeMediaFile(const std::string& path, const std::atomic<bool>* cancel) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (path.empty() || error || !std::filesystem::is_regular_file(status)) {
        return std::nullopt;
    }
    ProbeInterrupt interrupt{std::chrono::steady_clock::now() + kProbeGiveUp, cancel};
    const AVIOInterruptCB callback{&ProbeInterruptCallback, &interrupt};
    LocalMediaInputLimits limits;
    limits.probeSizeBytes = kProbeSizeBytes;
    limits.analyzeDurationUs = kProbeAnalyzeUs;
    limits.interrupt = &callback;
    AVFormatContext* format = OpenLocalMediaInput(path, limits);
    if (format == nullptr) {
        return std::nullopt;
    }
    const AVStream* stream = FirstVideoStream(format);
    if (stream != nullptr && (stream->codecpar->width <= 0 || stream->codecpar->height <= 0)) {
        // Some containers only tell the size once a packet was parsed; when that fails too the
        // file still answers, with no size.
        avformat_find_stream_info(format, nullptr);
    }
    std::optional<channels::EncodableMap> facts;
    if (stream != nullptr) {
        const AVRational rate = stream->avg_frame_rate;
        const double frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 30.0;
        const double durationMs = format->duration != AV_NOPTS_VALUE && format->duration > 0
                                      ? static_cast<double>(format->duration) / 1000.0
                                      : 0.0;
        facts = channels::EncodableMap{
            {"width", static_cast<int32_t>(stream->codecpar->width > 0 ? stream->codecpar->width : 0)},
            {"height", static_cast<int32_t>(stream->codecpar->height > 0 ? stream->codecpar->height : 0)},
            {"containerRotation", ClockwiseRotation(stream)},
            {"durationMs", durationMs},
            {"frameRate", frameRate},
        };
    }
    avformat_close_input(&format);
    return facts;
}

}  // namespace orvelle::runner
