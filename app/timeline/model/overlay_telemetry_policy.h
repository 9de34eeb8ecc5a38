#pragma once

#include <optional>
#include <string>

#include "core/json.h"
#include "timeline/model/timeline_enums.h"

namespace orvelle {

// Which telemetry source feeds an overlay: auto (resolved from the timeline) or a preferred video
// or GPS asset. A small value, compared field by field.
struct OverlayTelemetryPolicy {
    // Both set (a non-empty source id) for a preferred policy, both none for auto.
    std::optional<OverlayTelemetrySourceKind> preferredKind;
    std::optional<std::string> preferredSourceId;

    static OverlayTelemetryPolicy automatic() { return {}; }
    // An empty source id gives the auto policy.
    static OverlayTelemetryPolicy preferred(OverlayTelemetrySourceKind kind, std::string sourceId);

    bool isPreferred() const { return preferredKind.has_value(); }

    Json toJson() const;
    // Not an object or "mode" "auto": auto. Otherwise preferred when the kind name matches and the
    // source id is non-empty text, whatever "mode" holds; a non-text source id throws
    // StrictReadError.
    static OverlayTelemetryPolicy fromJson(const Json& value);

    bool operator==(const OverlayTelemetryPolicy&) const = default;
};

}  // namespace orvelle
