#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/shared_list.h"
#include "overlays/model/overlay_catalog.h"
#include "overlays/model/stopwatch_overlay_data.h"
#include "text/model/text_overlay_data.h"
#include "timeline/model/overlay_telemetry_policy.h"
#include "timeline/model/timeline_enums.h"

namespace orvelle {

// Position of an overlay's top-left corner, as fractions of the output frame's width and height.
struct OverlayOffset {
    double dx = 0.0;
    double dy = 0.0;
    bool operator==(const OverlayOffset&) const = default;
};

// Size of an overlay, as fractions of the output frame's width and height.
struct OverlaySize {
    double w = 0.2;
    double h = 0.2;
    bool operator==(const OverlaySize&) const = default;
};

// One overlay placed on an overlay row for a span of the timeline. Compared by identity.
struct OverlayClip {
    using Ptr = std::shared_ptr<const OverlayClip>;

    std::string clipId;
    // The catalogue overlay shown; "stopwatch" is the stopwatch overlay.
    std::string overlayId;
    // Overlay row, 0 or more.
    int64_t trackIndex = 0;
    double timelineStartMs = 0.0;
    // An end time, not a duration.
    double timelineEndMs = 0.0;
    OverlaySurface surface = OverlaySurface::video;
    OverlayOffset offset;
    OverlaySize size;
    OverlayDataRange dataRange = OverlayDataRange::overlaySpan;
    OverlayTelemetryPolicy telemetryPolicy;
    // Content and style of a text overlay; null for none.
    TextOverlayData::Ptr text;
    // Settings of a stopwatch overlay; null for none.
    StopwatchOverlayData::Ptr stopwatch;

    struct Changes {
        std::optional<int64_t> trackIndex;
        std::optional<double> timelineStartMs;
        std::optional<double> timelineEndMs;
        std::optional<OverlayOffset> offset;
        std::optional<OverlaySize> size;
        std::optional<OverlayDataRange> dataRange;
        std::optional<OverlayTelemetryPolicy> telemetryPolicy;
        // A null pointer keeps the text or settings, like an absent argument.
        TextOverlayData::Ptr text;
        StopwatchOverlayData::Ptr stopwatch;
    };
    // A new clip; clipId, overlayId and surface are always kept.
    Ptr copyWith(const Changes& changes) const;

    Json toJson() const;
    // A "stopwatch" overlay without stopwatch settings gets the default settings.
    static Ptr fromJson(const Json& object);
};

using OverlayClipList = SharedList<OverlayClip::Ptr>;

}  // namespace orvelle
