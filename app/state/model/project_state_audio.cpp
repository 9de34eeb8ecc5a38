// Audio tracks and clips of ProjectState: placement, the audio part of the timeline, trims,
// moves, the inspector settings and deletion.
#include "state/model/project_state.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/clamp.h"

namespace orvelle {

namespace {

// The floor for both trim previews: neither handle can shorten a clip below 50 ms, and a drag past
// that point stops there.
constexpr double kMinAudioClipMs = 50.0;
constexpr double kVolumeToleranceMs = 0.001;
// A trim that moved its edge by less than this counts as no trim.
constexpr double kTrimToleranceMs = 0.5;

// The tracks that carry at least one of the clips, in their order.
AudioTrackList audioTracksInUse(const std::vector<AudioClip::Ptr>& clips, const AudioTrackList& tracks) {
    // Collecting the ids first keeps the work to one pass over the clips and one over the tracks.
    // A track id that several clips share is stored once.
    std::unordered_set<std::string> used;
    for (const auto& clip : clips) {
        used.insert(clip->trackId);
    }
    std::vector<AudioTrack::Ptr> kept;
    for (const auto& track : *tracks) {
        if (used.contains(track->id)) {
            kept.push_back(track);
        }
    }
    // The kept tracks are a subset in the same order, so equal sizes mean that nothing was dropped
    // and the existing shared list can be reused.
    return kept.size() == tracks->size() ? tracks : makeSharedList(std::move(kept));
}

// Works on a copy, so whoever still holds the shared list sees no change. The new clip takes the
// position of the one with its id; an unknown id gives back an unchanged copy.
std::vector<AudioClip::Ptr> withAudioClipReplaced(const AudioClipList& clips, const AudioClip::Ptr& clip) {
    std::vector<AudioClip::Ptr> changed = *clips;
    for (auto& existing : changed) {
        if (existing->id == clip->id) {
            existing = clip;
        }
    }
    return changed;
}

}  // namespace

// ---- Lookups

AudioTrack::Ptr ProjectState::audioTrackById(const std::string& trackId) const {
    for (const auto& track : *timeline_->audioTracks) {
        if (track->id == trackId) {
            return track;
        }
    }
    return nullptr;
}

AudioClip::Ptr ProjectState::audioClipById(const std::string& clipId) const {
    for (const auto& clip : *timeline_->audioClips) {
        if (clip->id == clipId) {
            return clip;
        }
    }
    return nullptr;
}

AudioAsset::Ptr ProjectState::audioAssetById(const std::string& assetId) const {
    for (const auto& asset : *audioAssets_) {
        if (asset->id == assetId) {
            return asset;
        }
    }
    return nullptr;
}

// ---- Placement and the audio part of the timeline

AudioTrackPlacementResult ProjectState::placeAudioClip(const std::optional<std::string>& preferredTrackId,
                                                       double durationMs, double startMs,
                                                       const AudioPlacementOptions& options) const {
    // Only computes a placement. The result carries its own track list, and a caller that uses the
    // returned track id has to store that list along with the clip.
    return resolveAudioTrackPlacement(*timeline_->audioClips, timeline_->audioTracks, preferredTrackId, durationMs,
                                      startMs, options.excludeClipId, options.forceNewTrack);
}

void ProjectState::keepSelectedAudioTrackValid(const AudioTrackList& tracks) {
    if (!selectedAudioTrackId_) {
        return;
    }
    const bool present = std::any_of(tracks->begin(), tracks->end(), [this](const AudioTrack::Ptr& track) {
        return track->id == *selectedAudioTrackId_;
    });
    if (!present) {
        // The selection falls back to the first track that remains, or to none when the list is
        // empty, so it never names a track missing from the passed list.
        selectedAudioTrackId_ = tracks->empty() ? std::nullopt : std::optional(tracks->front()->id);
    }
}

void ProjectState::setAudioTimeline(const std::vector<AudioClip::Ptr>& clips, const AudioTrackList& tracks,
                                    TimelineEditOptions options) {
    applyAudioPart(timeline_, clips, tracks, options);
}

// Takes the base timeline as a parameter so that a caller can pass one other than the current;
// setAudioTimeline passes timeline_. Tracks without a clip are dropped here, so an empty track
// does not outlive this call.
void ProjectState::applyAudioPart(const Timeline::Ptr& base, const std::vector<AudioClip::Ptr>& clips,
                                  const AudioTrackList& tracks, TimelineEditOptions options) {
    // Clips stay exactly as passed, also those on a track that is not in the list.
    const AudioTrackList kept = audioTracksInUse(clips, tracks);
    // Checked against the pruned list, because a selected track that has just lost its last clip
    // has to lose the selection too.
    keepSelectedAudioTrackValid(kept);
    applyTimeline(base->copyWith({.audioTracks = kept, .audioClips = makeSharedList(clips)}), options);
}

AudioTrack::Ptr ProjectState::ensureAudioTrack() {
    if (!timeline_->audioTracks->empty()) {
        return timeline_->audioTracks->front();
    }
    // Stored directly: an empty track is no edit of its own, and the next setAudioTimeline drops
    // it again when no clip lands on it.
    const AudioTrackPlacementResult created = appendNewAudioTrack(timeline_->audioTracks);
    const Timeline::Ptr timeline = timeline_->copyWith({.audioTracks = created.tracks});
    // The resolver is derived from the same new timeline and stored together with it, so the two
    // stay in step.
    storeTimeline(timeline, resolver().withTimeline(timeline));
    selectedAudioTrackId_ = created.trackId;
    return created.tracks->front();
}

// ---- Trims

double ProjectState::audioAssetDurationMs(const AudioClip& clip) const {
    const AudioAsset::Ptr asset = audioAssetById(clip.assetId);
    // Without the asset, the end of the clip's present source range stands in for its length: a
    // source start of 200 and a duration of 1000 give 1200.
    return asset ? static_cast<double>(asset->durationMs) : std::round(clip.sourceStartMs + clip.durationMs);
}

void ProjectState::previewAudioClipTrimEnd(const std::string& clipId, double sourceEndMs) {
    const AudioClip::Ptr clip = audioClipById(clipId);
    // A NaN would slip through the min and max below and end as a 50 ms clip, so it is turned away
    // here. Infinite values need no check, as the clamp brings them into range.
    if (!clip || std::isnan(sourceEndMs)) {
        return;
    }
    // Bounds for the end within the source. With a source start of 1000 and an asset of 5000 ms
    // they are 1050 and 5000: a request for 900 gives a 50 ms clip, one for 6000 gives 4000 ms.
    const double low = clip->sourceStartMs + kMinAudioClipMs;
    const double high = audioAssetDurationMs(*clip);
    // An asset that ends before the shortest clip would cross the bounds: the clip stays.
    if (low > high) {
        return;
    }
    const double endMs = std::min(std::max(sourceEndMs, low), high);
    // The subtraction can round to slightly less than the minimum even though the end was clamped,
    // so the floor is applied again.
    const double durationMs = std::max(kMinAudioClipMs, endMs - clip->sourceStartMs);
    setAudioTimeline(withAudioClipReplaced(timeline_->audioClips, clip->copyWith({.durationMs = durationMs})),
                     timeline_->audioTracks, {.persistentEdit = false});
}

void ProjectState::previewAudioClipTrimStart(const std::string& clipId, double sourceStartMs, double timelineStartMs) {
    const AudioClip::Ptr clip = audioClipById(clipId);
    // The timeline start is stored as passed, so it has to be finite. The source start is clamped
    // below, so only NaN has to be refused there.
    if (!clip || std::isnan(sourceStartMs) || !std::isfinite(timelineStartMs)) {
        return;
    }
    // The latest start that leaves 50 ms before the clip's source end. A clip from 1000 with a
    // duration of 3000 ends at 4000, so its start may go up to 3950.
    const double sourceHigh = clip->sourceStartMs + clip->durationMs - kMinAudioClipMs;
    const double durationHigh = audioAssetDurationMs(*clip);
    // A clip shorter than the shortest clip, or an asset that is, would cross the bounds: the clip stays.
    if (sourceHigh < 0.0 || durationHigh < kMinAudioClipMs) {
        return;
    }
    const double source = std::min(std::max(sourceStartMs, 0.0), sourceHigh);
    // The duration shrinks by as much as the source start advances, which holds the source end in
    // place: moving the start from 1000 to 1500 turns 3000 ms into 2500 ms.
    const double durationMs =
        std::min(std::max(clip->durationMs - (source - clip->sourceStartMs), kMinAudioClipMs), durationHigh);
    setAudioTimeline(
        withAudioClipReplaced(
            timeline_->audioClips,
            clip->copyWith({.timelineStartMs = timelineStartMs, .sourceStartMs = source, .durationMs = durationMs})),
        timeline_->audioTracks, {.persistentEdit = false});
}

// Ends a trim drag. The last preview is already in timeline_, so the trimmed values are read from
// there, while clipBeforeDrag supplies the state to return to.
void ProjectState::commitAudioClipTrim(const std::string& clipId, const AudioClip& clipBeforeDrag, bool trimmed) {
    const AudioClip::Ptr clip = audioClipById(clipId);
    if (!clip) {
        return;
    }
    // Puts the clip from before the drag back, so a tiny drift from the previews does not stay: a
    // duration that went from 2000 to 2000.3 returns to 2000.
    if (!trimmed) {
        setAudioTimeline(withAudioClipReplaced(timeline_->audioClips, std::make_shared<AudioClip>(clipBeforeDrag)),
                         timeline_->audioTracks, {.persistentEdit = false});
        return;
    }
    // A trim that runs into a neighbour moves the clip to a newly opened track.
    const AudioTrackPlacementResult placement =
        placeAudioClip(clip->trackId, clip->durationMs, clip->timelineStartMs, {.excludeClipId = clip->id});
    // The track list from the placement has to go in with the clip, since a newly opened track
    // exists only there. If the clip was alone on its old track, that track is dropped by the same
    // call.
    setAudioTimeline(withAudioClipReplaced(timeline_->audioClips, clip->copyWith({.trackId = placement.trackId})),
                     placement.tracks);
}

void ProjectState::commitAudioClipTrimEnd(const std::string& clipId, const AudioClip& clipBeforeDrag) {
    const AudioClip::Ptr clip = audioClipById(clipId);
    // An end trim changes only the duration, so that is all it compares. A missing clip yields
    // false, which does no harm because commitAudioClipTrim looks the clip up again and returns.
    commitAudioClipTrim(clipId, clipBeforeDrag,
                        clip && std::abs(clip->durationMs - clipBeforeDrag.durationMs) >= kTrimToleranceMs);
}

void ProjectState::commitAudioClipTrimStart(const std::string& clipId, const AudioClip& clipBeforeDrag) {
    const AudioClip::Ptr clip = audioClipById(clipId);
    // Both starts have to be within the tolerance to count as unchanged; a shift of either one is
    // a trim. A missing clip counts as changed here, and commitAudioClipTrim then returns without
    // an edit.
    const bool unchanged = clip && std::abs(clip->sourceStartMs - clipBeforeDrag.sourceStartMs) < kTrimToleranceMs &&
                           std::abs(clip->timelineStartMs - clipBeforeDrag.timelineStartMs) < kTrimToleranceMs;
    commitAudioClipTrim(clipId, clipBeforeDrag, !unchanged);
}

// ---- Move

void ProjectState::previewAudioClipMove(const std::string& clipId, AudioMoveTarget target,
                                        const std::optional<std::string>& trackId, double anchorStartMs,
                                        double desiredStartMs) {
    const AudioClip::Ptr clip = audioClipById(clipId);
    if (!clip || !std::isfinite(desiredStartMs) || !std::isfinite(anchorStartMs)) {
        return;
    }
    const double desired = std::max(0.0, desiredStartMs);
    // The appended track goes into this local list first and reaches the timeline only with the
    // clip, in the one applyTimeline call at the end.
    AudioTrackList tracks = timeline_->audioTracks;
    std::string targetTrackId;
    // On a new track this start is used as it is, since no other clip is there to avoid. On an
    // existing track it is replaced by a free position.
    double startMs = desired;
    if (target == AudioMoveTarget::newTrack) {
        const AudioTrackPlacementResult appended = appendNewAudioTrack(tracks);
        tracks = appended.tracks;
        targetTrackId = appended.trackId;
    } else {
        // Without a track id the clip moves along its own track.
        targetTrackId = trackId.value_or(clip->trackId);
        // A clip moved onto a track that does not exist would be on no track at all.
        if (!audioTrackById(targetTrackId)) {
            return;
        }
        startMs = freeAudioStartOnTrack(*timeline_->audioClips, clip->id, targetTrackId, anchorStartMs,
                                        clip->durationMs, desired);
    }
    // Set only after the last early return, so a rejected move leaves the selection alone.
    selectedAudioTrackId_ = targetTrackId;
    // A track the move leaves empty stays: dropping it would shift the rows under the pointer, and
    // the next move would find the spare row again and open yet another track. The whole drag is
    // one undo step, so an undo still takes back a track it opened.
    const std::vector<AudioClip::Ptr> clips = withAudioClipReplaced(
        timeline_->audioClips, clip->copyWith({.trackId = targetTrackId, .timelineStartMs = startMs}));
    // Goes straight to applyTimeline, because setAudioTimeline would prune the emptied tracks.
    applyTimeline(timeline_->copyWith({.audioTracks = tracks, .audioClips = makeSharedList(clips)}),
                  {.persistentEdit = false});
}

// ---- Inspector settings

void ProjectState::applyAudioTrackChange(const AudioTrack::Ptr& track) {
    // The checkpoint has to come before the change, so that undo returns to the old track. It is
    // recorded unconditionally, so callers first rule out edits that change nothing.
    recordUndoCheckpoint();
    std::vector<AudioTrack::Ptr> tracks = *timeline_->audioTracks;
    for (auto& existing : tracks) {
        if (existing->id == track->id) {
            existing = track;
        }
    }
    // Applied without the pruning of setAudioTimeline, so changing a setting does not drop tracks
    // that hold no clip.
    applyTimeline(timeline_->copyWith({.audioTracks = makeSharedList(std::move(tracks))}));
}

void ProjectState::applyAudioClipChange(const AudioClip::Ptr& clip) {
    // As with tracks, the checkpoint precedes the edit, and the callers filter out values that are
    // already set.
    recordUndoCheckpoint();
    applyTimeline(
        timeline_->copyWith({.audioClips = makeSharedList(withAudioClipReplaced(timeline_->audioClips, clip))}));
}

void ProjectState::renameAudioTrack(const std::string& trackId, const std::string& name) {
    const AudioTrack::Ptr track = audioTrackById(trackId);
    if (track && track->name != name) {
        applyAudioTrackChange(track->copyWith({.name = name}));
    }
}

void ProjectState::setAudioTrackMuted(const std::string& trackId, bool muted) {
    const AudioTrack::Ptr track = audioTrackById(trackId);
    if (track && track->muted != muted) {
        applyAudioTrackChange(track->copyWith({.muted = muted}));
        // Requested after the change is applied, so that the new flag is already in the timeline.
        requestAudioPreviewSync();
    }
}

void ProjectState::setAudioTrackVolume(const std::string& trackId, double volume) {
    const AudioTrack::Ptr track = audioTrackById(trackId);
    if (!track || std::isnan(volume)) {
        return;
    }
    const double clamped = std::min(std::max(volume, 0.0), kMaxAudioVolume);
    // Compares the clamped value, so pushing the volume further up at the maximum, or further down
    // at 0, adds no undo step.
    if (std::abs(clamped - track->volume) >= kVolumeToleranceMs) {
        applyAudioTrackChange(track->copyWith({.volume = clamped}));
    }
}

void ProjectState::renameAudioClip(const std::string& clipId, const std::string& name) {
    const AudioClip::Ptr clip = audioClipById(clipId);
    if (clip && clip->name != name) {
        applyAudioClipChange(clip->copyWith({.name = name}));
    }
}

void ProjectState::setAudioClipMuted(const std::string& clipId, bool muted) {
    const AudioClip::Ptr clip = audioClipById(clipId);
    if (clip && clip->muted != muted) {
        applyAudioClipChange(clip->copyWith({.muted = muted}));
        requestAudioPreviewSync();
    }
}

void ProjectState::setAudioClipVolume(const std::string& clipId, double volume) {
    const AudioClip::Ptr clip = audioClipById(clipId);
    if (!clip || std::isnan(volume)) {
        return;
    }
    const double clamped = std::min(std::max(volume, 0.0), kMaxAudioVolume);
    if (std::abs(clamped - clip->volume) >= kVolumeToleranceMs) {
        applyAudioClipChange(clip->copyWith({.volume = clamped}));
    }
}

std::optional<int64_t> ProjectState::audioFadeValue(const AudioClip& clip, double fadeMs) const {
    // NaN has no place in the range, so the empty result tells the fade setters to leave the clip
    // alone.
    if (std::isnan(fadeMs)) {
        return std::nullopt;
    }
    const int64_t high = saturatingInt64(std::round(clip.durationMs));
    // Limits a fade to between 0 and the rounded clip length. For a clip of 1500.4 ms, a fade of
    // 2000 becomes 1500 and one of -20 becomes 0. The inner max keeps the upper bound from falling
    // below 0.
    return std::min(std::max(saturatingInt64(std::round(fadeMs)), int64_t{0}), std::max<int64_t>(high, 0));
}

void ProjectState::setAudioClipFadeInMs(const std::string& clipId, double fadeInMs) {
    const AudioClip::Ptr clip = audioClipById(clipId);
    const auto value = clip ? audioFadeValue(*clip, fadeInMs) : std::nullopt;
    // A value exists only when the clip was found, so the clip can be dereferenced here without a
    // check of its own.
    if (value && *value != clip->fadeInMs) {
        applyAudioClipChange(clip->copyWith({.fadeInMs = *value}));
    }
}

void ProjectState::setAudioClipFadeOutMs(const std::string& clipId, double fadeOutMs) {
    const AudioClip::Ptr clip = audioClipById(clipId);
    const auto value = clip ? audioFadeValue(*clip, fadeOutMs) : std::nullopt;
    if (value && *value != clip->fadeOutMs) {
        applyAudioClipChange(clip->copyWith({.fadeOutMs = *value}));
    }
}

void ProjectState::resetAudioClipMix(const std::string& clipId) {
    const AudioClip::Ptr clip = audioClipById(clipId);
    // The volume is compared exactly, so a volume of 0.9995 is still reset, although the volume
    // setter would ignore so small a step.
    if (!clip || (clip->volume == 1.0 && !clip->muted && clip->fadeInMs == 0 && clip->fadeOutMs == 0)) {
        return;
    }
    // All four settings change in one call, so a single undo brings them back together.
    applyAudioClipChange(clip->copyWith({.muted = false, .volume = 1.0, .fadeInMs = 0, .fadeOutMs = 0}));
}

// ---- Delete

void ProjectState::deleteAudioClip(const std::string& clipId) {
    const AudioClip::Ptr clip = audioClipById(clipId);
    if (!clip) {
        return;
    }
    // Taken before the assets, the selection and the timeline change, so the one checkpoint
    // precedes the whole deletion.
    recordUndoCheckpoint();
    std::vector<AudioClip::Ptr> kept;
    bool assetStillUsed = false;
    for (const auto& existing : *timeline_->audioClips) {
        if (existing->id != clipId) {
            kept.push_back(existing);
            // Several clips can share one asset. Deleting one of two leaves the asset in the
            // project; deleting the second removes it.
            assetStillUsed = assetStillUsed || existing->assetId == clip->assetId;
        }
    }
    if (!assetStillUsed) {
        std::vector<AudioAsset::Ptr> assets;
        for (const auto& asset : *audioAssets_) {
            if (asset->id != clip->assetId) {
                assets.push_back(asset);
            }
        }
        // A new list replaces the old one, which is not modified for anyone who still holds it.
        audioAssets_ = makeSharedList(std::move(assets));
    }
    if (selectedAudioClipId_ == clipId) {
        selectedAudioClipId_.reset();
    }
    // History is switched off because the checkpoint above already covers this edit. If the clip
    // was the last on its track, the track goes as well, and a selection on it moves to the first
    // remaining track.
    setAudioTimeline(kept, timeline_->audioTracks, {.recordHistory = false});
}

}  // namespace orvelle
