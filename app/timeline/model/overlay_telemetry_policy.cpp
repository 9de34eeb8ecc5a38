/*
 * Builds the telemetry source policy and converts it to and from JSON. Incomplete choices fall
 * back to auto, so kind and source id are set together.
 */
#include "timeline/model/overlay_telemetry_policy.h"

#include "core/json_read.h"

namespace orvelle {

OverlayTelemetryPolicy OverlayTelemetryPolicy::preferred(OverlayTelemetrySourceKind kind, std::string sourceId) {
    if (sourceId.empty()) {
        return automatic();
    }
    return {kind, std::move(sourceId)};
}

Json OverlayTelemetryPolicy::toJson() const {
    Json json = Json::object();
    if (!isPreferred()) {
        json["mode"] = "auto";
        return json;
    }
    json["mode"] = "preferred";
    // The early return above guarantees that the kind is set here.
    json["preferredKind"] = enumName(*preferredKind, kOverlayTelemetrySourceKindNames);
    json["preferredSourceId"] = preferredSourceId.value_or("");
    return json;
}

OverlayTelemetryPolicy OverlayTelemetryPolicy::fromJson(const Json& value) {
    if (!value.is_object() || jsonMember(value, "mode") == Json("auto")) {
        return automatic();
    }
    const auto kind = enumFromNameOrNull<OverlayTelemetrySourceKind>(jsonMember(value, "preferredKind"),
                                                                     kOverlayTelemetrySourceKindNames);
    auto sourceId = strictTextOrNull(value, "preferredSourceId");
    if (!kind || !sourceId) {
        return automatic();
    }
    // Going through preferred() rather than filling the fields directly turns an empty stored id
    // into auto.
    return preferred(*kind, std::move(*sourceId));
}

}  // namespace orvelle
