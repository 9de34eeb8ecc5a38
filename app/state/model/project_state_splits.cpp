// Splits of audio and overlay clips (the video and GPS staging splits live with their own edits).
#include <cmath>
#include <vector>

#include "core/new_id.h"
#include "state/model/project_state.h"

namespace orvelle {

namespace {

// No part of a split audio or overlay clip is shorter than this.
constexpr double kSplitMarginMs = 50.0;
// A text overlay keeps at least this much on each side of a cut.
constexpr double kTextSplitMarginMs = 1000.0;

}  // namespace

bool ProjectState::splitAudioClip(const std::string& clipId, double timelineMs) {
    const AudioClip::Ptr clip = audioClipById(clipId);
    if (!clip || !(clip->timelineStartMs <= timelineMs && timelineMs < clip->timelineStartMs + clip->durationMs)) {
        return false;  // also a time that is not finite
    }
    const double leftMs = timelineMs - clip->timelineStartMs;
    if (leftMs <= kSplitMarginMs || leftMs >= clip->durationMs - kSplitMarginMs) {
        return false;
    }
    const double rightMs = clip->durationMs - leftMs;
    const AudioTrackPlacementResult placement =
        placeAudioClip(clip->trackId, rightMs, timelineMs, {.excludeClipId = clip->id});
    auto right = std::make_shared<AudioClip>(*clip);
    right->id = newId();
    right->trackId = placement.trackId;
    right->timelineStartMs = timelineMs;
    right->sourceStartMs = clip->sourceStartMs + leftMs;
    right->durationMs = rightMs;
    right->fadeInMs = 0;

    std::vector<AudioClip::Ptr> clips = *timeline_->audioClips;
    for (auto& existing : clips) {
        if (existing->id == clip->id) {
            existing = clip->copyWith({.durationMs = leftMs});
        }
    }
    clips.push_back(right);
    // The undo step holds the selection from before the split, so undo brings it back.
    recordUndoCheckpoint();
    clearItemSelections();
    selectedAudioClipId_ = right->id;
    selectedAudioTrackId_ = placement.trackId;
    setAudioTimeline(clips, placement.tracks, {.recordHistory = false});
    trackUsage("audio_clip_split");
    return true;
}

bool ProjectState::splitOverlayClip(const std::string& clipId, double timelineMs) {
    const OverlayClipList& list = timeline_->overlayClips;
    std::size_t index = 0;
    while (index < list->size() && (*list)[index]->clipId != clipId) {
        ++index;
    }
    if (index == list->size()) {
        return false;
    }
    const OverlayClip::Ptr clip = (*list)[index];
    if (!(clip->timelineStartMs <= timelineMs && timelineMs < clip->timelineEndMs)) {
        return false;  // also a time that is not finite
    }
    const double marginMs = clip->text ? kTextSplitMarginMs : kSplitMarginMs;
    if (timelineMs <= clip->timelineStartMs + marginMs || timelineMs >= clip->timelineEndMs - marginMs) {
        return false;
    }
    auto right = std::make_shared<OverlayClip>(*clip);
    right->clipId = newId();
    right->timelineStartMs = timelineMs;
    // Markers count from the clip's start: shifted back, they keep their timeline times.
    if (clip->stopwatch) {
        right->stopwatch = clip->stopwatch->shiftMarkers(clip->timelineStartMs - timelineMs);
    }
    std::vector<OverlayClip::Ptr> clips = *list;
    clips[index] = clip->copyWith({.timelineEndMs = timelineMs});
    clips.push_back(right);

    const bool preview = isAiPreviewOverlayClip(clip->clipId);
    if (preview) {
        aiPreviewClipIds_.insert(right->clipId);
    } else {
        recordUndoCheckpoint();
    }
    clearItemSelections();
    selectedOverlayClipId_ = right->clipId;
    applyTimelineKeepingVideoLayout(timeline_->copyWith({.overlayClips = makeSharedList(std::move(clips))}),
                                    {.persistentEdit = !preview, .recordHistory = false});
    trackUsage("timeline_overlay_split", {{"overlay_id", clip->overlayId}, {"track_index", clip->trackIndex}});
    return true;
}

}  // namespace orvelle
