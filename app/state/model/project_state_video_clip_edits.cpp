// The ripple entry and the edits of whole video clips: delete, trim, move and split.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "analytics/model/desktop_analytics.h"
#include "core/clamp.h"
#include "core/new_id.h"
#include "state/model/project_state.h"
#include "timeline/model/ripple.h"
#include "timeline/model/timeline_normalization.h"
#include "timeline/model/video_clip_edits.h"

namespace orvelle {

namespace {

// A trim that moved an edge by less than this is undone instead of committed.
constexpr double kChangeThresholdMs = 0.5;
// A clip that starts this close to another's end follows it without a gap.
constexpr double kAdjacentToleranceMs = 0.5;

// Used for each step of a drag: the timeline changes, but nothing is notified, persisted or
// recorded until the matching commit method runs.
constexpr TimelineEditOptions kLiveDragStep{.notify = false, .persistentEdit = false, .recordHistory = false};

double projectStateVideoClipEditsEndOf(const VideoClip& clip) {
    return clip.timelineStartMs + clip.durationMs();
}

// The list with every clip other than `clipId` that starts at or after `fromMs` moved by `deltaMs`.
VideoClipList shiftClipsFrom(const VideoClipList& clips, const std::string& clipId, double fromMs, double deltaMs) {
    std::vector<VideoClip::Ptr> shifted;
    shifted.reserve(clips->size());
    for (const auto& clip : *clips) {
        shifted.push_back(clip->clipId != clipId && clip->timelineStartMs >= fromMs
                              ? clip->copyWith({.timelineStartMs = clip->timelineStartMs + deltaMs})
                              : clip);
    }
    return makeSharedList(std::move(shifted));
}

}  // namespace

// Does nothing when no analytics object is set, so callers need not check.
void ProjectState::trackUsage(const std::string& event, const Json& properties) {
    if (analytics_) {
        analytics_->track(event, properties);
    }
}

// ---- Ripple

Timeline::Ptr ProjectState::applyRippleToTimeline(const VideoClipList& newVideoClips,
                                                  std::optional<VideoClipList> beforeVideoClips,
                                                  std::optional<double> anchorExtendAtMs) {
    // The ripple compares the new clips with those from before the edit. The present timeline
    // serves as "before" by default. After a live drag it already holds the dragged clip, so the
    // trim commits must pass a list with the original clip put back.
    const RippleResult result =
        applyRipple(newVideoClips, timeline_->audioClips, beforeVideoClips.value_or(timeline_->videoClips),
                    timeline_->gpsStagingClips, timeline_->overlayClips, anchorExtendAtMs);
    // An edit that moves nothing else leaves the previous cascade in place and emits no signal.
    // The new timeline is only returned; the caller has to apply it.
    if (!result.cascade->isEmpty()) {
        rippleCascade_ = result.cascade;
        emit rippleCascadeChanged();
    }
    return timeline_->copyWith({.videoClips = newVideoClips,
                                .gpsStagingClips = result.gpsStagingClips,
                                .overlayClips = result.overlayClips,
                                .audioClips = result.audioClips});
}

// A set hook takes over the whole removal, and this method then deletes nothing itself.
// deleteVideoClip is the direct way past the hook.
void ProjectState::removeVideoClip(const std::string& clipId) {
    if (hooks_.removeClip) {
        hooks_.removeClip(clipId);
        return;
    }
    deleteVideoClip(clipId);
}

// Works out what a delete would carry along without changing the timeline or the stored cascade.
RippleCascade::Ptr ProjectState::previewDeleteCascade(const std::string& clipId) const {
    return rippleCascadeOfDelete(*timeline_, clipId);
}

// ---- Delete

VideoClipList ProjectState::videoClipsAfterDelete(const VideoClip& clip) const {
    return videoClipsAfterDeleting(timeline_->videoClips, clip);
}

// Deletes the clip, ripples what depends on it and returns the media assets that no video clip
// uses any more. An unknown id gives an empty list, as does a delete after which every asset is
// still in use.
std::vector<MediaAsset::Ptr> ProjectState::deleteVideoClip(const std::string& clipId) {
    const VideoClip::Ptr clip = videoClipById(clipId);
    if (!clip) {
        return {};
    }
    // The stale-selection step of the edit entry clears the selection of the deleted clip.
    Timeline::Ptr timeline = applyRippleToTimeline(videoClipsAfterDelete(*clip));
    // The delete may have emptied an upper track, so the track indices are closed up before the
    // timeline is applied.
    if (clip->trackIndex > 0) {
        timeline = compactVideoTrackIndices(timeline);
    }
    // The last video clip takes with it what its media set on the canvas, in the same undo step.
    applyEdit({}, [&] {
        // The options are switched off here because the enclosing applyEdit covers the timeline
        // and the canvas as one edit.
        applyTimeline(timeline, {.notify = false, .persistentEdit = false, .recordHistory = false});
        if (timeline_->videoClips->empty()) {
            canvas_ = canvasWithoutMedia(canvas_);
        }
    });
    trackUsage("timeline_clip_deleted");
    return pruneUnusedMediaAssets();
}

// Must run after the shortened timeline is applied; before that, the deleted clip would still
// count as a user of its asset. Only video clips are counted. Listeners are notified just when
// something was removed.
std::vector<MediaAsset::Ptr> ProjectState::pruneUnusedMediaAssets() {
    std::unordered_set<std::string> used;
    for (const auto& clip : *timeline_->videoClips) {
        used.insert(clip->assetId);
    }
    std::vector<MediaAsset::Ptr> kept;
    std::vector<MediaAsset::Ptr> removed;
    for (const auto& asset : *assets_) {
        (used.contains(asset->assetId) ? kept : removed).push_back(asset);
    }
    if (!removed.empty()) {
        assets_ = makeSharedList(std::move(kept));
        notify();
    }
    return removed;
}

// Puts the given clip at the place of the old one, so the list order is kept. If the id is not
// found, the result is an unchanged copy.
VideoClipList ProjectState::videoClipsWithReplacement(const std::string& clipId, const VideoClip::Ptr& clip) const {
    std::vector<VideoClip::Ptr> clips(timeline_->videoClips->begin(), timeline_->videoClips->end());
    for (auto& entry : clips) {
        if (entry->clipId == clipId) {
            entry = clip;
            break;
        }
    }
    return makeSharedList(std::move(clips));
}

// ---- Trim end

void ProjectState::previewVideoClipTrimEnd(const std::string& clipId, double sourceOutMs) {
    // Moves the end of this one clip and leaves its followers where they are;
    // commitVideoClipTrimEnd shifts them later. Because of that, the commit can still compare
    // their starts with the old end of the clip.
    const VideoClip::Ptr clip = videoClipById(clipId);
    if (!clip) {
        return;
    }
    const MediaAsset::Ptr asset = assetById(clip->assetId);
    // With no asset to give the length of the source, the requested end itself is allowed.
    const double limitMs = asset ? asset->durationMs : std::max(clip->sourceOutMs, sourceOutMs);
    // Ensures that the clamp below gets finite bounds in the right order.
    if (!std::isfinite(sourceOutMs) || !std::isfinite(limitMs) || !std::isfinite(clip->sourceInMs) ||
        limitMs < clip->sourceInMs + kMinimumVideoClipMs) {
        return;
    }
    // With a source of 10000 ms, a request for 12000 ends at 10000. A request before the clip's
    // start leaves a clip of the minimum length.
    const double outMs = clampDouble(sourceOutMs, clip->sourceInMs + kMinimumVideoClipMs, limitMs);
    applyTimeline(
        timeline_->copyWith({.videoClips = videoClipsWithReplacement(clipId, clip->copyWith({.sourceOutMs = outMs}))}),
        kLiveDragStep);
}

// Finishes a trim whose preview steps are already in the timeline. `before` must be the clip as it
// was when the drag began, because it supplies the old end, the track and the state to return to.
// On the main track the followers move with the new end; on an upper track the end is limited
// instead.
void ProjectState::commitVideoClipTrimEnd(const std::string& clipId, const VideoClip& before,
                                          TrimCommitOptions options) {
    const VideoClip::Ptr current = videoClipById(clipId);
    if (!current) {
        return;
    }
    const TimelineEditOptions applied{
        .notify = options.notify, .persistentEdit = options.persistentEdit, .recordHistory = false};
    // Puts the original clip back and marks nothing as a persistent edit, since the project ends
    // up as it was before the drag.
    const auto restore = [&] {
        applyTimeline(timeline_->copyWith(
                          {.videoClips = videoClipsWithReplacement(clipId, std::make_shared<const VideoClip>(before))}),
                      {.notify = options.notify, .persistentEdit = false, .recordHistory = false});
    };
    const auto commit = [&](const Timeline::Ptr& timeline) {
        applyTimeline(timeline, applied);
        if (options.reloadPlayback) {
            reloadPlaybackForEditedClips();
        }
    };

    if (before.trackIndex == 0) {
        const double deltaMs = current->sourceOutMs - before.sourceOutMs;
        // The negated comparison also sends a NaN difference to restore.
        if (!(std::abs(deltaMs) >= kChangeThresholdMs)) {
            restore();
            return;
        }
        // Followers are found by the old end. If a clip from 0 to 5000 is cut to 4000, the
        // difference is -1000 and a clip that started at 5000 now starts at 4000.
        const VideoClipList clips =
            shiftClipsFrom(timeline_->videoClips, clipId, projectStateVideoClipEditsEndOf(before), deltaMs);
        commit(
            applyRippleToTimeline(clips, videoClipsWithReplacement(clipId, std::make_shared<const VideoClip>(before))));
        return;
    }

    // An upper-track clip stops at the next clip of its track and at the end of its source.
    const MediaAsset::Ptr asset = assetById(current->assetId);
    double limitMs = asset ? asset->durationMs : current->sourceOutMs;
    const auto next = nextClipStartOnTrack(before, timeline_->videoClips);
    // Turns the gap before the next clip into a source time. With sourceOutMs 3000, a clip end at
    // 8000 and the next clip at 8600, the end may go to 3600. With no next clip, the source alone
    // sets the limit.
    const double roomMs = next ? before.sourceOutMs + (*next - projectStateVideoClipEditsEndOf(before)) : limitMs;
    if (std::isfinite(limitMs) && std::isfinite(roomMs)) {
        limitMs = std::min(limitMs, roomMs);
    }
    if (!std::isfinite(limitMs) || limitMs < before.sourceInMs + kMinimumVideoClipMs) {
        return;
    }
    const double outMs = clampDouble(current->sourceOutMs, before.sourceInMs + kMinimumVideoClipMs, limitMs);
    // Compared after the clamp: a drag against a neighbour that leaves no room comes out as no
    // change and is undone.
    if (!(std::abs(outMs - before.sourceOutMs) >= kChangeThresholdMs)) {
        restore();
        return;
    }
    commit(timeline_->copyWith(
        {.videoClips = videoClipsWithReplacement(clipId, clipTrimmedToSource(*current, current->sourceInMs, outMs))}));
}

// ---- Trim start

void ProjectState::previewVideoClipTrimStart(const std::string& clipId, FollowingClips following, double sourceInMs,
                                             double timelineStartMs) {
    const VideoClip::Ptr clip = videoClipById(clipId);
    if (!clip || !std::isfinite(sourceInMs) || !std::isfinite(timelineStartMs) || !std::isfinite(clip->sourceOutMs) ||
        clip->sourceOutMs < kMinimumVideoClipMs) {
        return;
    }
    // The start can go back to source time 0 and forward until the minimum length is left. The
    // check above makes sure that this upper bound is not negative.
    const double inMs = clampDouble(sourceInMs, 0.0, clip->sourceOutMs - kMinimumVideoClipMs);
    VideoClipList clips =
        videoClipsWithReplacement(clipId, clip->copyWith({.timelineStartMs = timelineStartMs, .sourceInMs = inMs}));
    if (following == FollowingClips::push) {
        // Growing the clip can make it run into its followers, so this mode moves them during the
        // drag.
        clips = pushFollowingVideoClips(clipId, clips);
    }
    applyTimeline(timeline_->copyWith({.videoClips = clips}), kLiveDragStep);
}

// Counterpart of commitVideoClipTrimEnd for the front edge, with the same demand on `before`. On
// the main track the clip keeps its timeline start and the followers move; on an upper track the
// start itself moves and the end stays.
void ProjectState::commitVideoClipTrimStart(const std::string& clipId, const VideoClip& before,
                                            TrimCommitOptions options) {
    const VideoClip::Ptr current = videoClipById(clipId);
    if (!current) {
        return;
    }
    const auto beforeClip = std::make_shared<const VideoClip>(before);
    const auto restore = [&] {
        applyTimeline(timeline_->copyWith({.videoClips = videoClipsWithReplacement(clipId, beforeClip)}),
                      {.notify = options.notify, .persistentEdit = false, .recordHistory = false});
    };
    const auto commit = [&](const Timeline::Ptr& timeline) {
        applyTimeline(timeline,
                      {.notify = options.notify, .persistentEdit = options.persistentEdit, .recordHistory = false});
        if (options.reloadPlayback) {
            reloadPlaybackForEditedClips();
        }
    };

    if (before.trackIndex == 0) {
        // Positive when material was cut from the front, so the clip got shorter; negative when it
        // was extended.
        const double deltaMs = current->sourceInMs - before.sourceInMs;
        if (!(std::abs(deltaMs) >= kChangeThresholdMs)) {
            restore();
            return;
        }
        // A main-track clip keeps its place; its content changes.
        VideoClipList clips =
            videoClipsWithReplacement(clipId, current->copyWith({.timelineStartMs = before.timelineStartMs}));
        // A shorter clip pulls its followers in: with 500 ms cut from the front, a clip that
        // started at 5000 goes to 4500. A longer clip extends to the right from its fixed start
        // and pushes them out.
        if (deltaMs > 0) {
            clips = shiftClipsFrom(clips, clipId, projectStateVideoClipEditsEndOf(before), -deltaMs);
        } else {
            clips = pushFollowingVideoClips(clipId, clips);
        }
        // Only an extension passes an anchor to the ripple, namely the original start of the clip,
        // where the added material appears.
        const std::optional<double> anchor = deltaMs < 0 ? std::optional(before.timelineStartMs) : std::nullopt;
        commit(applyRippleToTimeline(clips, videoClipsWithReplacement(clipId, beforeClip), anchor));
        return;
    }

    // An upper-track clip grows left until it meets the clip before it or timeline 0, and never
    // before source time 0.
    const double previousEndMs = previousClipEndOnTrack(before, timeline_->videoClips);
    // The previous clip's end is converted to source time. With sourceInMs 2000, a start at 7000
    // and a previous end at 6200, the lowest value is 2000 + 6200 - 7000 = 1200. A negative result
    // is raised to 0, the start of the source.
    const double lowestMs = std::max(0.0, before.sourceInMs + previousEndMs - before.timelineStartMs);
    const double highestMs = before.sourceOutMs - kMinimumVideoClipMs;
    if (!std::isfinite(lowestMs) || !std::isfinite(highestMs) || lowestMs > highestMs) {
        return;
    }
    const double inMs = clampDouble(current->sourceInMs, lowestMs, highestMs);
    if (!(std::abs(inMs - before.sourceInMs) >= kChangeThresholdMs)) {
        restore();
        return;
    }
    // The timeline start moves by the same amount as the source start, which keeps the clip's end
    // in place. Going from source start 2000 to 1500 moves a start at 7000 to 6500.
    commit(
        timeline_->copyWith({.videoClips = videoClipsWithReplacement(
                                 clipId, clipTrimmedToSource(*current, inMs, current->sourceOutMs,
                                                             before.timelineStartMs + (inMs - before.sourceInMs)))}));
}

// ---- Move

double ProjectState::freeSlotStartMs(const VideoClip& clip, int64_t trackIndex, double timeMs) const {
    // The wanted time is used if the clip fits there, otherwise the nearest start on that track
    // where it does. The clip itself is left out of the comparison, so it does not block a move
    // within its own track.
    const double wantedMs = std::max(0.0, timeMs);
    const double lengthMs = clip.durationMs();
    // A clip without length needs no room, so no search is made.
    if (lengthMs <= 0.0) {
        return wantedMs;
    }
    std::vector<const VideoClip*> others;
    for (const auto& other : *timeline_->videoClips) {
        if (other->trackIndex == trackIndex && other->clipId != clip.clipId) {
            others.push_back(other.get());
        }
    }
    const auto fits = [&](double startMs) {
        return std::none_of(others.begin(), others.end(),
                            [&](const VideoClip* other) { return clipsOverlapRange(startMs, lengthMs, *other); });
    };
    if (fits(wantedMs)) {
        return wantedMs;
    }
    // The nearest free start lies against the edge of another clip or at 0, so those are the
    // points to try. For a 1000 ms clip wanted at 2500, with another from 2000 to 5000, starts
    // 1000 and 5000 both fit, and 1000 is nearer.
    std::vector<double> candidates{0.0, wantedMs};
    for (const VideoClip* other : others) {
        candidates.push_back(std::max(0.0, other->timelineStartMs - lengthMs));
        candidates.push_back(projectStateVideoClipEditsEndOf(*other));
    }
    std::optional<double> best;
    for (const double candidate : candidates) {
        // The strict comparison keeps the earlier candidate when two are equally far away.
        if (fits(candidate) && (!best || std::abs(candidate - wantedMs) < std::abs(*best - wantedMs))) {
            best = candidate;
        }
    }
    if (best) {
        return *best;
    }
    // If no candidate fits, the clip goes behind the last one on the track.
    double lastEndMs = 0.0;
    for (const VideoClip* other : others) {
        lastEndMs = std::max(lastEndMs, projectStateVideoClipEditsEndOf(*other));
    }
    return lastEndMs;
}

// Returns false, with nothing changed, for an unknown clip, a time that is not finite, or a move
// that would empty the main track.
bool ProjectState::moveVideoClip(const std::string& clipId, int64_t trackIndex, double timelineStartMs) {
    const VideoClip::Ptr clip = videoClipById(clipId);
    if (!clip || !std::isfinite(timelineStartMs)) {
        return false;
    }
    // A negative track index means the main track.
    const int64_t target = std::max<int64_t>(0, trackIndex);
    // The main track never gives up its last clip.
    if (clip->trackIndex == 0 && target > 0 && videoClipsOnTrack(*timeline_, 0).size() <= 1) {
        return false;
    }
    // Upper tracks allow gaps, so a free place is searched for. On the main track the requested
    // start may overlap other clips; packMainTrackClips then settles the positions.
    const double startMs =
        target > 0 ? freeSlotStartMs(*clip, target, timelineStartMs) : std::max(0.0, timelineStartMs);
    const VideoClipList clips = packMainTrackClips(
        videoClipsWithReplacement(clipId, clip->copyWith({.timelineStartMs = startMs, .trackIndex = target})));
    // The timeline still holds the clips from before the move, so the ripple's default "before"
    // list is right here.
    applyTimeline(applyRippleToTimeline(clips));
    reloadPlaybackForEditedClips();
    return true;
}

// ---- Split

TimelineTransitionList ProjectState::transitionsAfterSplit(const VideoClip& clip, const std::string& newClipId,
                                                           double timelineMs) const {
    // Returns the same shared list when the split affects no transition, instead of an equal copy.
    const TimelineTransitionList& transitions = timeline_->transitions;
    if (transitions->empty()) {
        return transitions;
    }
    std::vector<TimelineTransition::Ptr> kept;
    bool changed = false;
    for (const auto& transition : *transitions) {
        const bool fade =
            transition->kind == TimelineTransitionKind::fadeIn || transition->kind == TimelineTransitionKind::fadeOut;
        const bool leaves = transition->outgoingClipId == clip.clipId;
        const bool enters = transition->incomingClipId == clip.clipId;
        if (!fade && (leaves || enters)) {
            // A cut transition sits at the clip's end when it leaves the clip, or at its start
            // when it enters.
            const double cutMs = leaves ? projectStateVideoClipEditsEndOf(clip) : clip.timelineStartMs;
            // A split within half the transition's length of its cut drops the transition. For a
            // 500 ms transition at 8000, a split at 7800 is 200 away and drops it; a split at 7750
            // is exactly 250 away and keeps it.
            if (std::abs(timelineMs - cutMs) < static_cast<double>(transition->durationMs) / 2.0) {
                changed = true;
                continue;
            }
        }
        // Transitions out of the clip and its fade-out follow the right part.
        if (leaves && transition->kind != TimelineTransitionKind::fadeIn) {
            kept.push_back(transition->copyWith({.outgoingClipId = newClipId}));
            changed = true;
        } else {
            // The left part keeps the clip's id, so transitions into the clip and its fade-in need
            // no change.
            kept.push_back(transition);
        }
    }
    return changed ? makeSharedList(std::move(kept)) : transitions;
}

// Only the id of the given clip is used; the values come from the timeline's current copy, so a
// stale clip held by the caller does no harm.
bool ProjectState::splitVideoClip(const VideoClip& given, double timelineMs) {
    const VideoClip::Ptr clip = videoClipById(given.clipId);
    if (!clip || !std::isfinite(timelineMs)) {
        return false;
    }
    // Converts the split to source time: for a clip that starts at 4000 with sourceInMs 1000, a
    // split at 6500 cuts the source at 3500.
    const double cutMs = timelineMs - clip->timelineStartMs + clip->sourceInMs;
    // Both parts must be longer than the minimum; a part of exactly that length is refused.
    if (!(cutMs > clip->sourceInMs + kMinimumVideoClipMs && cutMs < clip->sourceOutMs - kMinimumVideoClipMs)) {
        return false;
    }
    // Bindings and reframes are divided at the source time of the cut, so each part receives its
    // own share of them.
    const auto [leftBindings, rightBindings] = splitTelemetryBindingsAt(*clip, cutMs);
    const auto [leftInsta360, rightInsta360] = splitInsta360ReframeAt(clip->insta360, cutMs);
    const auto [leftFlat, rightFlat] = splitFlatReframeAtCut(*clip, cutMs);

    const VideoClip::Ptr left = clip->copyWith({.sourceOutMs = cutMs,
                                                .flatReframe = leftFlat,
                                                .externalTelemetryBindings = leftBindings,
                                                .insta360 = leftInsta360});
    // The right part is filled field by field, not copied. A field added to VideoClip has to be
    // set here as well, or it falls back to its default after a split.
    auto right = std::make_shared<VideoClip>();
    right->clipId = newId();
    right->assetId = clip->assetId;
    right->timelineStartMs = timelineMs;
    right->sourceInMs = cutMs;
    right->sourceOutMs = clip->sourceOutMs;
    right->trackIndex = clip->trackIndex;
    right->userRotation = clip->userRotation;
    right->framing = clip->framing;
    right->flatReframe = rightFlat;
    right->linkedAudioEnabled = clip->linkedAudioEnabled;
    right->externalTelemetryBindings = rightBindings;
    right->preferredTelemetryBindingId = clip->preferredTelemetryBindingId;
    right->insta360 = rightInsta360;

    std::vector<VideoClip::Ptr> clips = *videoClipsWithReplacement(clip->clipId, left);
    clips.push_back(right);
    // Nothing moves, so nothing ripples; audio linked to the clip stays with the left part.
    applyTimeline(timeline_->copyWith({.videoClips = makeSharedList(std::move(clips)),
                                       .transitions = transitionsAfterSplit(*clip, right->clipId, timelineMs)}));
    reloadPlaybackForEditedClips();
    trackUsage("timeline_clip_split");
    return true;
}

// Returns the first clip on the same track that starts within the tolerance of this one's end, or
// null. An end at 5000 matches a start at 4999.6 or 5000.4, but not 5001.
VideoClip::Ptr ProjectState::nextAdjacentVideoClip(const VideoClip& clip) const {
    const double endMs = projectStateVideoClipEditsEndOf(clip);
    for (const auto& other : videoClipsOnTrack(*timeline_, clip.trackIndex)) {
        if (other->clipId != clip.clipId && std::abs(other->timelineStartMs - endMs) <= kAdjacentToleranceMs) {
            return other;
        }
    }
    return nullptr;
}

// The same test from the other side: another clip's end is compared with this clip's start.
VideoClip::Ptr ProjectState::previousAdjacentVideoClip(const VideoClip& clip) const {
    for (const auto& other : videoClipsOnTrack(*timeline_, clip.trackIndex)) {
        if (other->clipId != clip.clipId &&
            std::abs(projectStateVideoClipEditsEndOf(*other) - clip.timelineStartMs) <= kAdjacentToleranceMs) {
            return other;
        }
    }
    return nullptr;
}

}  // namespace orvelle
