/*
 * Decides from the command line whether the process starts as the studio or as one of three
 * diagnostic harnesses, and reads that harness's settings. Each reader first looks for its source
 * option and gives none without a usable path; that empty result is how the launch choice moves on
 * to the next reader. Past that point a reader starts from the defaults in its options struct and
 * replaces only what it can read, so a bad value does not stop the launch.
 */
#include "main/model/diagnostic_harness_options.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <QDir>

#include "core/path_join.h"
#include "main/model/command_line_options.h"

namespace orvelle {

namespace {

// Serves both as a word to look for and as the suffix cut from the primary path, so the two uses
// must keep the same spelling.
const QString kGpuSurfaceFlag = QStringLiteral("--native-preview-smoke-gpu-surface");

// A path option's value: trimmed, empty gives none.
std::optional<QString> pathValue(const std::optional<QString>& value) {
    if (!value) {
        return std::nullopt;
    }
    QString path = value->trimmed();
    return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

// Clamps only the upper end, which is enough for the positive values passed in here: 3000000000
// becomes 2147483647 instead of wrapping to a negative number.
int saturatedInt(int64_t value) {
    return static_cast<int>(std::min<int64_t>(value, std::numeric_limits<int>::max()));
}

// The fallback covers both an absent option and one whose value is not a positive integer, so zero
// cannot be set this way.
int positiveIntWord(const CommandLineOptions& options, const QString& option, int fallback) {
    const auto value = options.firstPositiveIntegerWord(option);
    return value ? saturatedInt(*value) : fallback;
}

// Milliseconds are built from the value without the clamp to int that sizes and counts get. Zero
// counts as unreadable here as well, and leaves the fallback.
std::chrono::milliseconds durationWord(const CommandLineOptions& options, const QString& option,
                                       std::chrono::milliseconds fallback) {
    const auto value = options.firstPositiveIntegerWord(option);
    return value ? std::chrono::milliseconds(*value) : fallback;
}

double nonNegativeNumberWord(const CommandLineOptions& options, const QString& option, double fallback) {
    return options.firstNonNegativeNumberWord(option).value_or(fallback);
}

// When both words are present, equirect wins because it is tested first.
NativePreviewSmokeMode smokeMode(const CommandLineOptions& options, const QString& equirectFlag,
                                 const QString& insta360Flag) {
    if (options.hasWord(equirectFlag)) {
        return NativePreviewSmokeMode::equirect;
    }
    if (options.hasWord(insta360Flag)) {
        return NativePreviewSmokeMode::insta360;
    }
    return NativePreviewSmokeMode::flat;
}

// The primary preview path may carry the GPU-surface flag in the same argument; the flag still
// counts as a word, but it is not part of the path.
std::optional<QString> nativePreviewPrimaryPath(const CommandLineOptions& options) {
    auto path = pathValue(options.firstArgumentValue(QStringLiteral("--native-preview-smoke=")));
    const QString suffix = QLatin1Char(' ') + kGpuSurfaceFlag;
    // The suffix includes the space before the flag, so a value of "/tmp/a.mp4
    // --native-preview-smoke-gpu-surface" yields "/tmp/a.mp4". The remainder goes through
    // `pathValue` again to drop further spaces, and to give none if nothing is left.
    if (path && path->endsWith(suffix)) {
        path = pathValue(path->left(path->size() - suffix.size()));
    }
    return path;
}

}  // namespace

// The source path alone decides whether this harness is chosen; the other export options have no
// effect without it.
std::optional<NativeExportSmokeOptions> readNativeExportSmokeOptions(const CommandLineOptions& options) {
    const auto sourcePath = pathValue(options.firstArgumentValue(QStringLiteral("--native-export-smoke=")));
    if (!sourcePath) {
        return std::nullopt;
    }
    NativeExportSmokeOptions result;
    result.sourcePath = *sourcePath;
    // An output option with an empty value is passed over, so the file in the temporary folder is
    // used then too.
    result.outputPath = options.firstNonEmptyArgumentValue(QStringLiteral("--native-export-smoke-output="))
                            .value_or(joinPath(QDir::tempPath(), QStringLiteral("orvelle-native-export-smoke.mp4")));
    // Here and below, the field's current value is passed as the fallback, which keeps each
    // default in one place, the struct.
    result.sourceInMs =
        nonNegativeNumberWord(options, QStringLiteral("--native-export-smoke-source-in-ms="), result.sourceInMs);
    result.duration = durationWord(options, QStringLiteral("--native-export-smoke-duration-ms="), result.duration);
    result.width = positiveIntWord(options, QStringLiteral("--native-export-smoke-width="), result.width);
    result.height = positiveIntWord(options, QStringLiteral("--native-export-smoke-height="), result.height);
    result.fps = positiveIntWord(options, QStringLiteral("--native-export-smoke-fps="), result.fps);
    // Yaw and pitch are angles either side of the forward view, so a sign is accepted here; the
    // other numbers of the harnesses are times and sizes that must not be negative.
    result.yawDeg = options.firstNumberWord(QStringLiteral("--native-export-smoke-yaw=")).value_or(result.yawDeg);
    result.pitchDeg = options.firstNumberWord(QStringLiteral("--native-export-smoke-pitch=")).value_or(result.pitchDeg);
    result.fovDeg = nonNegativeNumberWord(options, QStringLiteral("--native-export-smoke-fov="), result.fovDeg);
    // The GoPro word takes precedence if both are given; with neither, the kind stays at the
    // struct's `originalInsv`.
    if (options.hasWord(QStringLiteral("--native-export-smoke-gopro-max"))) {
        result.sourceKind = NativeSphericalPreviewSourceKind::goproMaxRaw;
    } else if (options.hasWord(QStringLiteral("--native-export-smoke-equirect"))) {
        result.sourceKind = NativeSphericalPreviewSourceKind::stitchedEquirectangular;
    }
    return result;
}

std::optional<CompositionSmokeOptions> readCompositionSmokeOptions(const CommandLineOptions& options) {
    const auto sources = options.firstArgumentValue(QStringLiteral("--composition-smoke="));
    if (!sources) {
        return std::nullopt;
    }
    CompositionSmokeOptions result;
    // Blank pieces are dropped, so "a.mp4, ,b.mp4" gives two paths. As the comma separates, a path
    // that contains one cannot be passed whole.
    for (const QString& piece : sources->split(QLatin1Char(','))) {
        const QString path = piece.trimmed();
        if (!path.isEmpty()) {
            result.sourcePaths.append(path);
        }
    }
    // A list of nothing but commas and spaces counts as no source, and the launch choice goes on
    // to the preview harness.
    if (result.sourcePaths.isEmpty()) {
        return std::nullopt;
    }
    // Unreadable text falls back to the default, which then passes the range check. A value
    // outside 0.1 to 3600 is discarded, not clamped: 5000 gives 8 seconds, not 3600.
    if (const auto text = options.firstArgumentValue(QStringLiteral("--composition-smoke-seconds="))) {
        const double seconds = readCommandLineNumber(*text).value_or(result.seconds);
        // A zero, negative, endless or absurd clip length would build a degenerate timeline.
        if (std::isfinite(seconds) && seconds >= kCompositionSmokeMinSeconds &&
            seconds <= kCompositionSmokeMaxSeconds) {
            result.seconds = seconds;
        }
    }
    // Only the lower end is checked here. The upper bound depends on the number of files as well,
    // so the timeline builder applies it to the product.
    if (const auto text = options.firstArgumentValue(QStringLiteral("--composition-smoke-repeats="))) {
        // No repeat at all would build an empty timeline that shows only black.
        const int32_t repeats = readCommandLineInt32(*text).value_or(result.repeats);
        if (repeats >= 1) {
            result.repeats = repeats;
        }
    }
    result.blend = options.hasArgument(QStringLiteral("--composition-smoke-blend"));
    // The kind is read even without the blend option, but the timeline builder uses it only when
    // blending.
    if (const auto text = options.firstArgumentValue(QStringLiteral("--composition-smoke-transition="))) {
        result.transition = compositionTransitionKindFromName(text->toStdString());
    }
    result.stack = options.hasArgument(QStringLiteral("--composition-smoke-stack"));
    result.dumpPath = pathValue(options.firstArgumentValue(QStringLiteral("--composition-smoke-dump=")));
    // No range is applied: a readable number is kept as it is, zero and negatives included, and
    // unreadable text leaves 0.
    if (const auto text = options.firstArgumentValue(QStringLiteral("--composition-smoke-seek-stress="))) {
        result.seekStress = readCommandLineInt32(*text).value_or(result.seekStress);
    }
    return result;
}

// Needs only the primary path. The second source stays empty when its option is absent or blank,
// though its mode and times are read regardless.
std::optional<NativePreviewSmokeOptions> readNativePreviewSmokeOptions(const CommandLineOptions& options) {
    const auto primaryPath = nativePreviewPrimaryPath(options);
    if (!primaryPath) {
        return std::nullopt;
    }
    NativePreviewSmokeOptions result;
    result.primaryPath = *primaryPath;
    result.primaryMode = parsePrimarySmokeMode(options);
    result.secondPath = pathValue(options.firstArgumentValue(QStringLiteral("--native-preview-smoke-second=")));
    result.secondMode = parseSecondSmokeMode(options);
    result.gpuSurface = options.hasWord(kGpuSurfaceFlag);
    result.playDuration = durationWord(options, QStringLiteral("--native-preview-smoke-play-ms="), result.playDuration);
    result.pauseAfter =
        durationWord(options, QStringLiteral("--native-preview-smoke-pause-after-ms="), result.pauseAfter);
    result.pauseHold = durationWord(options, QStringLiteral("--native-preview-smoke-pause-hold-ms="), result.pauseHold);
    result.animateViewport = options.hasWord(QStringLiteral("--native-preview-smoke-animate-viewport"));
    result.switchCount =
        positiveIntWord(options, QStringLiteral("--native-preview-smoke-switch-count="), result.switchCount);
    result.switchInterval =
        durationWord(options, QStringLiteral("--native-preview-smoke-switch-interval-ms="), result.switchInterval);
    result.primaryMs =
        nonNegativeNumberWord(options, QStringLiteral("--native-preview-smoke-primary-ms="), result.primaryMs);
    result.secondMs =
        nonNegativeNumberWord(options, QStringLiteral("--native-preview-smoke-second-ms="), result.secondMs);
    // The out points stay at 0 when their options are absent or unreadable, so 0 cannot be told
    // apart from a value that was not given.
    result.primarySourceOutMs = nonNegativeNumberWord(
        options, QStringLiteral("--native-preview-smoke-primary-source-out-ms="), result.primarySourceOutMs);
    result.secondSourceOutMs = nonNegativeNumberWord(
        options, QStringLiteral("--native-preview-smoke-second-source-out-ms="), result.secondSourceOutMs);
    result.hold = durationWord(options, QStringLiteral("--native-preview-smoke-hold-ms="), result.hold);
    return result;
}

// This and the next function differ only in the words they look for, so the two sources can have
// different modes in one run.
NativePreviewSmokeMode parsePrimarySmokeMode(const CommandLineOptions& options) {
    return smokeMode(options, QStringLiteral("--native-preview-smoke-equirect"),
                     QStringLiteral("--native-preview-smoke-insta360"));
}

NativePreviewSmokeMode parseSecondSmokeMode(const CommandLineOptions& options) {
    return smokeMode(options, QStringLiteral("--native-preview-smoke-second-equirect"),
                     QStringLiteral("--native-preview-smoke-second-insta360"));
}

// The order of these tests is the precedence. With both an export source and a preview source on
// the command line, the export harness runs and the preview options are not read. An export option
// with an empty value gives none, so the later readers still get their turn.
LaunchMode chooseLaunchMode(const QStringList& arguments) {
    const CommandLineOptions options(arguments);
    if (auto exportOptions = readNativeExportSmokeOptions(options)) {
        return *exportOptions;
    }
    if (auto compositionOptions = readCompositionSmokeOptions(options)) {
        return *compositionOptions;
    }
    if (auto previewOptions = readNativePreviewSmokeOptions(options)) {
        return *previewOptions;
    }
    return StudioLaunch{};
}

}  // namespace orvelle
