/*
 * Measures, copies and stores a span of GPS track lying on the timeline. The length is derived
 * from the source points, and containsTimelineMs builds on it, so moving either point also changes
 * the timeline range.
 */
#include "timeline/model/gps_staging_clip.h"

#include <algorithm>

#include "core/json_read.h"
#include "core/json_write.h"

namespace orvelle {

double GpsStagingClip::lengthMs() const {
    // An out-point before the in-point counts as empty: in 500 and out 300 give 0, not -200.
    return std::max(0.0, sourceOutMs - sourceInMs);
}

bool GpsStagingClip::containsTimelineMs(double timelineMs) const {
    // The end is excluded so that abutting clips do not both claim the boundary: start 1000 with
    // length 500 holds 1000 but not 1500.
    return timelineStartMs <= timelineMs && timelineMs < timelineStartMs + lengthMs();
}

GpsStagingClip::Ptr GpsStagingClip::copyWith(const Changes& changes) const {
    auto copy = std::make_shared<GpsStagingClip>(*this);
    // Fields change independently: a new sourceInMs alone leaves the timeline start in place, so
    // trimming the front must set both.
    copy->timelineStartMs = changes.timelineStartMs.value_or(timelineStartMs);
    copy->sourceInMs = changes.sourceInMs.value_or(sourceInMs);
    copy->sourceOutMs = changes.sourceOutMs.value_or(sourceOutMs);
    return copy;
}

Json GpsStagingClip::toJson() const {
    Json json = Json::object();
    json["clipId"] = clipId;
    json["assetId"] = assetId;
    json["timelineStartMs"] = timelineStartMs;
    json["sourceInMs"] = sourceInMs;
    json["sourceOutMs"] = sourceOutMs;
    putIfSet(json, "manualOffsetMs", manualOffsetMs);
    return json;
}

GpsStagingClip::Ptr GpsStagingClip::fromJson(const Json& object) {
    auto clip = std::make_shared<GpsStagingClip>();
    clip->clipId = strictTextOrNewId(object, "clipId");
    clip->assetId = strictText(object, "assetId", "");
    clip->timelineStartMs = asDoubleOrNull(jsonMember(object, "timelineStartMs")).value_or(0.0);
    clip->sourceInMs = asDoubleOrNull(jsonMember(object, "sourceInMs")).value_or(0.0);
    clip->sourceOutMs = asDoubleOrNull(jsonMember(object, "sourceOutMs")).value_or(0.0);
    // No fallback to 0, so a missing offset stays distinct from a stored 0.
    clip->manualOffsetMs = asDoubleOrNull(jsonMember(object, "manualOffsetMs"));
    return clip;
}

}  // namespace orvelle
