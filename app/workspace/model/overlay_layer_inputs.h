#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "overlays/model/overlay_catalog.h"
#include "overlays/model/stopwatch_overlay_data.h"
#include "telemetry/model/telemetry_series_records.h"
#include "telemetry/model/telemetry_snapshot.h"
#include "text/model/text_clip_timing.h"
#include "text/model/text_overlay_data.h"
#include "timeline/model/overlay_clip.h"
#include "workspace/model/overlay_card_geometry.h"

namespace orvelle {

// An overlay clip at the playhead with its catalogue definition.
struct TimelineOverlayPlacement {
    OverlayClip::Ptr clip;
    OverlayDefinition definition;
};

// The clips covering `timeMs` (start inclusive, end exclusive) on shown rows whose overlay is in
// the catalogue, by row ascending: a higher row is stacked above and takes the pointer first.
std::vector<TimelineOverlayPlacement> timelineOverlayPlacementsAt(const std::vector<OverlayClip::Ptr>& clips,
                                                                  const std::set<int64_t>& hiddenTracks, double timeMs);

// What one card on the picture shows. `key` names the overlay the card's state belongs to: the
// clip id in timeline mode, the overlay id in studio mode.
struct OverlayCardInputs {
    std::string key;
    OverlayDefinition overlay;
    std::optional<std::string> clipId;  // timeline clips only
    OverlayPlacementGeometry geometry;
    bool isTimelineClip = false;
    TelemetrySnapshot::Ptr snapshot;
    TelemetryTrackPoints trackPoints;
    TelemetryAltitudePoints altitudeProfile;
    StopwatchOverlayData::Ptr stopwatchData;
    std::optional<double> stopwatchTimeMs;
    TextOverlayData::Ptr textData;
    std::optional<TextClipTiming> textTiming;
    bool selected = false;
    bool anySelected = false;
};

// The overlay layer over the picture: the deselect layer (bottom) when it applies, then the cards
// from bottom to top.
struct OverlayLayerInputs {
    bool deselectLayer = false;
    std::vector<OverlayCardInputs> cards;
};

}  // namespace orvelle
