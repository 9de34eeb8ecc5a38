/*
 * Finds the duration, picture size, rotation and recording start of a video from two sources: the
 * file's moov box and the text FFmpeg prints about the file. The container side locates the box,
 * walks it into one ProbedTrack per track and then picks among the tracks; the text side searches
 * FFmpeg's output with regular expressions. The two asynchronous entry points read the container
 * on a worker first, continue on the caller's context and turn to FFmpeg when the container's
 * answer is not enough. The container readers report damage by throwing, and the entry points turn
 * that into empty values.
 */
#include "workspace/model/video_file_probe.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "core/iso_date_time.h"
#include "spherical/model/mp4_boxes.h"
#include "util/model/bounded_child_process.h"
#include "util/model/ffmpeg_input_path.h"
#include "util/model/ffmpeg_resolver.h"
#include "workspace/model/mp4_playable_duration.h"

namespace orvelle {

namespace {

// FFmpeg's description is read up to this many characters of its error stream.
constexpr qsizetype kProbeTextMaxChars = qsizetype{1} << 20;

// One track's values as a walk of its boxes gathers them.
struct ProbedTrack {
    double durationMs = 0.0;
    int64_t width = 0;
    int64_t height = 0;
    int rotation = 0;
    // Tells a rotation of 0 that was read from a header apart from a track that has no header.
    bool hasHeader = false;
    std::string handler;  // empty: the track has no "hdlr"
};

// The boxes of `range`, each with its payload: the box walk every camera reader shares, over
// memory (a size of 0 runs to the end of the range).
void forEachProbeBox(std::string_view range,
                     const std::function<void(std::string_view type, std::string_view box, size_t headerLength)>& visit) {
    walkTopLevelBoxes(memoryRangeReader(range), range.size(), TopLevelWalk::goProMax,
                      [&](std::string_view type, BoxSpan span) {
                          const std::string_view box = range.substr(span.start, span.size);
                          // A 32-bit size field of 1 means that the real size follows the type as
                          // 64 bits, which makes the header 16 bytes long instead of 8.
                          const size_t headerLength = readUint32BE(box, 0) == 1 ? 16 : 8;
                          visit(type, box, headerLength);
                          return true;
                      });
}

// Matrix entries are signed: -1.0 is stored as 0xFFFF0000, which an unsigned read would turn into
// a large positive number and so into a wrong angle.
int32_t readInt32BE(std::string_view bytes, size_t position) {
    return static_cast<int32_t>(readUint32BE(bytes, position));
}

// Rotation and picture size of a "tkhd" payload. The size lies further in than the matrix, so a
// short header has no size; one too short for the matrix fails the container read.
void readTrackHeader(std::string_view payload, ProbedTrack& track) {
    if (payload.empty()) {
        throw MoovReadError("track header without a version");
    }
    // Version 1 headers store their times and duration in 64 bits, which moves the later fields 12
    // bytes on. The matrix starts at offset + 20, which is byte 40 in version 0 and byte 52 in
    // version 1.
    const size_t offset = static_cast<unsigned char>(payload[0]) == 1 ? 32 : 20;
    // Only the first two matrix entries are needed, and they end at offset + 28.
    if (payload.size() < offset + 28) {
        throw MoovReadError("track header ends before its matrix");
    }
    // The angle depends only on the ratio of the two entries, so their fixed-point scale can stay.
    // For a = 0 and b = 65536 the result is 90; for b = -65536 it is -90, which the modulo step
    // below turns into 270.
    const double a = readInt32BE(payload, offset + 20);
    const double b = readInt32BE(payload, offset + 24);
    const long degrees = std::lround(std::atan2(b, a) * 180.0 / std::numbers::pi);
    track.rotation = static_cast<int>(((degrees % 360) + 360) % 360);
    track.hasHeader = true;
    // The rotation is already stored at this point, so a header cut off before the size still
    // counts for it.
    if (payload.size() < offset + 64) {
        track.width = 0;
        track.height = 0;
        return;
    }
    // Width and height are 16.16 fixed-point numbers: 0x07800000 / 65536 is 1920.
    track.width = std::lround(readUint32BE(payload, offset + 56) / 65536.0);
    track.height = std::lround(readUint32BE(payload, offset + 60) / 65536.0);
}

// headerOnly serves the rotation lookup: it still enters "mdia", where the handler type is, but
// reads no media duration and does not descend into "minf" or "stbl".
enum class TrackWalk { everything, headerOnly };

// `depth` counts the boxes around `range` (trak is 1); nesting deeper than real files do is
// damage, as a box that overruns its parent is.
void walkTrackBoxes(std::string_view range, ProbedTrack& track, TrackWalk walk, int depth) {
    // The recursion follows nesting that the file dictates, so this limit is what bounds the
    // stack.
    if (depth >= kMaxBoxNestingDepth) {
        throw MoovReadError("boxes nested too deeply");
    }
    forEachProbeBox(range, [&](std::string_view type, std::string_view box, size_t headerLength) {
        const std::string_view payload = box.substr(headerLength);
        if (type == "tkhd") {
            readTrackHeader(payload, track);
        } else if (type == "hdlr") {
            // The handler type follows 4 bytes of version and flags and another 4-byte field. A
            // shorter box leaves the handler as it was.
            if (payload.size() >= 12) {
                track.handler = std::string(payload.substr(8, 4));
            }
        } else if (type == "mdhd" && walk == TrackWalk::everything) {
            // The shared reader expects the type 4 bytes in and the version right after it.
            track.durationMs = mdhdDurationAt(box.substr(headerLength - 8), 4, MdhdRoom::fieldsOnly);
        } else if (type == "mdia" || (walk == TrackWalk::everything && (type == "minf" || type == "stbl"))) {
            walkTrackBoxes(payload, track, walk, depth + 1);
        }
    });
}

std::vector<ProbedTrack> moovTracks(std::string_view moovPayload, TrackWalk walk) {
    std::vector<ProbedTrack> tracks;
    forEachProbeBox(moovPayload, [&](std::string_view type, std::string_view box, size_t headerLength) {
        if (type == "trak") {
            ProbedTrack track;
            // The contents of a "trak" start at depth 2 because the "trak" box itself counts as 1.
            // A throw in here abandons the tracks gathered so far.
            walkTrackBoxes(box.substr(headerLength), track, walk, 2);
            tracks.push_back(track);
        }
    });
    return tracks;
}

// A value out of range becomes 0, meaning unknown, and is not clamped to the limit: a clamped
// length would look like a real one.
double probeDurationOrZero(double durationMs) {
    return std::isfinite(durationMs) && durationMs >= 0.0 && durationMs <= kProbeMaxDurationMs ? durationMs : 0.0;
}

int64_t probeSideOrZero(int64_t side) {
    return side >= 0 && side <= kProbeMaxSide ? side : 0;
}

std::optional<int64_t> probeEpochOrNone(std::optional<int64_t> epochMs) {
    if (epochMs && *epochMs >= 0 && *epochMs <= kProbeMaxEpochMs) {
        return epochMs;
    }
    return std::nullopt;
}

// Multiline mode lets ^ and $ match at each line of FFmpeg's output, so that a key is found on its
// own line within the whole text.
QRegularExpression::PatternOptions probeLineOptions() {
    return QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption;
}

// The first number of "rotation of N degrees" after `pattern`'s match, negated and rounded.
std::optional<int> displayMatrixRotation(const QString& text, const QString& pattern) {
    const QRegularExpressionMatch match =
        QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption).match(text);
    // None means that the pattern did not match, which lets the caller try another one. A match
    // whose number is unusable, such as "1.2.3", gives 0 instead and ends the search.
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const double value = match.captured(1).toDouble(&ok);
    // The bound keeps the rounded value well inside the range of int.
    if (!ok || !std::isfinite(value) || std::fabs(value) > 1e6) {
        return 0;
    }
    // FFmpeg states the display matrix angle counterclockwise while the rotation here is
    // clockwise, so "rotation of -90.00 degrees" gives 90.
    return static_cast<int>(std::lround(-value));
}

struct PlayableContainerMetadata {
    Mp4MoovMetadata container;
    std::optional<double> playableMs;  // set when the file holds less than its header promises
};

PlayableContainerMetadata readPlayableContainerMetadata(const QString& path) {
    try {
        const std::optional<std::string> moov = readMoovBox(path);
        if (!moov) {
            return {};
        }
        PlayableContainerMetadata read{parseMoovMetadata(*moov), std::nullopt};
        // The file size goes in as an unsigned number, so a negative one is raised to 0 first
        // rather than wrapping to a huge length.
        read.playableMs = playableVideoDurationMs(*moov, static_cast<uint64_t>(std::max<qint64>(QFileInfo(path).size(), 0)));
        return read;
    } catch (...) {
        // A file that cannot be read or parsed simply has no container values.
        return {};
    }
}

}  // namespace

