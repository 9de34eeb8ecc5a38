#include "export/model/audio_mix_arguments.h"

#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include "core/number_format.h"
#include "core/state_error.h"
#include "util/model/ffmpeg_input_path.h"

namespace orvelle {

namespace {

// Inputs starting further in than this are opened with a seek.
constexpr double kSeekThresholdSeconds = 10.0;
// How far before a layer's start a seeking input is opened, and how far past its end an input
// is read: room for the decoder's run-in and for rounding, cut off by the graph's trim.
constexpr double kInputMarginSeconds = 1.0;

constexpr const char* kMixTail =
    "aresample=48000:async=1:first_pts=0,aformat=sample_fmts=fltp:channel_layouts=stereo[aout]";

std::string seconds6(double seconds) {
    return formatFixed(seconds, 6);
}

std::string curveSuffix(const AudioMixLayer& layer) {
    return layer.fadeCurve.empty() ? std::string() : ":curve=" + layer.fadeCurve;
}

std::string layerChain(const AudioMixLayer& layer, size_t index) {
    const std::string label = std::to_string(index);
    const bool finite = std::isfinite(layer.durationSeconds);
    const double startSeconds = layer.startSeconds - audioInputSeekSeconds(layer);
    std::string chain = "[" + label + ":a:" + std::to_string(layer.streamIndex) + "]";
    chain += "atrim=start=" + seconds6(startSeconds);
    if (finite) {
        chain += ":end=" + seconds6(startSeconds + layer.durationSeconds);
    }
    chain += ",asetpts=PTS-STARTPTS";
    if (std::abs(layer.volume - 1.0) > 0.0001) {
        chain += ",volume=" + formatFixed(layer.volume, 4);
    }
    if (layer.fadeInSeconds > 0.0) {
        chain += ",afade=t=in:st=0:d=" + seconds6(layer.fadeInSeconds) + curveSuffix(layer);
    }
    if (layer.fadeOutSeconds > 0.0 && finite) {
        chain += ",afade=t=out:st=" + seconds6(std::max(layer.durationSeconds - layer.fadeOutSeconds, 0.0)) +
                 ":d=" + seconds6(layer.fadeOutSeconds) + curveSuffix(layer);
    }
    const double delayMs = std::round(layer.delaySeconds * 1000.0);
    if (delayMs > 0.0) {
        // Every channel: the "a|b" form delays only the first two, which leaves the rest of a
        // four-channel recording early, an echo once it is folded down to stereo.
        chain += ",adelay=delays=" + formatFixed(delayMs, 0) + ":all=1";
    }
    return chain + "[a" + label + "]";
}

}  // namespace

double audioInputSeekSeconds(const AudioMixLayer& layer) {
    return layer.startSeconds > kSeekThresholdSeconds ? layer.startSeconds - kInputMarginSeconds : 0.0;
}

std::string buildAudioMixFilterGraph(const std::vector<AudioMixLayer>& layers) {
    if (layers.empty()) {
        throw StateError("Cannot build filter graph for an empty audio mix.");
    }
    std::string graph;
    for (size_t i = 0; i < layers.size(); ++i) {
        graph += layerChain(layers[i], i) + ";";
    }
    if (layers.size() == 1) {
        return graph + "[a0]" + kMixTail;
    }
    for (size_t i = 0; i < layers.size(); ++i) {
        graph += "[a" + std::to_string(i) + "]";
    }
    // Without normalize=0 amix divides every input by the number still playing: a second layer
    // halves the first, and the rest jumps up when one ends.
    return graph + "amix=inputs=" + std::to_string(layers.size()) +
           ":duration=longest:dropout_transition=0:normalize=0," + kMixTail;
}

QStringList audioMixEncoderArguments() {
    return {QStringLiteral("-c:a"), QStringLiteral("aac"),   QStringLiteral("-b:a"), QStringLiteral("192k"),
            QStringLiteral("-ar"),  QStringLiteral("48000"), QStringLiteral("-ac"),  QStringLiteral("2")};
}

QStringList buildAudioMixArgs(const CompositeAudioMixPlan& plan, const QString& outputPath) {
    if (plan.layers.empty()) {
        throw StateError("Cannot build FFmpeg args for an empty audio mix plan.");
    }
    QStringList args{QStringLiteral("-y")};
    for (const AudioMixLayer& layer : plan.layers) {
        // Without these FFmpeg decodes every input from its beginning to its end, whatever the
        // graph keeps: 50 short clips of one long recording would decode it 50 times.
        const double seekSeconds = audioInputSeekSeconds(layer);
        if (seekSeconds > 0.0) {
            args << QStringLiteral("-ss") << QString::fromStdString(seconds6(seekSeconds));
        }
        if (std::isfinite(layer.durationSeconds)) {
            const double readSeconds = layer.startSeconds - seekSeconds + layer.durationSeconds + kInputMarginSeconds;
            args << QStringLiteral("-t") << QString::fromStdString(seconds6(readSeconds));
        }
        args << QStringLiteral("-i") << ffmpegInputPath(QString::fromStdString(layer.inputPath));
    }
    args << QStringLiteral("-filter_complex") << QString::fromStdString(buildAudioMixFilterGraph(plan.layers))
         << QStringLiteral("-map") << QStringLiteral("[aout]") << QStringLiteral("-t")
         << QString::fromStdString(seconds6(plan.durationSeconds)) << audioMixEncoderArguments()
         << ffmpegInputPath(outputPath);
    return args;
}

QStringList buildAudioMuxArgs(const QString& videoPath, const QString& mixPath, const QString& completedPath) {
    return {QStringLiteral("-y"),         QStringLiteral("-i"),
            ffmpegInputPath(videoPath),   QStringLiteral("-i"),
            ffmpegInputPath(mixPath),     QStringLiteral("-map"),
            QStringLiteral("0:v:0"),      QStringLiteral("-map"),
            QStringLiteral("1:a:0"),      QStringLiteral("-c:v"),
            QStringLiteral("copy"),       QStringLiteral("-c:a"),
            QStringLiteral("copy"),       QStringLiteral("-map_metadata"),
            QStringLiteral("-1"),         QStringLiteral("-map_chapters"),
            QStringLiteral("-1"),         QStringLiteral("-movflags"),
            QStringLiteral("+faststart"), ffmpegInputPath(completedPath)};
}

FailureReason classifyFfmpegFailure(const QString& stderrText) {
    static const std::array<std::pair<std::array<QLatin1String, 2>, FailureReason>, 7> kPhrases{{
        {{QLatin1String("permission denied"), QLatin1String()}, FailureReason::permissionDenied},
        {{QLatin1String("no such file or directory"), QLatin1String()}, FailureReason::fileNotFound},
        {{QLatin1String("no space left on device"), QLatin1String()}, FailureReason::diskFull},
        {{QLatin1String("cannot allocate memory"), QLatin1String("out of memory")}, FailureReason::outOfMemory},
        {{QLatin1String("operation timed out"), QLatin1String("connection timed out")}, FailureReason::timeout},
        {{QLatin1String("moov atom not found"), QLatin1String()}, FailureReason::missingMediaMetadata},
        {{QLatin1String("matches no streams"), QLatin1String("invalid data found")}, FailureReason::invalidInput},
    }};
    const QString text = stderrText.toLower();
    for (const auto& [phrases, reason] : kPhrases) {
        for (const QLatin1String phrase : phrases) {
            if (!phrase.isEmpty() && text.contains(phrase)) {
                return reason;
            }
        }
    }
    return FailureReason::processFailed;
}

}  // namespace orvelle
