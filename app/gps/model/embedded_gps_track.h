#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "telemetry/model/telemetry_dataset.h"

namespace orvelle {

// The creator of every GPS asset made from a video's own telemetry.
inline constexpr const char* kEmbeddedGpsCreator = "Embedded video telemetry";

// "GPS from " and the video file's stem: the display name of a video's embedded GPS asset.
std::string embeddedGpsDisplayName(std::string_view videoPath);

inline constexpr std::string_view kEmbeddedGpsSidecarKeyPrefix = "embedded-video-gps:";

// "embedded-video-gps:" and the video asset's id: one embedded GPS asset per video asset.
std::string embeddedGpsSidecarKey(std::string_view videoAssetId);
// Whether a sidecar key names a GPS asset made from a video's embedded GPS.
bool isEmbeddedGpsSidecarKey(std::string_view key);

// What a GPS asset made from a video's recorded GPS (never the repaired one) covers.
struct EmbeddedGpsTrack {
    // The dated samples' span in ms since 1970-01-01 UTC; start < end.
    int64_t startEpochMs = 0;
    int64_t endEpochMs = 0;
    // The telemetry's length or the last sample time, whichever is larger.
    double durationMs = 0.0;
    // All GPS samples, dated or not.
    int64_t sampleCount = 0;
    // Over the positions within -90..90 and -180..180; none without such a position.
    std::optional<double> minLat;
    std::optional<double> minLon;
    std::optional<double> maxLat;
    std::optional<double> maxLon;
};

// None when the dataset has no GPS samples, none with a finite date, or no time span. Samples
// that all carry one date take their span from the telemetry's length instead.
std::optional<EmbeddedGpsTrack> embeddedGpsTrackOf(const TelemetryDataset& dataset);

}  // namespace orvelle
