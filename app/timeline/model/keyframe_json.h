#pragma once

#include "core/json.h"

namespace orvelle {

// The JSON form both reframe keyframe kinds share: the viewport is written by its own type, and
// the interpolation and lock are left out at their defaults ("smooth", unlocked).
template <typename Keyframe>
Json keyframeToJson(const Keyframe& keyframe) {
    Json json = Json::object();
    json["sourceTimeMs"] = keyframe.sourceTimeMs;
    json["viewport"] = keyframe.viewport.toJson();
    if (keyframe.interpolation != "smooth") {
        json["interpolation"] = keyframe.interpolation;
    }
    if (keyframe.lockAfter) {
        json["lockAfter"] = true;
    }
    return json;
}

}  // namespace orvelle
