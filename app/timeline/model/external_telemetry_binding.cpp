/*
 * Makes edited copies of a telemetry binding and converts it to and from JSON. Bindings are shared
 * as pointers to const, so a change is a new object that the owner must store in place of the old
 * one. The two JSON methods have to agree on key names, and a key left out on writing must read
 * back as the value it stood for.
 */
#include "timeline/model/external_telemetry_binding.h"

#include "core/json_read.h"

namespace orvelle {

ExternalTelemetryBinding::Ptr ExternalTelemetryBinding::withRange(double newVideoSourceInMs, double newVideoSourceOutMs,
                                                                  double newGpsSourceInMs,
                                                                  double newGpsSourceOutMs) const {
    // The copy keeps bindingId, so look a binding up by id after an edit, not by pointer. The four
    // values are stored as given; keeping each in-point before its out-point is up to the caller.
    auto copy = std::make_shared<ExternalTelemetryBinding>(*this);
    copy->videoSourceInMs = newVideoSourceInMs;
    copy->videoSourceOutMs = newVideoSourceOutMs;
    copy->gpsSourceInMs = newGpsSourceInMs;
    copy->gpsSourceOutMs = newGpsSourceOutMs;
    return copy;
}

Json ExternalTelemetryBinding::toJson() const {
    Json json = Json::object();
    json["bindingId"] = bindingId;
    json["gpsAssetId"] = gpsAssetId;
    json["videoSourceInMs"] = videoSourceInMs;
    json["videoSourceOutMs"] = videoSourceOutMs;
    json["gpsSourceInMs"] = gpsSourceInMs;
    json["gpsSourceOutMs"] = gpsSourceOutMs;
    json["attachMethod"] = enumName(attachMethod, kExternalTelemetryAttachMethodNames);
    json["confidence"] = enumName(confidence, kExternalTelemetryConfidenceNames);
    // Written only when off; fromJson takes a missing key as on, so both sides must change
    // together.
    if (!enabled) {
        json["enabled"] = false;
    }
    return json;
}

ExternalTelemetryBinding::Ptr ExternalTelemetryBinding::fromJson(const Json& object) {
    auto binding = std::make_shared<ExternalTelemetryBinding>();
    binding->bindingId = strictTextOrNewId(object, "bindingId");
    binding->gpsAssetId = strictText(object, "gpsAssetId", "");
    // A span end without a usable number becomes 0, so the rest of the binding still loads.
    binding->videoSourceInMs = asDoubleOrNull(jsonMember(object, "videoSourceInMs")).value_or(0.0);
    binding->videoSourceOutMs = asDoubleOrNull(jsonMember(object, "videoSourceOutMs")).value_or(0.0);
    binding->gpsSourceInMs = asDoubleOrNull(jsonMember(object, "gpsSourceInMs")).value_or(0.0);
    binding->gpsSourceOutMs = asDoubleOrNull(jsonMember(object, "gpsSourceOutMs")).value_or(0.0);
    const Json& attachMethod = jsonMember(object, "attachMethod");
    // The older key is tried only when the newer one is null. An "attachMethod" with an unknown
    // name goes straight to timestamp, even if "syncMethod" holds a known one.
    binding->attachMethod = enumFromName(attachMethod.is_null() ? jsonMember(object, "syncMethod") : attachMethod,
                                         kExternalTelemetryAttachMethodNames, ExternalTelemetryAttachMethod::timestamp);
    binding->confidence = enumFromName(jsonMember(object, "confidence"), kExternalTelemetryConfidenceNames,
                                       ExternalTelemetryConfidence::manual);
    binding->enabled = asBoolOrNull(jsonMember(object, "enabled")).value_or(true);
    return binding;
}

}  // namespace orvelle
