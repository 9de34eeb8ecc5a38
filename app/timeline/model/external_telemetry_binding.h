#pragma once

#include <memory>
#include <string>

#include "core/json.h"
#include "timeline/model/timeline_enums.h"

namespace orvelle {

// Maps a span of a video clip's source onto a span of an imported GPS track. Compared by identity.
struct ExternalTelemetryBinding {
    using Ptr = std::shared_ptr<const ExternalTelemetryBinding>;

    std::string bindingId;
    std::string gpsAssetId;
    double videoSourceInMs = 0.0;
    double videoSourceOutMs = 0.0;
    double gpsSourceInMs = 0.0;
    double gpsSourceOutMs = 0.0;
    ExternalTelemetryAttachMethod attachMethod = ExternalTelemetryAttachMethod::timestamp;
    ExternalTelemetryConfidence confidence = ExternalTelemetryConfidence::manual;
    // Whether the binding supplies telemetry.
    bool enabled = true;

    // A new binding with the four span values replaced; everything else kept.
    Ptr withRange(double newVideoSourceInMs, double newVideoSourceOutMs, double newGpsSourceInMs,
                  double newGpsSourceOutMs) const;

    Json toJson() const;
    // Reads the older "syncMethod" when "attachMethod" is absent.
    static Ptr fromJson(const Json& object);
};

}  // namespace orvelle
