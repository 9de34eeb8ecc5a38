#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// One overlay region and where it sits in the packed overlay frame.
struct PackedOverlayRegion {
    OverlayRegion region;  // in output pixels
    int64_t packedX = 0;   // its top-left corner in the packed frame
    int64_t packedY = 0;

    bool operator==(const PackedOverlayRegion&) const = default;
};

// The overlay frame piped to FFmpeg: the regions that hold the overlays, packed one beside or
// under another into one raw RGBA picture of width x height. FFmpeg cuts each region out again and
// lays it at its place, so the blend touches only the regions' pixels, not the gaps between them.
// One region packs to itself (the plain case: one region, frame = that region).
struct OverlayRegions {
    std::vector<PackedOverlayRegion> regions;
    int64_t width = 1;
    int64_t height = 1;

    OverlayRegions() = default;
    // The one region, packed at (0, 0).
    OverlayRegions(const OverlayRegion& single)  // NOLINT(google-explicit-constructor): a region is a packing
        : regions{{single, 0, 0}}, width(single.width), height(single.height) {}

    // Pixels of one packed frame (its bytes are 4 times as many).
    int64_t area() const { return width * height; }
    // Pixels of the output frame the overlays can change.
    int64_t coveredArea() const;

    bool operator==(const OverlayRegions&) const = default;
};

// The gauges whose boxes the exports make square (the larger side): the six aviation
// instruments and the two four-by-four tilt dials.
bool isSquareGauge(std::string_view overlayId);

// Places `layout` (its overlayId set) on a frameWidth x frameHeight frame: left, top, width and
// height are the fractions x, y, w, h of the frame; a square gauge takes the larger side both ways.
void placeCompositeOverlay(CompositeOverlayLayout& layout, double x, double y, double w, double h, double frameWidth,
                           double frameHeight);

}  // namespace orvelle
