#pragma once

#include <optional>

#include "core/json.h"
#include "overlays/model/overlay_settings_enums.h"

namespace orvelle {

// How the camera sits on the vehicle: which way it looks and whether it is upside down.
class AttitudeMount {
public:
    struct Changes {
        std::optional<AttitudeCameraFacing> facing;
        std::optional<bool> upsideDown;
    };

    AttitudeMount() = default;

    AttitudeCameraFacing facing() const { return facing_; }
    bool upsideDown() const { return upsideDown_; }

    AttitudeMount copyWith(const Changes& changes) const;

    Json toJson() const;
    static AttitudeMount fromJson(const Json& object);

    bool operator==(const AttitudeMount&) const = default;

private:
    AttitudeCameraFacing facing_ = AttitudeCameraFacing::forward;
    bool upsideDown_ = false;
};

}  // namespace orvelle
