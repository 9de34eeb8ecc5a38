/*
 * Derives edited framings, converts them to and from JSON and hashes them over the two fields that
 * equality compares.
 */
#include "timeline/model/clip_framing.h"

#include "core/json_read.h"
#include "core/value_hash.h"

namespace orvelle {

ClipFraming ClipFraming::withCropRect(const NormalizedRect& rect, std::optional<ClipFrameMode> newMode) const {
    return {newMode.value_or(mode), rect};
}

Json ClipFraming::toJson() const {
    Json json = Json::object();
    json["mode"] = enumName(mode, kClipFrameModeNames);
    json["cropRect"] = cropRect.toJson();
    return json;
}

ClipFraming ClipFraming::fromJson(const Json& object) {
    const Json& rect = jsonMember(object, "cropRect");
    // Mode and rectangle fall back separately, so an unusable rectangle does not lose a stored
    // "fit".
    return {enumFromName(jsonMember(object, "mode"), kClipFrameModeNames, ClipFrameMode::crop),
            rect.is_object() ? readNormalizedRect(rect) : NormalizedRect::full()};
}

std::size_t valueHash(const ClipFraming& framing) {
    return ValueHash::of(framing.mode, framing.cropRect);
}

}  // namespace orvelle
