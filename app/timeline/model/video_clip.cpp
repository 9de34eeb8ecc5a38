/*
 * Computes the time span of a clip, copies clips with changes and converts them to and from JSON.
 * Edits go through copyWith, which returns a separate clip and leaves the original as it was. The
 * JSON writer omits several members at their default value, and the reader restores those same
 * defaults, so the two have to change together.
 */
#include "timeline/model/video_clip.h"

#include <algorithm>

#include "core/json_read.h"
#include "timeline/model/timeline_enums.h"
#include "core/json_write.h"

namespace orvelle {

double VideoClip::durationMs() const {
    // A source range of 2000 to 5000 gives 3000; one whose end lies before its start gives 0
    // instead of a negative length.
    return std::max(0.0, sourceOutMs - sourceInMs);
}

bool VideoClip::containsTimelineMs(double timelineMs) const {
    // At a cut where two clips touch, the end being excluded means that the time belongs to the
    // later clip alone. A clip of duration 0 contains no time.
    return timelineMs >= timelineStartMs && timelineMs < timelineStartMs + durationMs();
}

VideoClip::Ptr VideoClip::copyWith(const Changes& changes) const {
    // Copying the whole clip first carries over what Changes cannot name, such as clipId and
    // assetId.
    auto copy = std::make_shared<VideoClip>(*this);
    copy->timelineStartMs = changes.timelineStartMs.value_or(timelineStartMs);
    copy->sourceInMs = changes.sourceInMs.value_or(sourceInMs);
    copy->sourceOutMs = changes.sourceOutMs.value_or(sourceOutMs);
    copy->trackIndex = changes.trackIndex.value_or(trackIndex);
    copy->userRotation = changes.userRotation.value_or(userRotation);
    if (changes.framing) {
        copy->framing = *changes.framing;
    }
    // Absent keeps the current reframe, so it can be replaced here but not removed.
    if (changes.flatReframe) {
        copy->flatReframe = changes.flatReframe;
    }
    copy->linkedAudioEnabled = changes.linkedAudioEnabled.value_or(linkedAudioEnabled);
    // An empty list still counts as given and removes the bindings; only an absent one keeps them.
    if (changes.externalTelemetryBindings) {
        copy->externalTelemetryBindings = *changes.externalTelemetryBindings;
    }
    if (changes.clearPreferredTelemetryBindingId) {
        copy->preferredTelemetryBindingId.reset();
    } else if (changes.preferredTelemetryBindingId) {
        copy->preferredTelemetryBindingId = changes.preferredTelemetryBindingId;
    }
    if (changes.insta360) {
        copy->insta360 = changes.insta360;
    }
    return copy;
}

Json VideoClip::toJson() const {
    Json json = Json::object();
    json["clipId"] = clipId;
    json["assetId"] = assetId;
    json["timelineStartMs"] = timelineStartMs;
    json["sourceInMs"] = sourceInMs;
    json["sourceOutMs"] = sourceOutMs;
    // The main track is the reader's fallback, so a file without this member means track 0.
    if (trackIndex != 0) {
        json["trackIndex"] = trackIndex;
    }
    json["userRotation"] = userRotation;
    json["framing"] = framing.toJson();
    if (flatReframe) {
        json["flatReframe"] = flatReframe->toJson();
    }
    if (!linkedAudioEnabled) {
        json["linkedAudioEnabled"] = false;
    }
    if (!externalTelemetryBindings->empty()) {
        json["externalTelemetryBindings"] = toJsonArray(*externalTelemetryBindings);
    }
    putIfSet(json, "preferredTelemetryBindingId", preferredTelemetryBindingId);
    if (insta360) {
        json["insta360"] = insta360->toJson();
    }
    return json;
}

VideoClip::Ptr VideoClip::fromJson(const Json& object) {
    auto clip = std::make_shared<VideoClip>();
    clip->clipId = strictTextOrNewId(object, "clipId");
    clip->assetId = strictText(object, "assetId", "");
    clip->timelineStartMs = asDoubleOrNull(jsonMember(object, "timelineStartMs")).value_or(0.0);
    clip->sourceInMs = asDoubleOrNull(jsonMember(object, "sourceInMs")).value_or(0.0);
    clip->sourceOutMs = asDoubleOrNull(jsonMember(object, "sourceOutMs")).value_or(0.0);
    // Keeps the track between 0 and kMaxTrackIndex: -3 becomes 0, and a number that is too high
    // becomes the highest track.
    clip->trackIndex = std::min<int64_t>(
        std::max<int64_t>(0, asIntOrNull(jsonMember(object, "trackIndex")).value_or(0)), kMaxTrackIndex);
    clip->userRotation = asIntOrNull(jsonMember(object, "userRotation")).value_or(0);
    // A framing that is missing or not an object leaves the default one in place; the two optional
    // settings below stay unset in the same case.
    if (const Json& framing = jsonMember(object, "framing"); framing.is_object()) {
        clip->framing = ClipFraming::fromJson(framing);
    }
    if (const Json& flatReframe = jsonMember(object, "flatReframe"); flatReframe.is_object()) {
        clip->flatReframe = FlatClipReframeSettings::fromJson(flatReframe);
    }
    // Must fall back to true, since toJson writes this member only when it is false.
    clip->linkedAudioEnabled = asBoolOrNull(jsonMember(object, "linkedAudioEnabled")).value_or(true);
    clip->externalTelemetryBindings =
        readSharedRecordList<ExternalTelemetryBinding>(jsonMember(object, "externalTelemetryBindings"));
    clip->preferredTelemetryBindingId = strictTextOrNull(object, "preferredTelemetryBindingId");
    if (const Json& insta360 = jsonMember(object, "insta360"); insta360.is_object()) {
        clip->insta360 = Insta360ClipSettings::fromJson(insta360);
    }
    return clip;
}

}  // namespace orvelle
