#pragma once

#include "overlays/model/aviation_overlay_settings.h"
#include "overlays/model/overlay_catalog.h"
#include "telemetry/model/telemetry_series_records.h"
#include "telemetry/model/telemetry_snapshot.h"

namespace orvelle {

// The built-in telemetry the overlay preview swatches draw from: one moment 42 s into a short
// ride, its five-point GPS track and altitude series. Each is one object for the life of the
// process, so swatches rebuilt with them repaint nothing and the track's cached metrics are found
// again. Safe from any thread.
const TelemetrySnapshot::Ptr& overlayPreviewSampleSnapshot();
const TelemetryTrackPoints& overlayPreviewSampleTrack();
const TelemetryAltitudePoints& overlayPreviewSampleAltitude();
// The same five moments as a run down a slope: the snowboarding overlays read a descent (a rail
// filled down to the rider, a rate above zero), which the climbing ride would show as an empty
// rail. What a swatch of `category` draws from.
const TelemetryAltitudePoints& overlayPreviewSampleDescentAltitude();
const TelemetryAltitudePoints& overlayPreviewSampleAltitudeFor(OverlayCategoryId category);

// The default settings the swatches draw with (never the project's), one object likewise.
const AviationOverlaySettings::Ptr& overlayPreviewSettings();

// The stopwatch time the swatches show, ms.
inline constexpr double kOverlayPreviewStopwatchTimeMs = 24800.0;

}  // namespace orvelle