// Finds the box by its header alone and loads the payload afterwards, so the size check comes
// before the large read. The payload is returned without the box header, as the moov parsers here
// expect.
std::optional<std::string> readMoovBox(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile()) {
        return std::nullopt;
    }
    const auto length = static_cast<uint64_t>(info.size());
    const ByteRangeReader read = fileRangeReader(path);
    std::optional<BoxSpan> moov;
    uint64_t headerLength = 8;
    walkTopLevelBoxes(read, length, TopLevelWalk::goProMax, [&](std::string_view type, BoxSpan span) {
        if (type != "moov") {
            return true;
        }
        moov = span;
        headerLength = readUint32BE(read(span.start, 4), 0) == 1 ? 16 : 8;
        // Returning false stops the walk, so a second "moov" further on is not looked at.
        return false;
    });
    // The walk only meets boxes that fit in the file; the cap bounds what one read may allocate.
    if (!moov || moov->size - headerLength > kMaxMoovBytes) {
        return std::nullopt;
    }
    return read(moov->start + headerLength, moov->size - headerLength);
}

// Gathers the fallbacks and the video track in one pass and chooses afterwards, because the order
// of tracks in a file is not fixed. The range checks come after the choice: a video duration out
// of range becomes 0 and does not fall back to the longest track.
Mp4MoovMetadata parseMoovMetadata(std::string_view moovPayload) {
    double longestMs = 0.0;
    std::optional<ProbedTrack> fallback;
    ProbedTrack video;
    for (const ProbedTrack& track : moovTracks(moovPayload, TrackWalk::everything)) {
        longestMs = std::max(longestMs, track.durationMs);
        // Later tracks replace earlier ones, so the last one with both sides set remains.
        if (track.width > 0 && track.height > 0) {
            fallback = track;
        }
        if (track.handler == "vide") {
            video = track;
        }
    }
    const ProbedTrack sized = fallback.value_or(ProbedTrack{});
    Mp4MoovMetadata result;
    result.durationMs = probeDurationOrZero(video.durationMs > 0.0 ? video.durationMs : longestMs);
    const bool videoSized = video.width >= 1 && video.height >= 1;
    // Both sides hang on the same test, so width and height come from one track and are never
    // mixed.
    result.width = probeSideOrZero(videoSized ? video.width : sized.width);
    result.height = probeSideOrZero(videoSized ? video.height : sized.height);
    // A video rotation of 0 cannot be told from a missing one here, so the sized track's value is
    // used; when both are the same track, nothing changes.
    result.rotation = video.rotation != 0 ? video.rotation : sized.rotation;
    return result;
}

