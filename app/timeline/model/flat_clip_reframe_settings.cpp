/*
 * Reads, writes, copies, hashes and sorts the keyframed reframing of flat clips. The JSON nests as
 * the types do, settings over keyframes over viewports, with each level handing its children to
 * the level below. Keyframes are put in time order only by sortedFlatReframeKeyframes, on a copy,
 * so the stored list keeps its own order.
 */
#include "timeline/model/flat_clip_reframe_settings.h"

#include <algorithm>

#include "core/json_read.h"
#include "core/json_write.h"
#include "core/value_hash.h"
#include "timeline/model/keyframe_json.h"
#include "timeline/model/source_time_order.h"

namespace orvelle {

Json FlatReframeViewport::toJson() const {
    Json json = Json::object();
    json["cropRect"] = cropRect.toJson();
    // No roll is left out and reads back as 0. A roll of -0.0 also compares equal to 0 and is left
    // out.
    if (rollDeg != 0.0) {
        json["rollDeg"] = rollDeg;
    }
    return json;
}

FlatReframeViewport FlatReframeViewport::fromJson(const Json& object) {
    const Json& rect = jsonMember(object, "cropRect");
    return {rect.is_object() ? readNormalizedRect(rect) : NormalizedRect::full(),
            asDoubleOrNull(jsonMember(object, "rollDeg")).value_or(0.0)};
}

std::size_t valueHash(const FlatReframeViewport& viewport) {
    // The defaulted operator== picks up a new field by itself but this list does not, so add the
    // field here too or values differing only in it will collide.
    return ValueHash::of(viewport.cropRect, viewport.rollDeg);
}

FlatReframeKeyframe FlatReframeKeyframe::copyWith(const Changes& changes) const {
    // Filled by position, so the order must follow the declaration: time, viewport, interpolation,
    // lock.
    return {changes.sourceTimeMs.value_or(sourceTimeMs), changes.viewport.value_or(viewport), interpolation,
            changes.lockAfter.value_or(lockAfter)};
}

Json FlatReframeKeyframe::toJson() const {
    return keyframeToJson(*this);
}

FlatReframeKeyframe FlatReframeKeyframe::fromJson(const Json& object) {
    const Json& viewport = jsonMember(object, "viewport");
    return {asDoubleOrNull(jsonMember(object, "sourceTimeMs")).value_or(0.0),
            viewport.is_object() ? FlatReframeViewport::fromJson(viewport) : FlatReframeViewport{},
            strictText(object, "interpolation", "smooth"),
            asBoolOrNull(jsonMember(object, "lockAfter")).value_or(false)};
}

std::size_t valueHash(const FlatReframeKeyframe& keyframe) {
    return ValueHash::of(keyframe.sourceTimeMs, keyframe.viewport, keyframe.interpolation, keyframe.lockAfter);
}

Json FlatClipReframeSettings::toJson() const {
    Json json = Json::object();
    // Enabled settings without keyframes write an empty object, which fromJson reads as enabled
    // again.
    if (!enabled) {
        json["enabled"] = false;
    }
    if (!keyframes.empty()) {
        json["keyframes"] = toJsonArray(keyframes);
    }
    return json;
}

FlatClipReframeSettings FlatClipReframeSettings::fromJson(const Json& object) {
    return {asBoolOrNull(jsonMember(object, "enabled")).value_or(true),
            readJsonObjectList(jsonMember(object, "keyframes"), FlatReframeKeyframe::fromJson)};
}

std::size_t valueHash(const FlatClipReframeSettings& settings) {
    return ValueHash::of(settings.enabled, settings.keyframes);
}

std::vector<FlatReframeKeyframe> sortedFlatReframeKeyframes(const std::vector<FlatReframeKeyframe>& keyframes) {
    std::vector<FlatReframeKeyframe> sorted = keyframes;
    // Sorting needs a strict weak ordering, which a plain < on doubles stops being once a NaN is
    // among them. The 360 keyframes use sourceTimeBefore too, so both kinds order alike.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return sourceTimeBefore(a.sourceTimeMs, b.sourceTimeMs); });
    return sorted;
}

}  // namespace orvelle
