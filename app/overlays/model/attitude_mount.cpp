/*
 * Copies the camera mount with changes and converts it to and from JSON, the facing being stored
 * by name.
 */
#include "overlays/model/attitude_mount.h"

#include "core/json_read.h"

namespace orvelle {

AttitudeMount AttitudeMount::copyWith(const Changes& changes) const {
    AttitudeMount result = *this;
    result.facing_ = changes.facing.value_or(facing_);
    result.upsideDown_ = changes.upsideDown.value_or(upsideDown_);
    return result;
}

Json AttitudeMount::toJson() const {
    Json object = Json::object();
    object["facing"] = enumName(facing_, kAttitudeCameraFacingNames);
    object["upsideDown"] = upsideDown_;
    return object;
}

AttitudeMount AttitudeMount::fromJson(const Json& object) {
    // The two fall back differently: facing is always filled in, with forward when no name
    // matches, while upsideDown may stay empty and then keeps the default false.
    return AttitudeMount().copyWith({
        .facing = enumFromName(jsonMember(object, "facing"), kAttitudeCameraFacingNames, AttitudeCameraFacing::forward),
        .upsideDown = asBoolOrNull(jsonMember(object, "upsideDown")),
    });
}

}  // namespace orvelle