int readTrackHeaderFromMoov(std::string_view moovPayload) {
    std::optional<int> firstWithHeader;
    // All tracks are walked before the loop starts, so damage in a later track throws even when
    // the first one is the video track.
    for (const ProbedTrack& track : moovTracks(moovPayload, TrackWalk::headerOnly)) {
        if (!track.hasHeader) {
            continue;
        }
        if (track.handler == "vide") {
            return track.rotation;
        }
        if (!firstWithHeader) {
            firstWithHeader = track.rotation;
        }
    }
    return firstWithHeader.value_or(0);
}

// Tries the plain "rotate" tag first, then the display matrix. The result is neither normalised
// nor snapped; the callers in this file pass it through snapToQuarterTurn.
int parseRotationFromProbeText(const QString& text) {
    const QRegularExpressionMatch rotate =
        QRegularExpression(QStringLiteral(R"(^\s*rotate\s*:?\s*(-?\d+)\s*$)"), probeLineOptions()).match(text);
    if (rotate.hasMatch()) {
        bool ok = false;
        const int value = rotate.captured(1).toInt(&ok);
        return ok ? value : 0;
    }
    // The lazy gap of at most 500 characters ties the angle to the nearby "displaymatrix" label
    // and spans line breaks.
    if (const auto matrix = displayMatrixRotation(
            text, QStringLiteral(R"(displaymatrix[\s\S]{0,500}?rotation of\s*(-?[\d.]+)\s*degrees)"))) {
        return *matrix;
    }
    if (text.toLower().contains(QStringLiteral("displaymatrix"))) {
        // The label is there but no angle was found close behind it, so the first angle anywhere
        // in the text is accepted.
        return displayMatrixRotation(text, QStringLiteral(R"(rotation of\s*(-?[\d.]+)\s*degrees)")).value_or(0);
    }
    return 0;
}

