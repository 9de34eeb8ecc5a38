/*
 * Copies audio clips, works out their gain at a moment of the timeline, and writes and reads them
 * as JSON. Clips are handed out as pointers to const, so an edit goes through copyWith and yields
 * a new clip while holders of the old one see no change. fromJson limits the clip's own volume,
 * and gainAt limits the product of clip and track volume.
 */
#include "timeline/model/audio_clip.h"

#include <algorithm>
#include <cmath>

#include "core/json_read.h"
#include "core/json_write.h"
#include "timeline/model/audio_track.h"

namespace orvelle {

AudioClip::Ptr AudioClip::copyWith(const Changes& changes) const {
    auto copy = std::make_shared<AudioClip>(*this);
    copy->trackId = changes.trackId.value_or(trackId);
    copy->timelineStartMs = changes.timelineStartMs.value_or(timelineStartMs);
    copy->sourceStartMs = changes.sourceStartMs.value_or(sourceStartMs);
    copy->durationMs = changes.durationMs.value_or(durationMs);
    copy->muted = changes.muted.value_or(muted);
    copy->volume = changes.volume.value_or(volume);
    copy->fadeInMs = changes.fadeInMs.value_or(fadeInMs);
    copy->fadeOutMs = changes.fadeOutMs.value_or(fadeOutMs);
    // An unset name keeps the old label, so a copy can replace the label but not remove it.
    if (changes.name) {
        copy->name = changes.name;
    }
    return copy;
}

bool AudioClip::containsTimelineMs(double t) const {
    // With one clip at 0 lasting 1000 ms and the next at 1000, time 1000 belongs to the second
    // alone.
    return timelineStartMs <= t && t < timelineStartMs + durationMs;
}

double AudioClip::gainAt(const AudioTrack& track, double t) const {
    if (muted || track.muted || !containsTimelineMs(t)) {
        return 0.0;
    }
    // Limited only after the fades: volume 2 on a track at 4 gives 8, which halfway through a
    // fade-in is 4, already the ceiling.
    double gain = volume * track.volume;
    const double local = t - timelineStartMs;
    if (fadeInMs > 0 && local < static_cast<double>(fadeInMs)) {
        gain *= local / static_cast<double>(fadeInMs);
    }
    // In a 1000 ms clip with a 200 ms fade-out, 950 ms in leaves 50 / 200, a factor of 0.25. The
    // test above zero also rules out a division by zero.
    if (fadeOutMs > 0 && durationMs - local < static_cast<double>(fadeOutMs)) {
        gain *= (durationMs - local) / static_cast<double>(fadeOutMs);
    }
    // A volume read as NaN never reaches a player.
    return std::isfinite(gain) ? std::min(std::max(gain, 0.0), 4.0) : 0.0;
}

Json AudioClip::toJson() const {
    Json json = Json::object();
    json["id"] = id;
    json["trackId"] = trackId;
    json["assetId"] = assetId;
    json["timelineStartMs"] = timelineStartMs;
    json["sourceStartMs"] = sourceStartMs;
    json["durationMs"] = durationMs;
    json["muted"] = muted;
    json["volume"] = volume;
    json["fadeInMs"] = fadeInMs;
    json["fadeOutMs"] = fadeOutMs;
    putIfSet(json, "name", name);
    putIfSet(json, "linkedVideoClipId", linkedVideoClipId);
    return json;
}

AudioClip::Ptr AudioClip::fromJson(const Json& object) {
    auto clip = std::make_shared<AudioClip>();
    clip->id = strictTextOrNewId(object, "id");
    clip->trackId = strictText(object, "trackId", "");
    clip->assetId = strictText(object, "assetId", "");
    clip->timelineStartMs = asDoubleOrNull(jsonMember(object, "timelineStartMs")).value_or(0.0);
    clip->sourceStartMs = asDoubleOrNull(jsonMember(object, "sourceStartMs")).value_or(0.0);
    // A clip without a readable length gets 0, contains no time and so has gain 0 throughout.
    clip->durationMs = asDoubleOrNull(jsonMember(object, "durationMs")).value_or(0.0);
    clip->muted = asBoolOrNull(jsonMember(object, "muted")).value_or(false);
    clip->volume = limitAudioVolume(asDoubleOrNull(jsonMember(object, "volume")).value_or(1.0));
    clip->fadeInMs = asIntOrNull(jsonMember(object, "fadeInMs")).value_or(0);
    clip->fadeOutMs = asIntOrNull(jsonMember(object, "fadeOutMs")).value_or(0);
    clip->name = strictTextOrNull(object, "name");
    clip->linkedVideoClipId = strictTextOrNull(object, "linkedVideoClipId");
    return clip;
}

}  // namespace orvelle
