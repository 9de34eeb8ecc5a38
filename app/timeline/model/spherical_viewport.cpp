/*
 * Derives changed, centred and normalized copies of a view direction, stores it as JSON and hashes
 * it. Each derivation starts from a copy of the whole value, so fields it does not name pass
 * through. Writing omits the preset and the distortion at their defaults and reading fills in the
 * same defaults, so the two must change together. Neither of them brings values into range; that
 * takes a call to normalized().
 */
#include "timeline/model/spherical_viewport.h"

#include <algorithm>

#include "core/json_read.h"
#include "core/value_hash.h"
#include "timeline/model/viewport_evaluation.h"

namespace orvelle {

SphericalViewport SphericalViewport::copyWith(const Changes& changes) const {
    SphericalViewport copy = *this;
    copy.yawDeg = changes.yawDeg.value_or(yawDeg);
    copy.pitchDeg = changes.pitchDeg.value_or(pitchDeg);
    copy.rollDeg = changes.rollDeg.value_or(rollDeg);
    copy.fovDeg = changes.fovDeg.value_or(fovDeg);
    if (changes.fovPresetId) {
        copy.fovPresetId = *changes.fovPresetId;
    }
    return copy;
}

SphericalViewport SphericalViewport::centered() const {
    return copyWith({.yawDeg = 0.0, .pitchDeg = 0.0, .rollDeg = 0.0});
}

SphericalViewport SphericalViewport::normalized() const {
    SphericalViewport result = *this;
    result.yawDeg = wrapDegrees(yawDeg);
    // Clamped, not wrapped: a pitch of 100 becomes 90, while a yaw of 190 becomes -170. A NaN
    // pitch passes through both comparisons unchanged.
    result.pitchDeg = std::min(std::max(pitchDeg, -90.0), 90.0);
    result.rollDeg = wrapDegrees(rollDeg);
    result.fovDeg = std::min(std::max(fovDeg, 20.0), 170.0);
    return result;
}

Json SphericalViewport::toJson() const {
    Json json = Json::object();
    json["yawDeg"] = yawDeg;
    json["pitchDeg"] = pitchDeg;
    json["rollDeg"] = rollDeg;
    json["fovDeg"] = fovDeg;
    if (fovPresetId != "linear") {
        json["fovPresetId"] = fovPresetId;
    }
    if (distortion != 0.0) {
        json["distortion"] = distortion;
    }
    return json;
}

SphericalViewport SphericalViewport::fromJson(const Json& object) {
    SphericalViewport viewport;
    viewport.yawDeg = parseDoubleOrNull(jsonMember(object, "yawDeg")).value_or(0.0);
    viewport.pitchDeg = parseDoubleOrNull(jsonMember(object, "pitchDeg")).value_or(0.0);
    viewport.rollDeg = parseDoubleOrNull(jsonMember(object, "rollDeg")).value_or(0.0);
    // The fallback is 90 like the member's default, not 0 as for the angles.
    viewport.fovDeg = parseDoubleOrNull(jsonMember(object, "fovDeg")).value_or(90.0);
    viewport.fovPresetId = strictText(object, "fovPresetId", "linear");
    viewport.distortion = parseDoubleOrNull(jsonMember(object, "distortion")).value_or(0.0);
    return viewport;
}

std::size_t valueHash(const SphericalViewport& viewport) {
    // Hashes the six fields that operator== compares; hashing anything equality ignores would let
    // equal viewports hash apart.
    return ValueHash::of(viewport.yawDeg, viewport.pitchDeg, viewport.rollDeg, viewport.fovDeg, viewport.fovPresetId,
                         viewport.distortion);
}

}  // namespace orvelle