int snapToQuarterTurn(double degrees) {
    if (!std::isfinite(degrees)) {
        return 0;
    }
    // std::fmod keeps the sign of its argument, so -90 stays -90 here and becomes 270 below. The
    // second fmod is for angles just under a full turn: 350 rounds to 360 and ends as 0.
    double normalised = std::fmod(degrees, 360.0);
    if (normalised < 0.0) {
        normalised += 360.0;
    }
    // std::round takes halves away from zero, so 45 goes to 90 and 135 to 180.
    const double snapped = std::fmod(std::round(normalised / 90.0) * 90.0, 360.0);
    return static_cast<int>(snapped);
}

std::optional<int64_t> parseProbeTimestamp(const QString& value) {
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    const std::string utf8 = trimmed.toStdString();
    // A value that parses as ISO but lies outside the accepted range ends here with none; the
    // other formats are not tried.
    if (const auto iso = isoDateTimeToEpochMs(utf8)) {
        return probeEpochOrNone(iso);
    }
    static const QRegularExpression integerPattern(QStringLiteral(R"(^-?\d+$)"));
    if (integerPattern.match(trimmed).hasMatch()) {
        bool ok = false;
        const qlonglong number = trimmed.toLongLong(&ok);
        if (!ok) {
            return std::nullopt;
        }
        // The size of the number decides its unit: 1700000000000 is taken as milliseconds, while
        // 1700000000 is taken as seconds and multiplied by 1000. At most 12 digits reach the
        // multiplication, so it cannot overflow. Numbers of up to 9 digits and negative ones give
        // none.
        if (number > 999999999999LL) {
            return probeEpochOrNone(number);
        }
        if (number > 999999999LL) {
            return probeEpochOrNone(number * 1000);
        }
        return std::nullopt;
    }
    static const QRegularExpression colonDate(QStringLiteral(R"(^(\d{4}):(\d{2}):(\d{2})([ T].+)$)"));
    const QRegularExpressionMatch match = colonDate.match(trimmed);
    if (match.hasMatch()) {
        // Only the colons of the date are replaced: "2023:05:14 10:20:30" becomes "2023-05-14
        // 10:20:30". The pattern requires a time part, so a bare date with colons is not accepted.
        const QString iso = match.captured(1) + u'-' + match.captured(2) + u'-' + match.captured(3) + match.captured(4);
        return probeEpochOrNone(isoDateTimeToEpochMs(iso.toStdString()));
    }
    return std::nullopt;
}

