/*
 * Copies, reads, writes and sorts the settings and view keyframes of 360 clips. Both are shared as
 * pointers to const, so an edit builds a new object while untouched parts stay shared with the old
 * one. The JSON leaves out switches that are at their default and fromJson fills them in, so a
 * default must be changed on both sides. Keyframes need not be stored in time order;
 * sortedReframeKeyframes provides it.
 */
#include "timeline/model/insta360_clip_settings.h"

#include <algorithm>

#include "core/json_read.h"
#include "core/json_write.h"
#include "timeline/model/keyframe_json.h"
#include "timeline/model/source_time_order.h"

namespace orvelle {

ReframeKeyframe::Ptr ReframeKeyframe::copyWith(const Changes& changes) const {
    // The interpolation is passed on unchanged, so another easing needs a keyframe built directly.
    return std::make_shared<const ReframeKeyframe>(ReframeKeyframe{changes.sourceTimeMs.value_or(sourceTimeMs),
                                                                   changes.viewport.value_or(viewport), interpolation,
                                                                   changes.lockAfter.value_or(lockAfter)});
}

Json ReframeKeyframe::toJson() const {
    return keyframeToJson(*this);
}

ReframeKeyframe::Ptr ReframeKeyframe::fromJson(const Json& object) {
    const Json& viewport = jsonMember(object, "viewport");
    // The time goes through parseDoubleOrNull, while flat keyframes use asDoubleOrNull; do not
    // swap one for the other without checking which stored forms each accepts.
    return std::make_shared<const ReframeKeyframe>(ReframeKeyframe{
        parseDoubleOrNull(jsonMember(object, "sourceTimeMs")).value_or(0.0),
        viewport.is_object() ? SphericalViewport::fromJson(viewport) : SphericalViewport{},
        strictText(object, "interpolation", "smooth"), asBoolOrNull(jsonMember(object, "lockAfter")).value_or(false)});
}

Insta360ClipSettings::Ptr Insta360ClipSettings::copyWith(const Changes& changes) const {
    // Copies the pointer to the keyframe list, not the keyframes, so both settings share one list
    // unless it is replaced below.
    auto copy = std::make_shared<Insta360ClipSettings>(*this);
    if (changes.defaultViewport) {
        copy->defaultViewport = *changes.defaultViewport;
    }
    // Being given is what counts, not the content: an empty list clears the keyframes, while
    // leaving it out keeps them.
    if (changes.keyframes) {
        copy->keyframes = *changes.keyframes;
    }
    return copy;
}

Insta360ClipSettings::Ptr Insta360ClipSettings::defaults() {
    // A new object on each call, so two defaults never share a pointer; compare their fields
    // instead.
    return std::make_shared<const Insta360ClipSettings>();
}

Json Insta360ClipSettings::toJson() const {
    Json json = Json::object();
    if (!enabled) {
        json["enabled"] = false;
    }
    // This switch defaults to on and the two locks to off, so each is written only in its other
    // state.
    if (!flowState) {
        json["flowState"] = false;
    }
    if (horizonLock) {
        json["horizonLock"] = true;
    }
    if (directionLock) {
        json["directionLock"] = true;
    }
    json["defaultViewport"] = defaultViewport.toJson();
    if (!keyframes->empty()) {
        json["keyframes"] = toJsonArray(*keyframes);
    }
    return json;
}

Insta360ClipSettings::Ptr Insta360ClipSettings::fromJson(const Json& object) {
    auto settings = std::make_shared<Insta360ClipSettings>();
    settings->enabled = asBoolOrNull(jsonMember(object, "enabled")).value_or(true);
    settings->flowState = asBoolOrNull(jsonMember(object, "flowState")).value_or(true);
    settings->horizonLock = asBoolOrNull(jsonMember(object, "horizonLock")).value_or(false);
    settings->directionLock = asBoolOrNull(jsonMember(object, "directionLock")).value_or(false);
    const Json& viewport = jsonMember(object, "defaultViewport");
    // Anything but an object leaves the viewport the new settings started with.
    if (viewport.is_object()) {
        settings->defaultViewport = SphericalViewport::fromJson(viewport);
    }
    settings->keyframes = readSharedRecordList<ReframeKeyframe>(jsonMember(object, "keyframes"));
    return settings;
}

ReframeKeyframeList sortedReframeKeyframes(const ReframeKeyframeList& keyframes) {
    const auto earlier = [](const ReframeKeyframe::Ptr& a, const ReframeKeyframe::Ptr& b) {
        return sourceTimeBefore(a->sourceTimeMs, b->sourceTimeMs);
    };
    // Input already in order comes back as the same list, without a copy. Equal times count as in
    // order, since neither is earlier.
    if (std::is_sorted(keyframes->begin(), keyframes->end(), earlier)) {
        return keyframes;
    }
    std::vector<ReframeKeyframe::Ptr> sorted = *keyframes;
    // Only pointers move, so the result holds the same keyframe objects. Times 300, 100, 100
    // become 100, 100, 300 with the two equal ones in their stored order.
    std::stable_sort(sorted.begin(), sorted.end(), earlier);
    return makeSharedList(std::move(sorted));
}

}  // namespace orvelle
