/*
 * Makes changed copies of an overlay clip and carries it to and from JSON. Edits go through
 * copyWith, which leaves the original as it was, since clips are shared as pointers to const.
 * toJson leaves out the parts that are at their absent state, and fromJson gives those parts the
 * same state back, so the two must be changed together.
 */
#include "timeline/model/overlay_clip.h"

#include <algorithm>

#include "core/json_read.h"
#include "timeline/model/timeline_enums.h"

namespace orvelle {

OverlayClip::Ptr OverlayClip::copyWith(const Changes& changes) const {
    // Starting from a full copy means a field without an entry in Changes carries over by itself.
    // The text and stopwatch objects are shared with the original, not duplicated.
    auto copy = std::make_shared<OverlayClip>(*this);
    copy->trackIndex = changes.trackIndex.value_or(trackIndex);
    copy->timelineStartMs = changes.timelineStartMs.value_or(timelineStartMs);
    copy->timelineEndMs = changes.timelineEndMs.value_or(timelineEndMs);
    copy->offset = changes.offset.value_or(offset);
    copy->size = changes.size.value_or(size);
    copy->dataRange = changes.dataRange.value_or(dataRange);
    copy->telemetryPolicy = changes.telemetryPolicy.value_or(telemetryPolicy);
    if (changes.text) {
        copy->text = changes.text;
    }
    if (changes.stopwatch) {
        copy->stopwatch = changes.stopwatch;
    }
    return copy;
}

Json OverlayClip::toJson() const {
    Json json = Json::object();
    json["clipId"] = clipId;
    json["overlayId"] = overlayId;
    json["trackIndex"] = trackIndex;
    json["timelineStartMs"] = timelineStartMs;
    json["timelineEndMs"] = timelineEndMs;
    json["surface"] = enumName(surface, kOverlaySurfaceNames);
    json["offset"] = Json{{"dx", offset.dx}, {"dy", offset.dy}};
    json["size"] = Json{{"w", size.w}, {"h", size.h}};
    json["dataRange"] = enumName(dataRange, kOverlayDataRangeNames);
    // An auto policy is left out; on reading, a missing policy is not an object and so becomes
    // auto again.
    if (telemetryPolicy.isPreferred()) {
        json["telemetryPolicy"] = telemetryPolicy.toJson();
    }
    if (text) {
        json["text"] = text->toJson();
    }
    if (stopwatch) {
        json["stopwatch"] = stopwatch->toJson();
    }
    return json;
}

OverlayClip::Ptr OverlayClip::fromJson(const Json& object) {
    auto clip = std::make_shared<OverlayClip>();
    clip->clipId = strictTextOrNewId(object, "clipId");
    clip->overlayId = strictText(object, "overlayId", "");
    // Clamped into 0 to kMaxTrackIndex: a stored -3 gives row 0, and so does a missing row.
    clip->trackIndex = std::min<int64_t>(
        std::max<int64_t>(0, asIntOrNull(jsonMember(object, "trackIndex")).value_or(0)), kMaxTrackIndex);
    clip->timelineStartMs = asDoubleOrNull(jsonMember(object, "timelineStartMs")).value_or(0.0);
    clip->timelineEndMs = asDoubleOrNull(jsonMember(object, "timelineEndMs")).value_or(0.0);
    clip->surface = enumFromName(jsonMember(object, "surface"), kOverlaySurfaceNames, OverlaySurface::video);
    const Json& offset = jsonMember(object, "offset");
    clip->offset = {asDoubleOrNull(jsonMember(offset, "dx")).value_or(0.0),
                    asDoubleOrNull(jsonMember(offset, "dy")).value_or(0.0)};
    const Json& size = jsonMember(object, "size");
    // Each side falls back separately to the default of OverlaySize: a size holding only w 0.5 is
    // read as 0.5 by 0.2.
    clip->size = {asDoubleOrNull(jsonMember(size, "w")).value_or(0.2),
                  asDoubleOrNull(jsonMember(size, "h")).value_or(0.2)};
    clip->dataRange =
        enumFromName(jsonMember(object, "dataRange"), kOverlayDataRangeNames, OverlayDataRange::overlaySpan);
    clip->telemetryPolicy = OverlayTelemetryPolicy::fromJson(jsonMember(object, "telemetryPolicy"));
    if (const Json& text = jsonMember(object, "text"); text.is_object()) {
        clip->text = TextOverlayData::fromJson(text);
    }
    // The stored object is kept whatever the overlay id. The default below serves only the
    // stopwatch overlay, also when its member holds something other than an object.
    if (const Json& stopwatch = jsonMember(object, "stopwatch"); stopwatch.is_object()) {
        clip->stopwatch = StopwatchOverlayData::fromJson(stopwatch);
    } else if (clip->overlayId == "stopwatch") {
        clip->stopwatch = std::make_shared<const StopwatchOverlayData>();
    }
    return clip;
}

}  // namespace orvelle
