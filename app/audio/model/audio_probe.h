#pragma once

#include <QFuture>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/json.h"

namespace orvelle {

class FfmpegResolver;

// What a probe found out about a file's sound.
struct AudioProbeResult {
    bool hasAudio = false;
    // Whole milliseconds; 0 when no duration was found.
    int64_t durationMs = 0;
    int32_t sampleRate = 48000;
    int32_t channelCount = 2;

    bool operator==(const AudioProbeResult&) const = default;
};

// The answer for a file without sound (and for every failure).
inline constexpr AudioProbeResult kNoAudioProbeResult{};

// How long a whole probe may take: a child still running then is killed and its step counts as
// failed, and no later step starts.
inline constexpr std::chrono::milliseconds kProbeTimeLimit{15000};

// Asks ffprobe (ffmpeg's banner when ffprobe is missing or fails) whether a file carries sound,
// and its duration, sample rate and channel count. Never fails: every failure is the no-audio
// value. Only regular files are probed (a FIFO would block the reader for ever), and the probe
// ends within kProbeTimeLimit: the banner step gets only what ffprobe left of it. Call on the UI thread; the answer
// comes on it.
class AudioProbe {
public:
    explicit AudioProbe(std::shared_ptr<FfmpegResolver> resolver,
                        std::chrono::milliseconds timeLimit = kProbeTimeLimit);

    QFuture<AudioProbeResult> probe(const QString& path) const;

private:
    std::shared_ptr<FfmpegResolver> resolver_;
    std::chrono::milliseconds timeLimit_;
};

// The first "Duration: H:M:S[.f]" of ffmpeg's banner in whole milliseconds (half away from zero);
// 0 without one ("N/A" included).
int64_t parseFfmpegDurationMs(const QString& text);

// An integer as it is; a text that is a decimal integer; any other number cut toward zero
// (saturating); anything else none.
std::optional<int64_t> ffprobeIntValue(const Json& value);

// The ffprobe step on ffprobe's JSON output: none when it is not a JSON object (the banner is
// tried then), the no-audio value without a first stream object, else the stream's facts.
std::optional<AudioProbeResult> parseFfprobeAudioOutput(const QString& text);

// The banner step on ffmpeg's standard error, a line feed and its standard output.
AudioProbeResult parseFfmpegAudioBanner(const QString& text);

// A regular file (after symbolic links) is at the path.
bool isRegularFilePath(const QString& path);

}  // namespace orvelle
