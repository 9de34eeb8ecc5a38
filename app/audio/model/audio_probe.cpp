/*
 * Finds out whether a file has sound, and how long it is, by running ffprobe and, when that gives
 * no usable answer, reading the text ffmpeg prints about its input. AudioProbe::probe chains both
 * child processes as futures under one deadline and turns failures into the no-audio value. The
 * parse functions work on text alone and need no process.
 */
#include "audio/model/audio_probe.h"

#include <QRegularExpression>

#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>

#include "core/clamp.h"
#include "core/json_read.h"
#include "util/model/bounded_child_process.h"
#include "util/model/ffmpeg_input_path.h"
#include "util/model/ffmpeg_resolver.h"

namespace orvelle {

namespace {

// Clamps instead of wrapping: 3000000000 becomes 2147483647.
int32_t saturatingInt32(int64_t value) {
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(value, std::numeric_limits<int32_t>::min()),
                                                  std::numeric_limits<int32_t>::max()));
}

// Rounds half away from zero: 2.0625 s is 2062.5 ms and gives 2063.
int64_t roundedMsFromSeconds(double seconds) {
    return saturatingInt64(std::round(seconds * 1000.0));
}

// A positive, finite number of seconds: a JSON number, or a text that is one.
std::optional<double> positiveSeconds(const Json& value) {
    std::optional<double> seconds;
    if (value.is_number()) {
        seconds = value.get<double>();
    } else if (value.is_string()) {
        seconds = parseDoubleText(value.get_ref<const std::string&>());
    }
    // Zero, negative and non-finite values count as no duration, which lets the caller try its
    // next source.
    if (seconds && std::isfinite(*seconds) && *seconds > 0.0) {
        return seconds;
    }
    return std::nullopt;
}

// Asks for the first audio stream only (a:0), so a file without sound yields no stream entry. The
// duration is requested from both the stream and the container.
QStringList ffprobeArguments(const QString& path) {
    return {QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-select_streams"),
            QStringLiteral("a:0"),
            QStringLiteral("-show_entries"),
            QStringLiteral("stream=index,sample_rate,channels,duration:format=duration"),
            QStringLiteral("-of"),
            QStringLiteral("json"),
            ffmpegInputPath(path)};
}

// What the ffprobe step leaves to the next: its result, or whether it ran out of time.
struct FfprobeStep {
    std::optional<AudioProbeResult> result;
    // Tells a probe that has used up its time from one that merely failed; only the latter goes on
    // to the banner.
    bool timedOut = false;
};

// The banner step gets what is left of the probe's one deadline; none when nothing is.
QFuture<AudioProbeResult> bannerStep(const std::shared_ptr<FfmpegResolver>& resolver, const QString& path,
                                     std::chrono::steady_clock::time_point deadline) {
    // With a limit of 15000 ms, an ffprobe that failed after 4000 ms leaves 11000 ms. The cast
    // cuts to whole milliseconds, so a remainder under 1 ms counts as none.
    const auto timeLeft =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const std::optional<QString> ffmpeg = resolver->resolveFfmpeg();
    if (!ffmpeg || ffmpeg->isEmpty() || timeLeft <= std::chrono::milliseconds::zero()) {
        return QtFuture::makeReadyFuture(kNoAudioProbeResult);
    }
    return runBoundedChildProcess(
               *ffmpeg, {QStringLiteral("-hide_banner"), QStringLiteral("-i"), ffmpegInputPath(path)}, timeLeft)
        .then([](const BoundedChildResult& result) {
            if (result.timedOut) {
                return kNoAudioProbeResult;
            }
            // ffmpeg exits with an error here (no output is named); the banner is what counts.
            return parseFfmpegAudioBanner(result.standardError + QLatin1Char('\n') + result.standardOutput);
        })
        .onCanceled([] { return kNoAudioProbeResult; })
        .onFailed([] { return kNoAudioProbeResult; });
}

}  // namespace

bool isRegularFilePath(const QString& path) {
    if (path.isEmpty()) {
        return false;
    }
    // Follows symbolic links; FIFOs, sockets and devices are not regular files.
    std::error_code error;
    // The overload with an error code returns false for a missing or unreachable path instead of
    // throwing.
    return std::filesystem::is_regular_file(std::filesystem::path(path.toStdString()), error);
}

AudioProbe::AudioProbe(std::shared_ptr<FfmpegResolver> resolver, std::chrono::milliseconds timeLimit)
    : resolver_(std::move(resolver)), timeLimit_(timeLimit) {}

