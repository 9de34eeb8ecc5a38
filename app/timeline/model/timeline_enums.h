#pragma once

#include <array>
#include <string_view>

// Enumerations of the timeline records (OverlayDataRange lives with the overlay catalogue). Stored by value name; each
// names array lists the values in declaration order and is append-only, because saved projects hold these names.

namespace orvelle {

// The highest track index a stored clip keeps, for every kind of track: far above any real
// timeline, and low enough that raising clips onto new tracks never overflows.
inline constexpr long long kMaxTrackIndex = 1'000'000;

// Where an overlay is shown: in the tray beside the preview or on the video frame.
enum class OverlaySurface { tray, video };
inline constexpr std::array<std::string_view, 2> kOverlaySurfaceNames{"tray", "video"};

enum class OverlayTelemetrySourceKind { videoAsset, gpsAsset };
inline constexpr std::array<std::string_view, 2> kOverlayTelemetrySourceKindNames{"videoAsset", "gpsAsset"};

enum class TimelineTransitionKind {
    crossDissolve,
    dipToBlack,
    dipToWhite,
    additiveDissolve,
    wipe,
    push,
    fadeIn,
    fadeOut,
};
inline constexpr std::array<std::string_view, 8> kTimelineTransitionKindNames{
    "crossDissolve", "dipToBlack", "dipToWhite", "additiveDissolve", "wipe", "push", "fadeIn", "fadeOut"};

enum class TimelineTransitionCurve { linear, smoothstep };
inline constexpr std::array<std::string_view, 2> kTimelineTransitionCurveNames{"linear", "smoothstep"};

enum class TimelineTransitionDirection { left, right, up, down };
inline constexpr std::array<std::string_view, 4> kTimelineTransitionDirectionNames{"left", "right", "up", "down"};

enum class ExternalTelemetryAttachMethod { timestamp, manualOffset, importedSidecar };
inline constexpr std::array<std::string_view, 3> kExternalTelemetryAttachMethodNames{"timestamp", "manualOffset",
                                                                                     "importedSidecar"};

enum class ExternalTelemetryConfidence { high, medium, low, manual };
inline constexpr std::array<std::string_view, 4> kExternalTelemetryConfidenceNames{"high", "medium", "low", "manual"};

}  // namespace orvelle