std::optional<int64_t> parseCreationTimeFromProbeText(const QString& text) {
    const auto valueOf = [&text](const char* key) -> std::optional<int64_t> {
        // The key is escaped because its dots would otherwise match any character, and anchored to
        // the line start so that "date" does not match inside "creationdate".
        const QString pattern = QStringLiteral(R"(^\s*)") + QRegularExpression::escape(QString::fromLatin1(key)) +
                                QStringLiteral(R"(\s*:\s*(.+?)\s*$)");
        const QRegularExpressionMatch match = QRegularExpression(pattern, probeLineOptions()).match(text);
        return match.hasMatch() ? parseProbeTimestamp(match.captured(1)) : std::nullopt;
    };
    // The order is the priority. A key whose first line holds no usable timestamp is passed over
    // for the next one, and the general "creation_time" counts only when all of these fail.
    for (const char* key : {"com.apple.quicktime.creationdate", "com.android.creationtime", "com.android.date",
                            "creationdate", "date"}) {
        if (const auto epochMs = valueOf(key)) {
            return epochMs;
        }
    }
    return valueOf("creation_time");
}

void applyProbeText(VideoProbeResult& result, const QString& text) {
    // Assigned without a condition, so a text without a date clears a start time set earlier.
    result.recordingStartEpochMs = parseCreationTimeFromProbeText(text);
    // A rotation already found in the container wins over the text.
    if (result.rotation == 0) {
        result.rotation = snapToQuarterTurn(parseRotationFromProbeText(text));
    }
    static const QRegularExpression durationPattern(QStringLiteral(R"(Duration:\s*(\d+):(\d+):(\d+(?:\.\d+)?))"));
    const QRegularExpressionMatch duration = durationPattern.match(text);
    if (duration.hasMatch()) {
        // "Duration: 00:01:30.50" gives 90500 ms. "Duration: N/A" does not match the pattern, so
        // the container's duration stays.
        const double ms = duration.captured(1).toDouble() * 3600000.0 + duration.captured(2).toDouble() * 60000.0 +
                          duration.captured(3).toDouble() * 1000.0;
        result.durationMs = probeDurationOrZero(ms);
    }
    // The dot does not cross line breaks, so the size must stand on the same line as "Video:".
    // Asking for two digits before the "x" skips hexadecimal codec tags such as 0x31637661.
    static const QRegularExpression sizePattern(QStringLiteral(R"(Video:.*?(\d{2,5})x(\d{2,5}))"));
    const QRegularExpressionMatch size = sizePattern.match(text);
    if (size.hasMatch()) {
        result.width = probeSideOrZero(size.captured(1).toLongLong());
        result.height = probeSideOrZero(size.captured(2).toLongLong());
    }
}

QStringList ffmpegDescribeArguments(const QString& path) {
    return {QStringLiteral("-hide_banner"), QStringLiteral("-i"), ffmpegInputPath(path)};
}

namespace {

// FFmpeg's description of `path` (its standard error), or none when FFmpeg is not found, fails
// to run or outlives the runner's time limit.
QFuture<std::optional<QString>> describeWithFfmpeg(QObject* context, const VideoProbeRunner& runner,
                                                   const QString& path) {
    QString executable;
    try {
        executable = runner.programFolder.isEmpty() ? lowPriorityFfmpegExecutable()
                                                    : lowPriorityFfmpegExecutable(runner.programFolder);
    } catch (const FfmpegNotFoundError&) {
        // A missing FFmpeg is an ordinary outcome: the callers go on with what the container gave.
        return QtFuture::makeReadyFuture(std::optional<QString>());
    }
    const QStringList arguments = ffmpegDescribeArguments(path);
    QFuture<BoundedChildResult> described =
        runner.registry ? runBoundedChildProcess(*runner.registry, SubprocessTag::media, executable, arguments,
                                                 runner.timeLimit, kProbeTextMaxChars)
                        : runBoundedChildProcess(executable, arguments, runner.timeLimit, kProbeTextMaxChars);
    return described
        .then(context,
              [](const BoundedChildResult& run) {
                  // The exit code is not looked at: FFmpeg run with an input and no output prints
                  // its description and then ends with an error code. Text from a run that timed
                  // out is dropped because it may be cut short.
                  return run.timedOut ? std::optional<QString>() : std::optional<QString>(run.standardError);
              })
        .onCanceled([] { return std::optional<QString>(); })
        .onFailed(context, [] { return std::optional<QString>(); });
}

}  // namespace

