/*
 * Builds the JSON properties sent with export events, reducing exact measurements to coarse text
 * buckets. Each bucket function is a ladder of early returns, so a test relies on the ones above
 * it having failed and their order matters. The property builder applies the three source buckets
 * itself; the export duration bucket is left to callers.
 */
#include "export/model/export_analytics.h"

#include <algorithm>

#include "core/json_read.h"
#include "state/model/studio_state.h"
#include "telemetry/model/telemetry_dataset.h"

namespace orvelle {

// Upper bounds are exclusive: exactly 60 seconds is "1-5min" and exactly 1800 is "30min+".
std::string sourceDurationBucket(double seconds) {
    if (seconds < 60) {
        return "<1min";
    }
    if (seconds < 300) {
        return "1-5min";
    }
    if (seconds < 600) {
        return "5-10min";
    }
    if (seconds < 1800) {
        return "10-30min";
    }
    return "30min+";
}

// The inclusive limits sit a little above the nominal rates, so 29.97 falls in "30" and 59.94 in
// "60", while 240 gives "120+".
std::string sourceFpsBucket(double framesPerSecond) {
    if (framesPerSecond <= 25) {
        return "24";
    }
    if (framesPerSecond <= 31) {
        return "30";
    }
    if (framesPerSecond <= 51) {
        return "50";
    }
    if (framesPerSecond <= 61) {
        return "60";
    }
    if (framesPerSecond <= 121) {
        return "120";
    }
    return "120+";
}

// Tested from the largest down, with limits just under the usual widths: 3840 passes 3800 and 1280
// passes 1200. Zero ends as "sub_720p".
std::string sourceResolutionBucket(int largerSide) {
    if (largerSide >= 7000) {
        return "8k";
    }
    if (largerSide >= 3800) {
        return "4k";
    }
    if (largerSide >= 2500) {
        return "2k";
    }
    if (largerSide >= 1900) {
        return "1080p";
    }
    if (largerSide >= 1200) {
        return "720p";
    }
    return "sub_720p";
}

std::string exportDurationBucket(std::chrono::milliseconds elapsed) {
    // The cast drops the fraction, so 29999 ms counts as 29 seconds and stays in "<30s".
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    if (seconds < 30) {
        return "<30s";
    }
    if (seconds < 60) {
        return "30-60s";
    }
    if (seconds < 180) {
        return "1-3min";
    }
    if (seconds < 600) {
        return "3-10min";
    }
    return "10min+";
}

Json exportAnalyticsProperties(TelemetryDataMode mode, const TelemetryDataset* dataset, const std::string& exportMode,
                               const std::vector<OverlayDefinition>& overlays, const StudioState& studio,
                               const Json& extra, const std::optional<std::string>& resolution) {
    Json properties = Json::object();
    properties["export_mode"] = exportMode;
    properties["enabled_overlay_count"] = studio.enabledOverlays().size();
    properties["video_overlay_count"] = studio.videoSurfaceOverlays().size();
    properties["export_overlay_count"] = overlays.size();
    Json ids = Json::array();
    for (const auto& overlay : overlays) {
        ids.push_back(std::string(overlay.id));
    }
    properties["overlay_ids"] = std::move(ids);
    properties["telemetry_mode"] = std::string(enumName(mode, telemetryDataModeNames));
    properties["used_repaired_telemetry"] = mode == TelemetryDataMode::repaired;
    // Without a dataset, duration and frame rate read "unknown"; the resolution below comes from
    // the studio state and is bucketed either way.
    properties["source_duration_bucket"] =
        dataset ? sourceDurationBucket(dataset->effectiveDurationSeconds()) : std::string("unknown");
    properties["source_fps_bucket"] = dataset ? sourceFpsBucket(dataset->frameRate()) : std::string("unknown");
    // Taking the larger side gives portrait and landscape the same bucket: 1080 x 1920 is "1080p".
    properties["source_resolution"] =
        sourceResolutionBucket(std::max(studio.displayVideoWidth(), studio.displayVideoHeight()));
    // Anything but an object is ignored here, and `resolution`, written afterwards, wins over an
    // equal key in `extra`.
    if (extra.is_object()) {
        for (const auto& [key, value] : extra.items()) {
            properties[key] = value;
        }
    }
    if (resolution) {
        properties["resolution"] = *resolution;
    }
    return properties;
}

}  // namespace orvelle
