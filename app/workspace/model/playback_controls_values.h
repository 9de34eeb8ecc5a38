#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "project/model/project_canvas.h"
#include "timeline/model/normalized_rect.h"

// What the strip under the picture shows, worked out from plain values: the clock texts, the
// reset markers of the trip and endurance overlays on the seek strip, and the canvas shape names.
// Built on every published position, so it reads no model.

namespace orvelle {

// "MM:SS" of whole minutes (not wrapped at the hour, at least two digits) and seconds: 3725 s
// reads "62:05". Negative or non-finite times read "00:00".
QString formatPlaybackClock(double ms);

enum class ResetMarkerKind { trip, enduranceOdo, enduranceRt };

// A reset point as the seek strip shows it. A marker and a point are the same when their times
// differ by at most 0.5 ms.
struct ResetMarker {
    ResetMarkerKind kind = ResetMarkerKind::trip;
    double timeMs = 0.0;
};
using SelectedResetMarker = ResetMarker;

inline constexpr double kResetMarkerToleranceMs = 0.5;

bool sameResetMarker(const ResetMarker& a, const ResetMarker& b);
// Whether `pointsMs` holds a point within 0.5 ms of `ms`.
bool holdsResetPoint(const std::vector<double>& pointsMs, double ms);

struct ResetMarkerLook {
    QString letter;
    QString label;
    uint32_t argb = 0;
};
ResetMarkerLook resetMarkerLook(ResetMarkerKind kind);
// The name a marker's key carries: "trip", "enduranceOdo", "enduranceRt".
QString resetMarkerKindName(ResetMarkerKind kind);
// "reset-marker-<kind>-<ms rounded>".
QString resetMarkerKey(const ResetMarker& marker);
// Three lines: what it is and when, then the two gestures.
QString resetMarkerTooltip(const ResetMarker& marker);

// The reset points of the three kinds that show, within 0 .. duration, sorted by time (equal
// times keep the kind order trip, odometer, running time).
struct ResetMarkerSources {
    const std::vector<double>* tripMs = nullptr;
    const std::vector<double>* odoMs = nullptr;
    const std::vector<double>* rtMs = nullptr;
    bool showTrip = false;
    bool showOdo = false;
    bool showRt = false;
};
std::vector<ResetMarker> visibleResetMarkers(const ResetMarkerSources& sources, double durationMs);

// A canvas shape of the menu. "Original" carries no aspect of its own (0 : 0): the source's.
struct CanvasPreset {
    QString label;
    int64_t aspectWidth = 0;
    int64_t aspectHeight = 0;
    std::string presetId;
};
inline constexpr const char* kSourceCanvasPresetId = "source";
// In menu order: "Original", six landscape shapes, then four upright ones.
const std::vector<CanvasPreset>& canvasPresets();
inline constexpr std::size_t kLandscapeCanvasPresetEnd = 7;
// The button's text: "Original" on the source shape, else the first named shape of that aspect,
// else "W:H".
QString currentCanvasName(const ProjectCanvas& canvas);
// Whether the menu item carries a check mark; "Original" and a named shape can both.
bool canvasPresetChecked(const CanvasPreset& preset, const ProjectCanvas& canvas);

// The crop after "Show more source" (factor above 1) or "Crop tighter": the same centre, each side
// times the factor (clamped to 0.2 .. 5) and kept within 0.05 .. 1. A non-finite factor gives none.
std::optional<NormalizedRect> zoomedCropRect(const NormalizedRect& rect, double factor);

// A quarter turn on: (degrees + 90) in 0 .. 359.
int nextQuarterTurn(int64_t degrees);

// Everything the strip shows that is worked out rather than copied.
struct PlaybackControlsValues {
    bool controlsEnabled = false;
    bool canSeek = false;
    QString positionText;
    QString durationText;
    // 0 of 1 when seeking is not possible.
    int64_t sliderMaximum = 1;
    int64_t sliderValue = 0;
    std::vector<ResetMarker> markers;
    QString canvasName;
};
struct PlaybackControlsInputs {
    bool hasVideo = false;
    bool preparing = false;
    double positionMs = 0.0;
    double durationMs = 0.0;
    ResetMarkerSources markers;
    const ProjectCanvas* canvas = nullptr;
};
PlaybackControlsValues buildPlaybackControlsValues(const PlaybackControlsInputs& inputs);

}  // namespace orvelle