QFuture<AudioProbeResult> AudioProbe::probe(const QString& path) const {
    if (!isRegularFilePath(path)) {
        return QtFuture::makeReadyFuture(kNoAudioProbeResult);
    }
    // One deadline for the whole probe, however many steps it takes.
    const auto deadline = std::chrono::steady_clock::now() + timeLimit_;
    const std::optional<QString> ffprobe = resolver_->resolveFfprobe();
    if (!ffprobe || ffprobe->isEmpty()) {
        return bannerStep(resolver_, path, deadline);
    }
    // The continuation holds its own shared pointer, so it does not depend on this AudioProbe
    // still existing when ffprobe ends.
    auto resolver = resolver_;
    // Cancellation and exceptions become an empty FfprobeStep, so the last continuation still runs
    // and tries the banner. That continuation returns a future itself, and unwrap flattens the
    // nested result.
    return runBoundedChildProcess(*ffprobe, ffprobeArguments(path), timeLimit_)
        .then([](const BoundedChildResult& result) {
            FfprobeStep step;
            // The child's timer may fire a little before the probe's deadline: a timed-out
            // ffprobe has used the whole probe, and the banner gets no time of its own.
            step.timedOut = result.timedOut;
            if (!result.timedOut && result.exitCode == 0) {
                step.result = parseFfprobeAudioOutput(result.standardOutput);
            }
            return step;
        })
        .onCanceled([] { return FfprobeStep{}; })
        .onFailed([] { return FfprobeStep{}; })
        .then([resolver, path, deadline](const FfprobeStep& step) {
            // Any parsed answer is final, including one that says there is no audio; the banner is
            // not asked for a second opinion.
            if (step.result) {
                return QtFuture::makeReadyFuture(*step.result);
            }
            if (step.timedOut) {
                return QtFuture::makeReadyFuture(kNoAudioProbeResult);
            }
            return bannerStep(resolver, path, deadline);
        })
        .unwrap();
}

int64_t parseFfmpegDurationMs(const QString& text) {
    // "Duration: 00:01:02.50" gives 0 + 60 + 2.5 = 62.5 s, returned as 62500.
    static const QRegularExpression duration(QStringLiteral("Duration:\\s*(\\d+):(\\d+):(\\d+(?:\\.\\d+)?)"));
    const QRegularExpressionMatch match = duration.match(text);
    if (!match.hasMatch()) {
        return 0;
    }
    bool ok = false;
    const double hours = match.captured(1).toDouble(&ok);
    const double minutes = match.captured(2).toDouble(&ok);
    const double seconds = match.captured(3).toDouble(&ok);
    const double total = hours * 3600.0 + minutes * 60.0 + seconds;
    // The digit runs have no length limit, so a huge number can convert to infinity; that reads as
    // no duration.
    return std::isfinite(total) ? roundedMsFromSeconds(total) : 0;
}

std::optional<int64_t> ffprobeIntValue(const Json& value) {
    if (value.is_number_integer()) {
        // The JSON parser stores non-negative integers as unsigned, which may exceed int64_t.
        // Going through double lets them saturate; values up to 2^53 stay exact.
        return value.is_number_unsigned() ? saturatingInt64(static_cast<double>(value.get<uint64_t>()))
                                          : value.get<int64_t>();
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        return std::isfinite(number) ? std::optional(saturatingInt64(number)) : std::nullopt;
    }
    if (value.is_string()) {
        std::string_view text = value.get_ref<const std::string&>();
        // from_chars takes a minus sign but no plus, so "+48000" loses its sign here. "+-5" is
        // left whole and then refused.
        if (text.size() > 1 && text.front() == '+' && text[1] != '-') {
            text.remove_prefix(1);
        }
        int64_t number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        // The whole text must be consumed, so "48000 Hz" gives none. Text beyond the range of
        // int64_t gives none too, unlike a JSON number, which saturates.
        if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
            return std::nullopt;
        }
        return number;
    }
    return std::nullopt;
}

std::optional<AudioProbeResult> parseFfprobeAudioOutput(const QString& text) {
    const Json document = Json::parse(text.toStdString(), nullptr, false);
    if (!document.is_object()) {
        return std::nullopt;
    }
    const Json& streams = jsonMember(document, "streams");
    if (!streams.is_array() || streams.empty() || !streams.front().is_object()) {
        return kNoAudioProbeResult;
    }
    const Json& stream = streams.front();
    const Json& format = jsonMember(document, "format");
    std::optional<double> seconds;
    // The container's duration comes first; the stream's own is used only when that one is absent
    // or not positive.
    if (format.is_object()) {
        seconds = positiveSeconds(jsonMember(format, "duration"));
    }
    if (!seconds) {
        seconds = positiveSeconds(jsonMember(stream, "duration"));
    }
    AudioProbeResult result;
    result.hasAudio = true;
    result.durationMs = seconds ? roundedMsFromSeconds(*seconds) : 0;
    // A missing or unreadable value falls back to the struct's defaults: "44100" gives 44100,
    // "N/A" gives 48000.
    result.sampleRate = saturatingInt32(ffprobeIntValue(jsonMember(stream, "sample_rate")).value_or(48000));
    result.channelCount = saturatingInt32(ffprobeIntValue(jsonMember(stream, "channels")).value_or(2));
    return result;
}

// Takes only the presence of sound and the duration from the banner. Sample rate and channel count
// keep their defaults of 48000 and 2, whatever the text says about them.
AudioProbeResult parseFfmpegAudioBanner(const QString& text) {
    static const QRegularExpression audio(QStringLiteral("Audio:\\s"));
    if (!audio.match(text).hasMatch()) {
        return kNoAudioProbeResult;
    }
    AudioProbeResult result;
    result.hasAudio = true;
    result.durationMs = parseFfmpegDurationMs(text);
    return result;
}

}  // namespace orvelle
