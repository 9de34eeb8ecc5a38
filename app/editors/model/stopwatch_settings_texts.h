#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "overlays/model/stopwatch_overlay_data.h"
#include "overlays/model/stopwatch_reading.h"
#include "timeline/model/overlay_clip.h"

// What the stopwatch settings editor shows, worked out without widgets: its fixed texts, the
// accent palette and the state of the playhead section.

namespace orvelle {

// "Compact Chronograph", "Chronograph Strip", "Detailed Chronograph".
std::string_view stopwatchDesignTitle(StopwatchDesign design);
// "Seconds", "Tenths", "Hundredths".
std::string_view stopwatchPrecisionLabel(StopwatchPrecision precision);
// "Start / resume", "Stop", "Reset", "Timing after edit".
std::string_view stopwatchMarkerActionLabel(StopwatchAction action);

struct StopwatchAccentChoice {
    uint32_t argb = 0;
    // The tooltip and accessibility label.
    std::string_view name;
};
inline constexpr std::array<StopwatchAccentChoice, 5> kStopwatchAccentPalette{{
    {0xFFFFB764u, "Amber"},
    {0xFF7FE7EEu, "Cyan"},
    {0xFFFFFFFFu, "White"},
    {0xFFB8F57Au, "Lime"},
    {0xFFFF8585u, "Coral"},
}};

// "Background opacity 65%": the opacity in whole per cent, halves away from zero (0.125 reads 13).
std::string stopwatchOpacityText(double opacity);

// A marker row: the action's label, " · " and the marker's timeline position in hundredths
// ("Stop · 00:01.50"), whatever precision the stopwatch shows.
std::string stopwatchMarkerRowText(const StopwatchMarker& marker, double clipStartMs);

// The playhead section at one playhead time.
struct StopwatchPlayheadState {
    StopwatchReading reading;
    // The reading in the stopwatch's precision.
    std::string readingText;
    // timelineStartMs <= playhead <= timelineEndMs.
    bool insideClip = false;
    // "Running at playhead", "Stopped at playhead" or "Move the playhead into this stopwatch clip.".
    std::string statusText;
    // The start/stop button: stop while running, else start ("Resume here" once time has run).
    StopwatchAction toggleAction = StopwatchAction::start;
    std::string toggleLabel;
    // Inside the clip, and at or after its end only to stop a running stopwatch.
    bool toggleEnabled = false;
    bool resetEnabled = false;
};

StopwatchPlayheadState stopwatchPlayheadStateAt(const StopwatchOverlayData& data, const OverlayClip& clip,
                                                double playheadMs);

}  // namespace orvelle
