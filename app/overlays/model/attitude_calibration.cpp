/*
 * Copies, stores and reads back the two offsets without limiting them; a stored 400 comes back as
 * 400.
 */
#include "overlays/model/attitude_calibration.h"

#include "core/json_read.h"

namespace orvelle {

AttitudeCalibration AttitudeCalibration::copyWith(const Changes& changes) const {
    AttitudeCalibration result = *this;
    result.pitchOffset_ = changes.pitchOffset.value_or(pitchOffset_);
    result.rollOffset_ = changes.rollOffset.value_or(rollOffset_);
    return result;
}

Json AttitudeCalibration::toJson() const {
    Json object = Json::object();
    object["pitchOffset"] = pitchOffset_;
    object["rollOffset"] = rollOffset_;
    return object;
}

AttitudeCalibration AttitudeCalibration::fromJson(const Json& object) {
    // Reading starts from a default object, so an offset without a number in the JSON stays 0.0
    // while the other is still applied.
    return AttitudeCalibration().copyWith({
        .pitchOffset = asDoubleOrNull(jsonMember(object, "pitchOffset")),
        .rollOffset = asDoubleOrNull(jsonMember(object, "rollOffset")),
    });
}

}  // namespace orvelle