QFuture<VideoProbeResult> probeVideoFile(QObject* context, const VideoProbeRunner& runner, const QString& path,
                                         bool playing) {
    // FFmpeg would wait on a FIFO for its whole time limit; only a regular file is described.
    if (!QFileInfo(path).isFile()) {
        return QtFuture::makeReadyFuture(VideoProbeResult{});
    }
    // The continuation returns a future itself, either a ready one or the FFmpeg run, and unwrap
    // flattens the two levels. The handlers after it therefore cover both stages.
    return QtConcurrent::run([path] { return readPlayableContainerMetadata(path); })
        .then(context,
              [context, runner, path, playing](const PlayableContainerMetadata& read) {
                  const Mp4MoovMetadata& container = read.container;
                  // What the file holds, not what its header promises: both the header and
                  // FFmpeg's description state the length of the whole recording.
                  const auto playable = [limit = read.playableMs](VideoProbeResult probed) {
                      if (limit && probed.durationMs > *limit) {
                          probed.durationMs = *limit;
                      }
                      return probed;
                  };
                  VideoProbeResult result;
                  result.durationMs = container.durationMs;
                  result.width = container.width;
                  result.height = container.height;
                  result.rotation = snapToQuarterTurn(container.rotation);
                  // This shortcut leaves the recording start empty, since only FFmpeg's text
                  // supplies it.
                  if (playing && result.durationMs > 0.0 && result.width > 0 && result.height > 0) {
                      return QtFuture::makeReadyFuture(playable(result));
                  }
                  return describeWithFfmpeg(context, runner, path)
                      .then(context, [result, playable](const std::optional<QString>& text) {
                          // Starts from the container's values, so they survive when FFmpeg gives
                          // no text or its text lacks a field.
                          VideoProbeResult described = result;
                          if (text) {
                              applyProbeText(described, *text);
                          }
                          return playable(described);
                      });
              })
        .unwrap()
        .onCanceled([] { return VideoProbeResult{}; })
        .onFailed(context, [] { return VideoProbeResult{}; });
}

QFuture<int> detectContainerRotation(QObject* context, const VideoProbeRunner& runner, const QString& path) {
    return QtConcurrent::run([path]() -> std::optional<int> {
               try {
                   if (const std::optional<std::string> moov = readMoovBox(path)) {
                       // A readable moov settles the answer even when it gives 0, so FFmpeg is not
                       // started just to confirm that there is no rotation.
                       return snapToQuarterTurn(readTrackHeaderFromMoov(*moov));
                   }
               } catch (...) {
                   // A moov that cannot be read is left to FFmpeg, as a file without one.
               }
               return std::nullopt;
           })
        .then(context,
              [context, runner, path](std::optional<int> fromContainer) {
                  // None stands for "the container could not tell", which is different from a
                  // rotation of 0.
                  if (fromContainer) {
                      return QtFuture::makeReadyFuture(*fromContainer);
                  }
                  return describeWithFfmpeg(context, runner, path)
                      .then(context, [](const std::optional<QString>& text) {
                          return text ? snapToQuarterTurn(parseRotationFromProbeText(*text)) : 0;
                      });
              })
        .unwrap()
        .onCanceled([] { return 0; })
        .onFailed(context, [] { return 0; });
}

}  // namespace orvelle
