#pragma once

#include <QFuture>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvelle {

class SubprocessRegistry;

// What the workspace learns about a video before it imports or plays it. Numbers are 0 when
// unknown; a value that is not finite or lies outside kProbe* ranges counts as unknown.
struct VideoProbeResult {
    double durationMs = 0.0;
    int64_t width = 0;
    int64_t height = 0;
    int rotation = 0;  // 0, 90, 180 or 270
    std::optional<int64_t> recordingStartEpochMs;

    bool operator==(const VideoProbeResult&) const = default;
};

// The values the "moov" box gives.
struct Mp4MoovMetadata {
    double durationMs = 0.0;
    int64_t width = 0;
    int64_t height = 0;
    int rotation = 0;

    bool operator==(const Mp4MoovMetadata&) const = default;
};

// A "moov" payload whose track header rotation lies past the end of its data: the whole
// container read counts as failed.
class MoovReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A "moov" box larger than this is not read (the file claims it, nothing else bounds it).
inline constexpr uint64_t kMaxMoovBytes = uint64_t{64} << 20;
// The ranges a probed value must lie in to count (a month of footage; picture sides; 1970 to 2200).
inline constexpr double kProbeMaxDurationMs = 31.0 * 24 * 3600 * 1000;
inline constexpr int64_t kProbeMaxSide = 65535;
inline constexpr int64_t kProbeMaxEpochMs = 7258118400000;

// The payload of the first top-level "moov" box of the file, or none (no such box, one over
// kMaxMoovBytes or running past the end of the file). Reads box headers and then that box only.
// Throws FileSystemError when the file cannot be opened or read. Blocking: call on a worker.
std::optional<std::string> readMoovBox(const QString& path);

// Duration, size and rotation from the tracks of a "moov" payload: the last video track's,
// with the longest track duration and the last sized track as fallbacks. Throws MoovReadError.
Mp4MoovMetadata parseMoovMetadata(std::string_view moovPayload);
// The rotation of the first video track's header, else of the first track with a header, else 0.
// Throws MoovReadError.
int readTrackHeaderFromMoov(std::string_view moovPayload);

// From FFmpeg's description of a file (its standard error text).
int parseRotationFromProbeText(const QString& text);
int snapToQuarterTurn(double degrees);
std::optional<int64_t> parseCreationTimeFromProbeText(const QString& text);
// One metadata value: ISO 8601 (local time without a zone), epoch milliseconds (13 digits or
// more), epoch seconds (10 to 12 digits), or a date written with colons.
std::optional<int64_t> parseProbeTimestamp(const QString& value);
// Fills `result` from FFmpeg's text: recording start, rotation when still 0, duration and size
// when the text names them.
void applyProbeText(VideoProbeResult& result, const QString& text);

// How the probe runs FFmpeg.
struct VideoProbeRunner {
    SubprocessRegistry* registry = nullptr;  // none: the child is not recorded (tests)
    QString programFolder;                   // where lowPriorityFfmpegExecutable looks first
    std::chrono::milliseconds timeLimit{20000};
};

// The arguments of FFmpeg's description run of `path` (a path FFmpeg could read as a protocol
// gets "file:").
QStringList ffmpegDescribeArguments(const QString& path);

// Probes a new video: the container on a worker, then, unless `playing` and the container gave
// a duration and a size, FFmpeg's description (standard error up to 1 MiB, within the time
// limit). Never fails; settles on the thread of `context`.
QFuture<VideoProbeResult> probeVideoFile(QObject* context, const VideoProbeRunner& runner, const QString& path,
                                         bool playing);

// How long FFmpeg may take to describe a video loaded in the player for its rotation.
inline constexpr std::chrono::milliseconds kRotationProbeTimeLimit{10000};

// The container rotation of a video loaded in the player, snapped to a quarter turn: the track
// header of its moov box read on a worker, else (no moov, or one that cannot be read) FFmpeg's
// description within the runner's time limit. Every failure reads as 0, no rotation. Settles on
// the thread of `context`.
QFuture<int> detectContainerRotation(QObject* context, const VideoProbeRunner& runner, const QString& path);

}  // namespace orvelle
