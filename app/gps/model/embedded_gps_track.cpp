/*
 * Condenses a video's own GPS samples into the time span, length, sample count and bounds of one
 * track, and builds and recognises the sidecar key that marks a GPS asset as made from a video.
 * The track comes from a single pass over the samples, which need not be in date order. When the
 * dates give no span, one is made from the length.
 */
#include "gps/model/embedded_gps_track.h"

#include <algorithm>
#include <cmath>

#include "core/clamp.h"
#include "core/path_names.h"

namespace orvelle {

namespace {

// Whole milliseconds, halves away from zero, saturating.
int64_t roundedMs(double valueMs) {
    return saturatingInt64(std::round(valueMs));
}

bool hasFiniteDate(const TelemetryRawSample& sample) {
    return sample.date && std::isfinite(*sample.date);
}

// The first value sets both ends, so the bounds stay empty until a valid position arrives.
void widen(std::optional<double>& low, std::optional<double>& high, double value) {
    low = low ? std::min(*low, value) : value;
    high = high ? std::max(*high, value) : value;
}

}  // namespace

std::string embeddedGpsDisplayName(std::string_view videoPath) {
    return "GPS from " + fileStemFromPath(videoPath);
}

std::string embeddedGpsSidecarKey(std::string_view videoAssetId) {
    return std::string(kEmbeddedGpsSidecarKeyPrefix) + std::string(videoAssetId);
}

bool isEmbeddedGpsSidecarKey(std::string_view key) {
    return key.starts_with(kEmbeddedGpsSidecarKeyPrefix);
}

std::optional<EmbeddedGpsTrack> embeddedGpsTrackOf(const TelemetryDataset& dataset) {
    const std::vector<TelemetryRawSample>& samples = *dataset.gps();
    const auto firstDated = std::find_if(samples.begin(), samples.end(), hasFiniteDate);
    if (firstDated == samples.end()) {
        return std::nullopt;
    }
    EmbeddedGpsTrack track;
    // Both ends start at a real date, so no sentinel can leak into the result.
    track.startEpochMs = track.endEpochMs = roundedMs(*firstDated->date);
    double lastTimeMs = 0.0;
    for (const TelemetryRawSample& sample : samples) {
        lastTimeMs = std::max(lastTimeMs, sample.cts);
        if (hasFiniteDate(sample)) {
            const int64_t date = roundedMs(*sample.date);
            track.endEpochMs = std::max(track.endEpochMs, date);
            track.startEpochMs = std::min(track.startEpochMs, date);
        }
        if (isValidGpsSample(sample)) {
            widen(track.minLat, track.maxLat, sample.value[0]);
            widen(track.minLon, track.maxLon, sample.value[1]);
        }
    }
    track.durationMs = std::max(dataset.effectiveDurationSeconds() * 1000.0, lastTimeMs);
    // With one shared date of 1,000,000 and a length of 12.5 s, the end becomes 1,012,500.
    if (track.startEpochMs >= track.endEpochMs && track.durationMs > 0.0) {
        track.endEpochMs = saturatingAdd(track.startEpochMs, roundedMs(track.durationMs));
    }
    // Still reached when the length is zero or rounds to 0 ms; returning none keeps start < end
    // for callers.
    if (track.startEpochMs >= track.endEpochMs) {
        return std::nullopt;
    }
    track.sampleCount = static_cast<int64_t>(samples.size());
    return track;
}

}  // namespace orvelle
