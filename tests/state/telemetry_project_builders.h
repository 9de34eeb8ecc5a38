#pragma once

#include <memory>
#include <string>
#include <vector>

#include "project/model/project.h"
#include "support/timeline_builders.h"
#include "telemetry/model/telemetry_dataset.h"

// Small projects with GPS tracks, bindings and staging clips for the telemetry source tests.

namespace orvelle::testing {

inline ExternalTelemetryBinding::Ptr binding(const std::string& bindingId, const std::string& gpsAssetId,
                                             double videoInMs, double videoOutMs, double gpsInMs, bool enabled = true) {
    auto made = std::make_shared<ExternalTelemetryBinding>();
    made->bindingId = bindingId;
    made->gpsAssetId = gpsAssetId;
    made->videoSourceInMs = videoInMs;
    made->videoSourceOutMs = videoOutMs;
    made->gpsSourceInMs = gpsInMs;
    made->gpsSourceOutMs = gpsInMs + (videoOutMs - videoInMs);
    made->enabled = enabled;
    return made;
}

inline VideoClip::Ptr withBindings(const VideoClip::Ptr& clip, std::vector<ExternalTelemetryBinding::Ptr> bindings,
                                   std::optional<std::string> preferredId = std::nullopt) {
    auto copy = std::make_shared<VideoClip>(*clip);
    copy->externalTelemetryBindings = makeSharedList(std::move(bindings));
    copy->preferredTelemetryBindingId = std::move(preferredId);
    return copy;
}

inline GpsAsset::Ptr gpsAssetNamed(const std::string& assetId) {
    auto asset = std::make_shared<GpsAsset>();
    asset->assetId = assetId;
    asset->filePath = "/tracks/" + assetId + ".gpx";
    return asset;
}

// A straight GPS track of `seconds` at 10 Hz whose speed in m/s equals the track time in seconds,
// so a snapshot's speed tells which track time it was taken at.
inline std::shared_ptr<const TelemetryDataset> speedClockDataset(double seconds) {
    std::vector<TelemetryRawSample> gps;
    for (int index = 0; index <= static_cast<int>(seconds * 10); ++index) {
        const double t = index / 10.0;
        gps.push_back(TelemetryRawSample{t * 1000.0, {46.0 + t * 1e-5, 7.0, 500.0 + t, t}, std::nullopt});
    }
    return TelemetryDataset::create(seconds, 30.0, TelemetryStreams{makeSharedList(std::move(gps))});
}

}  // namespace orvelle::testing
