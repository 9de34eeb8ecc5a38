/*
 * Copies, stores and loads the map overlay settings, and gives the display labels of their enums.
 * The limits on zoom and opacity are applied while loading, before the values reach copyWith,
 * which stores what it is given. Enums are saved by name and shown by label from separate tables,
 * so display wording stays out of saved projects.
 */
#include "overlays/model/map_overlay_settings.h"

#include <algorithm>

#include "core/clamp.h"
#include "core/json_read.h"
#include "overlays/model/overlay_settings_json.h"

namespace orvelle {

MapOverlaySettings::Ptr MapOverlaySettings::copyWith(const Changes& changes) const {
    auto result = std::make_shared<MapOverlaySettings>(*this);
    result->style_ = changes.style.value_or(style_);
    result->mode_ = changes.mode.value_or(mode_);
    // A zoom of 40 passed here is kept and saved as 40; only the next fromJson brings it down to
    // 18.
    result->followZoom_ = changes.followZoom.value_or(followZoom_);
    result->shape_ = changes.shape.value_or(shape_);
    result->layerOpacity_ = changes.layerOpacity.value_or(layerOpacity_);
    // The optional tells an explicit false from an unset value, so a flag can be switched off.
    result->showTrail_ = changes.showTrail.value_or(showTrail_);
    result->trailColorMode_ = changes.trailColorMode.value_or(trailColorMode_);
    result->trailColor_ = changes.trailColor.value_or(trailColor_);
    result->markerHeadingRotate_ = changes.markerHeadingRotate.value_or(markerHeadingRotate_);
    result->showNorthArrow_ = changes.showNorthArrow.value_or(showNorthArrow_);
    return result;
}

Json MapOverlaySettings::toJson() const {
    Json object = Json::object();
    object["style"] = enumName(style_, kMapStyleIdNames);
    // A project loaded with the "terrain3d" mode holds follow from then on, and saving writes the
    // name of follow.
    object["mode"] = enumName(mode_, kMapViewModeNames);
    object["followZoom"] = followZoom_;
    object["shape"] = enumName(shape_, kMapOverlayShapeNames);
    object["layerOpacity"] = layerOpacity_;
    object["showTrail"] = showTrail_;
    object["trailColorMode"] = enumName(trailColorMode_, kMapTrailColorModeNames);
    object["trailColor"] = trailColor_;
    object["markerHeadingRotate"] = markerHeadingRotate_;
    object["showNorthArrow"] = showNorthArrow_;
    return object;
}

MapOverlaySettings::Ptr MapOverlaySettings::fromJson(const Json& object) {
    // A wrongly typed value counts as missing, like everywhere else in the overlay settings, so
    // one bad key cannot make a whole project unopenable.
    const MapOverlaySettings defaults;
    // The explicit return type matters: without it the lambda would return a copy of each member,
    // and the reference check on the mode would work on that copy.
    const auto member = [&object](std::string_view key) -> const Json& { return jsonMember(object, key); };
    // Kept in 64 bits until it is clamped, so the narrowing to int below cannot wrap a huge stored
    // number into a plausible zoom. A stored 25 gives 18, 3 gives 11 and a missing key gives 15.
    const int64_t zoom = asIntOrNull(member("followZoom")).value_or(defaults.followZoom_);
    // A stored "terrain3d" mode reads as follow.
    const Json& mode = member("mode");
    // The type test must come first, since get_ref throws when the value is not a string. Any
    // other text or type selects overview, which is also the default.
    const bool follows = mode.is_string() && (mode.get_ref<const std::string&>() == "follow" ||
                                              mode.get_ref<const std::string&>() == "terrain3d");
    return defaults.copyWith({
        .style = enumFromName(member("style"), kMapStyleIdNames, defaults.style_),
        .mode = follows ? MapViewMode::follow : MapViewMode::overview,
        .followZoom = static_cast<int>(std::min<int64_t>(std::max<int64_t>(zoom, 11), 18)),
        .shape = enumFromName(member("shape"), kMapOverlayShapeNames, defaults.shape_),
        .layerOpacity = clampDouble(asDoubleOrNull(member("layerOpacity")).value_or(defaults.layerOpacity_), 0.0, 1.0),
        .showTrail = asBoolOrNull(member("showTrail")),
        .trailColorMode = enumFromName(member("trailColorMode"), kMapTrailColorModeNames, defaults.trailColorMode_),
        .trailColor = colorFromJson(member("trailColor")),
        .markerHeadingRotate = asBoolOrNull(member("markerHeadingRotate")),
        .showNorthArrow = asBoolOrNull(member("showNorthArrow")),
    });
}

// These overloads look up the label tables, not the name tables used for JSON, so a label can be
// reworded without affecting stored settings.
std::string_view labelOf(MapStyleId style) {
    return enumName(style, kMapStyleIdLabels);
}

std::string_view labelOf(MapViewMode mode) {
    return enumName(mode, kMapViewModeLabels);
}

std::string_view labelOf(MapOverlayShape shape) {
    return enumName(shape, kMapOverlayShapeLabels);
}

std::string_view labelOf(MapTrailColorMode mode) {
    return enumName(mode, kMapTrailColorModeLabels);
}

}  // namespace orvelle
