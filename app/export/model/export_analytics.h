#pragma once

#include <QString>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "overlays/model/overlay_catalog.h"
#include "telemetry/model/telemetry_series_records.h"

namespace orvelle {

class StudioState;
class TelemetryDataset;

// The common properties of the export events, keys in this order: export_mode,
// enabled_overlay_count, video_overlay_count, export_overlay_count, overlay_ids, telemetry_mode,
// used_repaired_telemetry, source_duration_bucket, source_fps_bucket, source_resolution; then the
// entries of `extra` in their order (replacing equal keys) and "resolution" when given.
Json exportAnalyticsProperties(TelemetryDataMode mode, const TelemetryDataset* dataset, const std::string& exportMode,
                               const std::vector<OverlayDefinition>& overlays, const StudioState& studio,
                               const Json& extra = Json::object(),
                               const std::optional<std::string>& resolution = std::nullopt);

// "<1min", "1-5min", "5-10min", "10-30min", "30min+".
std::string sourceDurationBucket(double seconds);
// "24" (up to 25), "30", "50", "60", "120", "120+".
std::string sourceFpsBucket(double framesPerSecond);
// By the larger side: "8k", "4k", "2k", "1080p", "720p", "sub_720p".
std::string sourceResolutionBucket(int largerSide);
// By the whole seconds elapsed: "<30s", "30-60s", "1-3min", "3-10min", "10min+".
std::string exportDurationBucket(std::chrono::milliseconds elapsed);

}  // namespace orvelle
