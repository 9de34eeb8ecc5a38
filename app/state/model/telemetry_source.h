#pragma once

#include <memory>
#include <string>

#include "telemetry/model/telemetry_dataset.h"
#include "timeline/model/timeline.h"

namespace orvelle {

class TelemetryState;

// Which telemetry feeds an overlay at one timeline time: the dataset, the time inside it and
// where it came from. `clip` is the video clip through which the time was found (video sources,
// and a preferred GPS asset found through a binding); null otherwise.
struct ResolvedTimelineTelemetrySource {
    std::shared_ptr<const TelemetryDataset> dataset;
    double sourceTimeMs = 0.0;
    OverlayTelemetrySourceKind kind = OverlayTelemetrySourceKind::videoAsset;
    VideoClip::Ptr clip;
};

// The imported GPS track under a timeline time: its dataset, the track time, the GPS asset, and
// the binding of the playing clip or the staging clip it was found through (exactly one is set).
struct ActiveGpsTelemetry {
    std::shared_ptr<const TelemetryDataset> dataset;
    double trackTimeMs = 0.0;
    std::string gpsAssetId;
    ExternalTelemetryBinding::Ptr binding;
    GpsStagingClip::Ptr stagingClip;
};

// One clip's share of a recording that a joined track is built from: the recording time from
// `sourceStartMs` to `sourceEndMs` of `dataset` in `dataMode`. `fullRecording` marks a window that
// covers the whole recording rather than the clip's trimmed range. A value.
struct TelemetryWindow {
    VideoClip::Ptr clip;
    std::shared_ptr<const TelemetryDataset> dataset;
    TelemetryDataMode dataMode = TelemetryDataMode::original;
    double sourceStartMs = 0.0;
    double sourceEndMs = 0.0;
    bool fullRecording = false;
};

}  // namespace orvelle
