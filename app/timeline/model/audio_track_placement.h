#pragma once

#include <optional>
#include <string>
#include <vector>

#include "timeline/model/audio_clip.h"
#include "timeline/model/audio_track.h"

// Where audio clips go so that no two clips of one track overlap: the track a new or changed
// clip lands on, and where a clip dragged along its track comes to rest. A span [start,
// start + duration) overlaps a clip when start < clip end and start + duration > clip start, so
// touching spans do not overlap. Pure functions over lists; they change nothing.

namespace orvelle {

struct AudioTrackPlacementResult {
    // The track that receives the clip.
    std::string trackId;
    // The complete track list to store, with a track opened for the clip.
    AudioTrackList tracks;
};

// True when a clip of `trackId`, other than `excludeClipId`, overlaps the span.
bool audioSpanOverlaps(const std::vector<AudioClip::Ptr>& clips, const std::optional<std::string>& excludeClipId,
                       const std::string& trackId, double durationMs, double startMs);

// The list with a new track appended ("Audio " + the count before it + 1, a fresh id, unmuted,
// volume 1), and that track's id. Names can repeat after tracks were removed.
AudioTrackPlacementResult appendNewAudioTrack(const AudioTrackList& tracks);

// With no tracks: "Audio 1" alone. With forceNewTrack: a new track. Else the preferred track
// when it exists (the first track otherwise), or a new track when the span overlaps a clip there.
AudioTrackPlacementResult resolveAudioTrackPlacement(const std::vector<AudioClip::Ptr>& clips,
                                                     const AudioTrackList& tracks,
                                                     const std::optional<std::string>& preferredTrackId,
                                                     double durationMs, double startMs,
                                                     const std::optional<std::string>& excludeClipId,
                                                     bool forceNewTrack);

// Where a clip of `durationMs` dragged from `anchorStartMs` towards `desiredStartMs` on
// `trackId` comes to rest: it is pushed back out of the clips it runs into, in the direction of
// the drag, and falls back to the nearest free start.
double freeAudioStartOnTrack(const std::vector<AudioClip::Ptr>& clips, const std::string& excludeClipId,
                             const std::string& trackId, double anchorStartMs, double durationMs,
                             double desiredStartMs);

// Among 0, the desired start, the anchor, and each clip's end and (when not negative) its start
// minus the duration: the free one nearest the desired start, the earlier candidate on a tie;
// the anchor when none is free.
double nearestFreeAudioStart(const std::vector<AudioClip::Ptr>& trackClips, double anchorStartMs, double durationMs,
                             double desiredStartMs);

}  // namespace orvelle
