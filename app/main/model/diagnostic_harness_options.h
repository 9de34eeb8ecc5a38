#pragma once

#include <chrono>
#include <optional>
#include <variant>

#include <QString>
#include <QStringList>

#include "composition/model/composition_transition_kind.h"
#include "native_preview/model/native_spherical_preview_source_kind.h"
#include "preview/model/native_preview_smoke_mode.h"

namespace orvelle {

class CommandLineOptions;

// What the native export harness renders: one short 360 clip through the native base-video export.
struct NativeExportSmokeOptions {
    QString sourcePath;
    QString outputPath;  // default: orvelle-native-export-smoke.mp4 in the system temporary folder
    double sourceInMs = 0.0;
    std::chrono::milliseconds duration{1500};
    int width = 960;
    int height = 540;
    int fps = 30;
    double yawDeg = 20.0;
    double pitchDeg = -5.0;
    double fovDeg = 90.0;
    NativeSphericalPreviewSourceKind sourceKind = NativeSphericalPreviewSourceKind::originalInsv;

    bool operator==(const NativeExportSmokeOptions&) const = default;
};

// Clip lengths of the composition harness outside this range (seconds) are taken as the default.
inline constexpr double kCompositionSmokeMinSeconds = 0.1;
inline constexpr double kCompositionSmokeMaxSeconds = 3600.0;

// What the composition harness builds its synthetic timeline from.
struct CompositionSmokeOptions {
    QStringList sourcePaths;
    double seconds = 8.0;
    int repeats = 1;
    bool blend = false;
    CompositionTransitionKind transition = CompositionTransitionKind::crossDissolve;
    bool stack = false;
    std::optional<QString> dumpPath;
    int seekStress = 0;

    bool operator==(const CompositionSmokeOptions&) const = default;
};

// The script of the native preview harness: one or two sources, seeks, switching and playback.
struct NativePreviewSmokeOptions {
    QString primaryPath;
    NativePreviewSmokeMode primaryMode = NativePreviewSmokeMode::flat;
    std::optional<QString> secondPath;
    NativePreviewSmokeMode secondMode = NativePreviewSmokeMode::flat;
    bool gpuSurface = false;
    std::chrono::milliseconds playDuration{0};
    std::chrono::milliseconds pauseAfter{0};
    std::chrono::milliseconds pauseHold{900};
    bool animateViewport = false;
    int switchCount = 0;
    std::chrono::milliseconds switchInterval{350};
    double primaryMs = 1000.0;
    double secondMs = 1000.0;
    double primarySourceOutMs = 0.0;
    double secondSourceOutMs = 0.0;
    std::chrono::milliseconds hold{2000};

    bool operator==(const NativePreviewSmokeOptions&) const = default;
};

// The editor itself: no harness option selected a harness.
struct StudioLaunch {
    bool operator==(const StudioLaunch&) const = default;
};

using LaunchMode =
    std::variant<StudioLaunch, NativeExportSmokeOptions, CompositionSmokeOptions, NativePreviewSmokeOptions>;

// The process's mode, first match wins: a native export source, then a composition source list,
// then a native preview source; none of them (or only empty values) means the studio. Never fails:
// unreadable or out-of-range option values take their defaults.
LaunchMode chooseLaunchMode(const QStringList& arguments);

// Each gives none when its source option is absent or yields no path.
std::optional<NativeExportSmokeOptions> readNativeExportSmokeOptions(const CommandLineOptions& options);
std::optional<CompositionSmokeOptions> readCompositionSmokeOptions(const CommandLineOptions& options);
std::optional<NativePreviewSmokeOptions> readNativePreviewSmokeOptions(const CommandLineOptions& options);

// `equirect` when its equirect word is present, else `insta360` when its insta360 word is, else `flat`.
NativePreviewSmokeMode parsePrimarySmokeMode(const CommandLineOptions& options);
NativePreviewSmokeMode parseSecondSmokeMode(const CommandLineOptions& options);

}  // namespace orvelle
