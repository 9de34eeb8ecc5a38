/*
 * Copies audio tracks, converts them to and from JSON, and holds the volume limit that
 * AudioClip::fromJson uses too. Tracks are handed out as pointers to const, so a change makes a
 * new track.
 */
#include "timeline/model/audio_track.h"

#include <algorithm>

#include "core/json_read.h"

namespace orvelle {

double limitAudioVolume(double volume) {
    // A volume of 6 becomes 4 and -1 becomes 0; a NaN fails both comparisons and comes out as NaN.
    return std::min(std::max(volume, 0.0), kMaxAudioVolume);
}

AudioTrack::Ptr AudioTrack::copyWith(const Changes& changes) const {
    auto copy = std::make_shared<AudioTrack>(*this);
    copy->name = changes.name.value_or(name);
    copy->muted = changes.muted.value_or(muted);
    copy->volume = changes.volume.value_or(volume);
    return copy;
}

Json AudioTrack::toJson() const {
    Json json = Json::object();
    json["id"] = id;
    json["name"] = name;
    json["muted"] = muted;
    json["volume"] = volume;
    return json;
}

AudioTrack::Ptr AudioTrack::fromJson(const Json& object) {
    auto track = std::make_shared<AudioTrack>();
    track->id = strictTextOrNewId(object, "id");
    track->name = strictText(object, "name", "Audio");
    track->muted = asBoolOrNull(jsonMember(object, "muted")).value_or(false);
    track->volume = limitAudioVolume(asDoubleOrNull(jsonMember(object, "volume")).value_or(1.0));
    return track;
}

}  // namespace orvelle
