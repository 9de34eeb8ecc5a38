#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "overlays/model/stopwatch_overlay_data.h"
#include "telemetry/model/telemetry_series_records.h"
#include "telemetry/model/telemetry_snapshot.h"
#include "text/model/text_clip_timing.h"
#include "text/model/text_overlay_data.h"

namespace orvelle {

// One overlay placed in the output frame at one instant, in output pixels. The single-source
// export fills only the id and the box; the timeline export fills everything, and whatever is
// left empty falls back to the frame's own snapshot, track and altitude points.
struct CompositeOverlayLayout {
    std::string overlayId;
    double left = 0.0;
    double top = 0.0;
    double width = 0.0;
    double height = 0.0;
    TelemetrySnapshot::Ptr snapshot;         // with the attitude calibration applied
    TelemetryTrackPoints trackPoints;        // null: none
    TelemetryAltitudePoints altitudePoints;  // null: none
    StopwatchOverlayData::Ptr stopwatch;
    double localTimeMs = 0.0;  // since the overlay clip's start
    TextOverlayData::Ptr text;
    std::optional<TextClipTiming> textTiming;  // text clips only
    std::optional<double> videoHeight;         // text clips only: the height text sizes are measured against
};

// The smallest pixel rectangle holding every exported overlay, in output pixels. Every overlay
// frame is exactly this size.
struct OverlayRegion {
    int64_t x = 0;
    int64_t y = 0;
    int64_t width = 0;
    int64_t height = 0;

    int64_t area() const { return width * height; }

    bool operator==(const OverlayRegion&) const = default;
};

// The gauges whose boxes the exports make square (the larger side): the six aviation
// instruments and the two four-by-four tilt dials.
bool isSquareGauge(std::string_view overlayId);

// Places `layout` (its overlayId set) on a frameWidth x frameHeight frame: left, top, width and
// height are the fractions x, y, w, h of the frame; a square gauge takes the larger side both ways.
void placeCompositeOverlay(CompositeOverlayLayout& layout, double x, double y, double w, double h, double frameWidth,
                           double frameHeight);

}  // namespace orvelle
