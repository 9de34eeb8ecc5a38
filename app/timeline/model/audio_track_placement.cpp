/*
 * Chooses a track for a clip and a resting start for a dragged one, with the aim that clips of one
 * track do not overlap. Choosing a track tests a single candidate and opens a new track when the
 * span is taken there. Finding a start looks at the other clips of the same track, pushes the clip
 * back against the drag and turns to nearestFreeAudioStart when that does not settle it. The lists
 * passed in stay as they are.
 */
#include "timeline/model/audio_track_placement.h"

#include <algorithm>
#include <cmath>

#include "core/new_id.h"

namespace orvelle {

namespace {

double clipEndMs(const AudioClip& clip) {
    return clip.timelineStartMs + clip.durationMs;
}

bool spanOverlapsClip(double startMs, double durationMs, const AudioClip& clip) {
    return startMs < clipEndMs(clip) && startMs + durationMs > clip.timelineStartMs;
}

bool overlapsAny(const std::vector<AudioClip::Ptr>& clips, double startMs, double durationMs) {
    return std::any_of(clips.begin(), clips.end(),
                       [&](const AudioClip::Ptr& clip) { return spanOverlapsClip(startMs, durationMs, *clip); });
}

AudioTrack::Ptr newAudioTrack(std::size_t tracksBefore) {
    auto track = std::make_shared<AudioTrack>();
    track->id = newId();
    track->name = "Audio " + std::to_string(tracksBefore + 1);
    return track;
}

}  // namespace

bool audioSpanOverlaps(const std::vector<AudioClip::Ptr>& clips, const std::optional<std::string>& excludeClipId,
                       const std::string& trackId, double durationMs, double startMs) {
    return std::any_of(clips.begin(), clips.end(), [&](const AudioClip::Ptr& clip) {
        // An unset excludeClipId is unequal to every id, so no clip is left out then. Passing a
        // clip's own id keeps it from colliding with itself.
        return clip->trackId == trackId && clip->id != excludeClipId && spanOverlapsClip(startMs, durationMs, *clip);
    });
}

AudioTrackPlacementResult appendNewAudioTrack(const AudioTrackList& tracks) {
    // Copies the pointers only, so the old and the new list share their tracks.
    std::vector<AudioTrack::Ptr> extended = *tracks;
    AudioTrack::Ptr track = newAudioTrack(extended.size());
    extended.push_back(track);
    return {track->id, makeSharedList(std::move(extended))};
}

AudioTrackPlacementResult resolveAudioTrackPlacement(const std::vector<AudioClip::Ptr>& clips,
                                                     const AudioTrackList& tracks,
                                                     const std::optional<std::string>& preferredTrackId,
                                                     double durationMs, double startMs,
                                                     const std::optional<std::string>& excludeClipId,
                                                     bool forceNewTrack) {
    // Has to come before the candidate is picked, because front() needs a list that is not empty.
    if (tracks->empty()) {
        AudioTrack::Ptr track = newAudioTrack(0);
        return {track->id, makeSharedList(std::vector<AudioTrack::Ptr>{track})};
    }
    if (forceNewTrack) {
        return appendNewAudioTrack(tracks);
    }
    const AudioTrack* candidate = tracks->front().get();
    if (preferredTrackId) {
        const auto preferred = std::find_if(tracks->begin(), tracks->end(), [&](const AudioTrack::Ptr& track) {
            return track->id == *preferredTrackId;
        });
        if (preferred != tracks->end()) {
            candidate = preferred->get();
        }
    }
    // Only the candidate is tested: a gap on another existing track is not looked for.
    if (audioSpanOverlaps(clips, excludeClipId, candidate->id, durationMs, startMs)) {
        return appendNewAudioTrack(tracks);
    }
    return {candidate->id, tracks};
}

double freeAudioStartOnTrack(const std::vector<AudioClip::Ptr>& clips, const std::string& excludeClipId,
                             const std::string& trackId, double anchorStartMs, double durationMs,
                             double desiredStartMs) {
    const double desired = std::max(0.0, desiredStartMs);
    std::vector<AudioClip::Ptr> others;
    for (const auto& clip : clips) {
        if (clip->trackId == trackId && clip->id != excludeClipId) {
            others.push_back(clip);
        }
    }
    if (!overlapsAny(others, desired, durationMs)) {
        return desired;
    }
    // The direction of the whole resolution comes from the desired start.
    const bool later = anchorStartMs < desired;
    const bool earlier = anchorStartMs > desired;
    double start = desired;
    // One push can land the clip on a neighbour, so the pushing repeats. For a 100 ms clip dragged
    // from 0 to 350 with clips at 200 to 300 and 300 to 500, the first pass moves it to 200, the
    // second to 100, where it only touches the first clip.
    for (std::size_t pass = 0; pass <= others.size(); ++pass) {
        const double passStart = start;
        for (const auto& other : others) {
            // The left edge follows each push while the right edge stays where the pass began, so
            // a clip reached only by the pushed position may have to wait for the next pass.
            if (!(start < clipEndMs(*other) && passStart + durationMs > other->timelineStartMs)) {
                continue;
            }
            if (later) {
                const double candidate = other->timelineStartMs - durationMs;
                // No room is left before this clip, so the dragged clip goes back to where it came
                // from.
                if (candidate < 0.0) {
                    return anchorStartMs;
                }
                start = std::min(start, candidate);
            } else if (earlier) {
                start = std::max(start, clipEndMs(*other));
            } else {
                // The desired start, once raised to at least 0, equals the anchor, so there is no
                // direction to push in.
                return nearestFreeAudioStart(others, anchorStartMs, durationMs, desiredStartMs);
            }
        }
        if (start == passStart || !overlapsAny(others, start, durationMs)) {
            break;
        }
    }
    // The loop can also end with its passes used up, so the start is tested once more before it is
    // accepted.
    if (!overlapsAny(others, start, durationMs)) {
        return start;
    }
    return nearestFreeAudioStart(others, anchorStartMs, durationMs, desiredStartMs);
}

double nearestFreeAudioStart(const std::vector<AudioClip::Ptr>& trackClips, double anchorStartMs, double durationMs,
                             double desiredStartMs) {
    // Only these points are needed, since the nearest free start is the desired one itself, time 0
    // or a spot touching a clip.
    std::vector<double> candidates;
    const auto addCandidate = [&candidates](double startMs) {
        if (std::find(candidates.begin(), candidates.end(), startMs) == candidates.end()) {
            candidates.push_back(startMs);
        }
    };
    addCandidate(0.0);
    addCandidate(desiredStartMs);
    addCandidate(anchorStartMs);
    for (const auto& clip : trackClips) {
        addCandidate(clipEndMs(*clip));
        if (const double before = clip->timelineStartMs - durationMs; before >= 0.0) {
            addCandidate(before);
        }
    }
    const auto overlapsAt = [&](double startMs) {
        return startMs < 0.0 || overlapsAny(trackClips, startMs, durationMs);
    };
    std::optional<double> best;
    for (const double candidate : candidates) {
        // NaN candidates are never free: they would win every comparison otherwise.
        if (std::isnan(candidate) || overlapsAt(candidate)) {
            continue;
        }
        // The strict comparison keeps the first of two equally near starts. For a 100 ms clip
        // wanted at 350 with a clip at 300 to 500, both 500 and 200 are 150 away, and 500 wins
        // because a clip's end is added before the spot in front of it.
        if (!best || std::abs(candidate - desiredStartMs) < std::abs(*best - desiredStartMs)) {
            best = candidate;
        }
    }
    return best.value_or(anchorStartMs);
}

}  // namespace orvelle
