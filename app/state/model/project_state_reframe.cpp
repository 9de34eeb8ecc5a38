// Edits of how a video clip is framed: crop, flat reframe keyframes and 360 views, and the
// remembered keyframe selection that edits without an explicit time act on.
#include <algorithm>
#include <cmath>

#include "core/clamp.h"
#include "timeline/model/viewport_evaluation.h"
#include "state/model/project_state.h"
#include "timeline/model/clip_reframe.h"
#include "timeline/model/crop_geometry.h"
#include "timeline/model/reframe_viewport_presets.h"
#include "timeline/model/source_time_order.h"

namespace orvelle {

namespace {

// A keyframe matches a time this close.
constexpr double kMatchWindowMs = 40.0;
// Deleting takes every keyframe this close; a selection this close to the playhead still counts.
constexpr double kDeleteRadiusMs = 80.0;

// The bound is inclusive: 1000 and 1040 match in a 40 ms window, 1040.5 does not. A time that is
// not a number compares false, so it matches nothing.
bool projectStateReframeWithin(double a, double b, double windowMs) {
    return std::abs(a - b) <= windowMs;
}

// Defaults stand in for a clip without stored settings, so callers can read them without a check.
// The clip itself keeps its empty field until setInsta360ClipSettings writes one.
Insta360ClipSettings::Ptr insta360SettingsOf(const VideoClip& clip) {
    return clip.insta360 ? clip.insta360 : Insta360ClipSettings::defaults();
}

// Returned by value: callers change their copy freely, and nothing reaches the timeline before
// setFlatClipReframeSettings is called with it.
FlatClipReframeSettings flatSettingsOf(const VideoClip& clip) {
    return clip.flatReframe.value_or(FlatClipReframeSettings{});
}

// Returns the first hit in list order, not the nearest: with keyframes at 1000 and 1030, a request
// for 1035 within 40 ms gives the one at 1000. Null means that none is close enough.
ReframeKeyframe::Ptr firstWithin(const ReframeKeyframeList& keyframes, double timeMs, double windowMs) {
    for (const auto& keyframe : *keyframes) {
        if (projectStateReframeWithin(keyframe->sourceTimeMs, timeMs, windowMs)) {
            return keyframe;
        }
    }
    return nullptr;
}

// The list with the clip of that id changed; the list itself when no clip matched.
template <typename Change>
VideoClipList withClipChanged(const VideoClipList& clips, const std::string& clipId, Change change) {
    // The copy holds the same clip pointers, so swapping one entry leaves the old list, and
    // whoever still holds it, untouched.
    std::vector<VideoClip::Ptr> changed(clips->begin(), clips->end());
    for (auto& clip : changed) {
        if (clip->clipId == clipId) {
            clip = change(*clip);
            return makeSharedList(std::move(changed));
        }
    }
    return clips;
}

// The fields are filled by position, so reordering them in ReframeKeyframe would break this.
// upsertFlatReframeKeyframe starts its new keyframes with the same "smooth" and false; keep the
// two in step.
ReframeKeyframe::Ptr newReframeKeyframe(double timeMs, const SphericalViewport& viewport) {
    return std::make_shared<const ReframeKeyframe>(ReframeKeyframe{timeMs, viewport, "smooth", false});
}

}  // namespace

// ---- Kinds of clip

bool ProjectState::isFlatVideoClip(const std::string& clipId) const {
    // An unknown clip or a missing asset gives false here and in isSphericalVideoClip as well, so
    // a false answer from one does not imply true from the other. Methods that branch on this test
    // alone take the 360 path for such a clip.
    const VideoClip::Ptr clip = videoClipById(clipId);
    const MediaAsset::Ptr asset = clip ? assetById(clip->assetId) : nullptr;
    return asset && !asset->isSpherical();
}

bool ProjectState::isSphericalVideoClip(const std::string& clipId) const {
    const VideoClip::Ptr clip = videoClipById(clipId);
    const MediaAsset::Ptr asset = clip ? assetById(clip->assetId) : nullptr;
    return asset && asset->isSpherical();
}

// The enabled flag is not looked at here; resetClipFraming tests it separately. The keyframes are
// read from the clip passed in, while its kind is looked up by id in the current timeline.
bool ProjectState::isKeyframedFlatClip(const VideoClip& clip) const {
    return isFlatVideoClip(clip.clipId) && clip.flatReframe && !clip.flatReframe->keyframes.empty();
}

// ---- Settings and framing writers

void ProjectState::setInsta360ClipSettings(const std::string& clipId, const Insta360ClipSettings::Ptr& settings) {
    // Applies the edit without comparing old and new settings, so callers that want to skip an
    // edit without effect must return before they get here. The other fields of the clip are
    // carried over by copyWith.
    applyTimeline(
        timeline_->copyWith({.videoClips = withClipChanged(timeline_->videoClips, clipId, [&](const VideoClip& c) {
                                 return c.copyWith({.insta360 = settings});
                             })}));
}

void ProjectState::setFlatClipReframeSettings(const std::string& clipId, const FlatClipReframeSettings& settings) {
    // The flat counterpart, with the same rule: no comparison is made here, so the callers filter
    // out edits that change nothing.
    applyTimeline(
        timeline_->copyWith({.videoClips = withClipChanged(timeline_->videoClips, clipId, [&](const VideoClip& c) {
                                 return c.copyWith({.flatReframe = settings});
                             })}));
}

// Gives a 360 clip stored settings once; further calls do nothing. Storing them puts a new clip
// object into the timeline, so a caller must fetch the clip by id again afterwards instead of
// using a pointer it took before.
void ProjectState::ensureInsta360ClipSettings(const std::string& clipId) {
    const VideoClip::Ptr clip = videoClipById(clipId);
    if (clip && !clip->insta360 && isSphericalVideoClip(clipId)) {
        setInsta360ClipSettings(clipId, Insta360ClipSettings::defaults());
    }
}

// Same contract as for 360 clips: existing settings are left alone, and a clip pointer fetched
// before the call may be out of date after it.
void ProjectState::ensureFlatClipReframeSettings(const std::string& clipId) {
    const VideoClip::Ptr clip = videoClipById(clipId);
    if (clip && !clip->flatReframe && isFlatVideoClip(clipId)) {
        setFlatClipReframeSettings(clipId, FlatClipReframeSettings{});
    }
}

void ProjectState::setClipFraming(const std::string& clipId, const ClipFraming& framing, TimelineEditOptions options) {
    const VideoClip::Ptr clip = videoClipById(clipId);
    // Equal framing returns early, so setting the same value again causes no timeline edit.
    if (!clip || clip->framing == framing) {
        return;
    }
    applyTimeline(timeline_->copyWith({.videoClips = withClipChanged(
                                           timeline_->videoClips, clipId,
                                           [&](const VideoClip& c) { return c.copyWith({.framing = framing}); })}),
                  options);
}

void ProjectState::setClipCropRect(const std::string& clipId, const NormalizedRect& rect, TimelineEditOptions options) {
    const VideoClip::Ptr clip = videoClipById(clipId);
    if (!clip) {
        return;
    }
    // The wanted rectangle is fitted first, with both the canvas aspect and the source aspect, so
    // the keyframe path and the static path below store the same shape.
    const NormalizedRect fitted =
        fitCropRectToAspect(rect, canvasAspect(*effectiveCanvas()), clipSourceAspectRatio(*clip));
    // Once a flat clip has keyframes, the crop belongs to a keyframe and not to the static
    // framing. No time is passed, so viewportEditTime falls back to the keyframe in effect at the
    // playhead.
    if (isKeyframedFlatClip(*clip)) {
        setFlatReframeViewport(clipId, FlatReframeViewport{fitted, 0.0});
        return;
    }
    // Setting a crop rectangle also switches a fitted clip to crop.
    setClipFraming(clipId, clip->framing.withCropRect(fitted, ClipFrameMode::crop), options);
}

void ProjectState::setClipFrameMode(const std::string& clipId, ClipFrameMode mode) {
    const VideoClip::Ptr clip = videoClipById(clipId);
    if (!clip || clip->framing.mode == mode) {
        return;
    }
    // Entering crop starts from the default rectangle, while leaving it keeps the stored one.
    // Going from crop to another mode and back therefore drops a hand-made crop.
    const NormalizedRect rect =
        mode == ClipFrameMode::crop ? defaultClipCropRect(*clip, *effectiveCanvas()) : clip->framing.cropRect;
    setClipFraming(clipId, ClipFraming{mode, rect});
}

void ProjectState::resetClipFraming(const std::string& clipId) {
    const VideoClip::Ptr clip = videoClipById(clipId);
    if (!clip) {
        return;
    }
    // With enabled keyframes only the one in effect is reset; the other keyframes and the static
    // framing stay. In all other cases, disabled keyframes included, the static framing is reset
    // below.
    if (isFlatVideoClip(clipId) && clip->flatReframe && clip->flatReframe->enabled &&
        !clip->flatReframe->keyframes.empty()) {
        resetReframeAtPlayhead(clipId);
        return;
    }
    setClipFraming(clipId, ClipFraming{ClipFrameMode::crop, defaultClipCropRect(*clip, *effectiveCanvas())});
}

NormalizedRect ProjectState::defaultClipCropRect(const VideoClip& clip, const ProjectCanvas& canvas) const {
    const MediaAsset::Ptr asset = assetById(clip.assetId);
    // Without the asset its shape is unknown, so the fallback is a centred rectangle derived from
    // the canvas aspect alone, which also leaves out the user's rotation.
    return asset ? defaultCropRect(*asset, canvas, clip.userRotation) : centeredCropRect(canvasAspect(canvas));
}

// ---- Playhead source times

double ProjectState::containedPlayheadSourceMs(const VideoClip& clip) const {
    // The span includes its start and excludes its end. For a clip at 5000 lasting 3000 with
    // source in at 2000, a playhead at 6000 gives 3000, while one at 8000 is already outside and
    // gives 2000, the source in point.
    const bool covers = clip.timelineStartMs <= playheadMs_ && playheadMs_ < clip.timelineStartMs + clip.durationMs();
    return covers ? rawPlayheadSourceMs(clip) : clip.sourceInMs;
}

// Here the clip counts as under the playhead when activeSampleAtEffectivePlayhead picks it, not
// when its own span covers the time. The result is still computed from playheadMs_, and a clip
// that is not picked gives its source in point.
double ProjectState::activePlayheadSourceMs(const VideoClip& clip) const {
    const ActiveSample sample = activeSampleAtEffectivePlayhead();
    return sample.clip && sample.clip->clipId == clip.clipId ? rawPlayheadSourceMs(clip) : clip.sourceInMs;
}

// One timeline millisecond counts as one source millisecond, and the result is not clamped: with
// the clip at 5000 and source in at 2000, a playhead at 4000 gives 1000, before the part in use.
// Deleting and jumping rely on this to tell a playhead outside the clip from one at its start.
double ProjectState::rawPlayheadSourceMs(const VideoClip& clip) const {
    return clip.sourceInMs + (playheadMs_ - clip.timelineStartMs);
}

// ---- Keyframe selection

void ProjectState::selectKeyframe(const std::string& clipId, double sourceTimeMs) {
    // The selection is a clip id and a time, not a pointer, so it outlives the replacement of
    // keyframe objects on each edit. It is resolved again by time within kMatchWindowMs, so code
    // that moves a keyframe must store the new time here. Nothing is notified.
    selectedKeyframeClipId_ = clipId;
    selectedKeyframeSourceMs_ = sourceTimeMs;
}

void ProjectState::clearKeyframeSelectionOf(const std::string& clipId) {
    // A selection that belongs to another clip is kept. Both fields are reset together, because
    // readers treat them as a pair.
    if (selectedKeyframeClipId_ == clipId) {
        selectedKeyframeClipId_.reset();
        selectedKeyframeSourceMs_.reset();
    }
}

void ProjectState::selectClipForKeyframe(const std::string& clipId) {
    // Selecting the video clip drops the overlay, GPS and audio selections, so no clip of another
    // kind stays selected beside it.
    selectedClipId_ = clipId;
    selectedOverlayClipId_.reset();
    selectedGpsClipId_.reset();
    selectedAudioClipId_.reset();
}

ReframeKeyframe::Ptr ProjectState::reframeKeyframeAtPlayhead(const VideoClip& given) const {
    // The caller's clip may predate an edit, so the current one with the same id is preferred. The
    // given one serves only when the id is no longer in the timeline.
    const VideoClip::Ptr current = videoClipById(given.clipId);
    const VideoClip& clip = current ? *current : given;
    const ReframeKeyframeList keyframes = reframeKeyframesForClip(clip);
    if (keyframes->empty()) {
        return nullptr;
    }
    const double timeMs = containedPlayheadSourceMs(clip);
    // A selected keyframe near the playhead wins over the one in effect. With keyframes at 2980
    // and 3060, the playhead at 3000 and 3060 selected, the result is 3060; without the selection
    // it is 2980, since 3060 lies beyond 3000 plus the 40 ms window.
    if (selectedKeyframeClipId_ == clip.clipId && selectedKeyframeSourceMs_ &&
        projectStateReframeWithin(*selectedKeyframeSourceMs_, timeMs, kDeleteRadiusMs)) {
        if (auto selected = firstWithin(keyframes, *selectedKeyframeSourceMs_, kMatchWindowMs)) {
            return selected;
        }
    }
    // Starting from the front means that a playhead ahead of the first keyframe yields that first
    // one, so a non-empty list does not end in null. The loop stops at the first later time and so
    // needs ascending order.
    ReframeKeyframe::Ptr atOrBefore = keyframes->front();
    for (const auto& keyframe : *keyframes) {
        // A time that is not a number (sorted last) is never reached: editing it would write there.
        if (!(keyframe->sourceTimeMs <= timeMs + kMatchWindowMs)) {
            break;
        }
        atOrBefore = keyframe;
    }
    return atOrBefore;
}

// Unlike reframeKeyframeAtPlayhead, this ignores the playhead: the selected keyframe is returned
// however far away it is. Null if the selection belongs to another clip or no keyframe is left
// near the remembered time.
ReframeKeyframe::Ptr ProjectState::selectedReframeKeyframe(const VideoClip& given) const {
    const VideoClip::Ptr clip = videoClipById(given.clipId);
    if (!clip || selectedKeyframeClipId_ != clip->clipId || !selectedKeyframeSourceMs_) {
        return nullptr;
    }
    return firstWithin(reframeKeyframesForClip(*clip), *selectedKeyframeSourceMs_, kMatchWindowMs);
}

// ---- Keyframe edits

void ProjectState::upsertReframeKeyframe(const std::string& clipId, const SphericalViewport& viewport,
                                         double sourceTimeMs, MissingKeyframe missing) {
    const VideoClip::Ptr clip = videoClipById(clipId);
    // An infinite time or one that is not a number would match no finite keyframe and would be
    // added as a new one, so it is refused before the list is touched.
    if (!clip || !std::isfinite(sourceTimeMs)) {
        return;
    }
    const Insta360ClipSettings::Ptr settings = insta360SettingsOf(*clip);
    std::vector<ReframeKeyframe::Ptr> keyframes(settings->keyframes->begin(), settings->keyframes->end());
    // A matched keyframe keeps its own time and gets only the new view: an edit at 2030 changes
    // the keyframe at 2000 and leaves it at 2000. This keeps repeated edits from piling up
    // keyframes a few milliseconds apart.
    const auto match = std::find_if(keyframes.begin(), keyframes.end(), [&](const ReframeKeyframe::Ptr& k) {
        return projectStateReframeWithin(k->sourceTimeMs, sourceTimeMs, kMatchWindowMs);
    });
    if (match == keyframes.end()) {
        // With leave, the caller means an existing keyframe; if it is gone, the edit is dropped
        // instead of creating one.
        if (missing == MissingKeyframe::leave) {
            return;
        }
        keyframes.push_back(newReframeKeyframe(sourceTimeMs, viewport.normalized()));
    } else {
        *match = (*match)->copyWith({.viewport = viewport.normalized()});
    }
    // A new keyframe was appended at the end, so the list is sorted before it is stored; lookups
    // that stop at the first later time depend on the order.
    setInsta360ClipSettings(
        clipId, settings->copyWith({.keyframes = sortedReframeKeyframes(makeSharedList(std::move(keyframes)))}));
}

void ProjectState::upsertFlatReframeKeyframe(const std::string& clipId, const FlatReframeViewport& viewport,
                                             double sourceTimeMs, MissingKeyframe missing) {
    // Same steps as upsertReframeKeyframe, but flat keyframes are plain values, so a match is
    // changed in place in the copied vector. The viewport is stored as given: fitting the crop to
    // the canvas is up to the caller.
    const VideoClip::Ptr clip = videoClipById(clipId);
    if (!clip || !std::isfinite(sourceTimeMs)) {
        return;
    }
    const FlatClipReframeSettings settings = flatSettingsOf(*clip);
    std::vector<FlatReframeKeyframe> keyframes = settings.keyframes;
    const auto match = std::find_if(keyframes.begin(), keyframes.end(), [&](const FlatReframeKeyframe& k) {
        return projectStateReframeWithin(k.sourceTimeMs, sourceTimeMs, kMatchWindowMs);
    });
    if (match == keyframes.end()) {
        if (missing == MissingKeyframe::leave) {
            return;
        }
        keyframes.push_back({sourceTimeMs, viewport, "smooth", false});
    } else {
        match->viewport = viewport;
    }
    setFlatClipReframeSettings(clipId, settings.withKeyframes(sortedFlatReframeKeyframes(keyframes)));
}

// Decides which source time an edit writes to and whether it may create a keyframe there; an empty
// result means the edit is dropped. With keyframes at 1000 and 4000, an explicit 1030 gives 1000
// with leave, while 2500 gives nothing. Without keyframes, an explicit 9000 on a clip using 2000
// to 8000 gives 8000 with create.
std::optional<std::pair<double, MissingKeyframe>> ProjectState::viewportEditTime(
    const VideoClip& clip, const std::vector<double>& sortedTimesMs, std::optional<double> sourceTimeMs) const {
    if (!sourceTimeMs) {
        if (const auto keyframe = reframeKeyframeAtPlayhead(clip)) {
            // The keyframe in effect is edited, even far from the playhead.
            return std::pair{keyframe->sourceTimeMs, MissingKeyframe::leave};
        }
        // Reached when the clip yields no keyframes, so this edit makes the first one.
        return std::pair{activePlayheadSourceMs(clip), MissingKeyframe::create};
    }
    if (!std::isfinite(*sourceTimeMs)) {
        return std::nullopt;
    }
    // The keyframe's own time is returned rather than the requested one, so the selection and the
    // later upsert both land exactly on it.
    for (const double timeMs : sortedTimesMs) {
        if (projectStateReframeWithin(timeMs, *sourceTimeMs, kMatchWindowMs)) {
            return std::pair{timeMs, MissingKeyframe::leave};
        }
    }
    // A clip that already has keyframes does not gain another through an explicit time that misses
    // them all; adding one is the job of addReframeKeyframeAtPlayhead.
    if (!sortedTimesMs.empty()) {
        return std::nullopt;
    }
    // Clamped to the source range in use, so the first keyframe cannot fall outside the part the
    // clip plays.
    return std::pair{clampDouble(*sourceTimeMs, clip.sourceInMs, clip.sourceOutMs), MissingKeyframe::create};
}

void ProjectState::upsertReframeViewport(const std::string& clipId, const SphericalViewport& viewport,
                                         std::optional<double> sourceTimeMs) {
    // Checked before the settings are ensured, so that the clip fetched again below can be
    // dereferenced.
    if (!videoClipById(clipId)) {
        return;
    }
    ensureInsta360ClipSettings(clipId);
    // Fetched after the ensure call, which may have replaced the clip object.
    const VideoClip::Ptr clip = videoClipById(clipId);
    std::vector<double> timesMs;
    const ReframeKeyframeList sortedKeyframes = sortedReframeKeyframes(insta360SettingsOf(*clip)->keyframes);
    for (const auto& keyframe : *sortedKeyframes) {
        timesMs.push_back(keyframe->sourceTimeMs);
    }
    const auto edit = viewportEditTime(*clip, timesMs, sourceTimeMs);
    if (!edit) {
        return;
    }
    // The selection takes the resolved time, not the requested one, so later edits without a time
    // find the same keyframe.
    selectKeyframe(clipId, edit->first);
    upsertReframeKeyframe(clipId, viewport.normalized(), edit->first, edit->second);
}

void ProjectState::setFlatReframeViewport(const std::string& clipId, const FlatReframeViewport& viewport,
                                          std::optional<double> targetSourceTimeMs) {
    // An unknown id and a 360 clip both stop here, so flat settings are not added to a clip of the
    // wrong kind.
    if (!isFlatVideoClip(clipId)) {
        return;
    }
    ensureFlatClipReframeSettings(clipId);
    const VideoClip::Ptr clip = videoClipById(clipId);
    // Fitted before it is stored, because upsertFlatReframeKeyframe does no fitting of its own.
    const FlatReframeViewport fitted = viewport.withCropRect(
        fitCropRectToAspect(viewport.cropRect, canvasAspect(*effectiveCanvas()), clipSourceAspectRatio(*clip)));
    std::vector<double> timesMs;
    for (const auto& keyframe : sortedFlatReframeKeyframes(flatSettingsOf(*clip).keyframes)) {
        timesMs.push_back(keyframe.sourceTimeMs);
    }
    const auto edit = viewportEditTime(*clip, timesMs, targetSourceTimeMs);
    if (!edit) {
        return;
    }
    selectKeyframe(clipId, edit->first);
    upsertFlatReframeKeyframe(clipId, fitted, edit->first, edit->second);
}

void ProjectState::resetReframeAtPlayhead(const std::string& clipId) {
    VideoClip::Ptr clip = videoClipById(clipId);
    if (!clip) {
        return;
    }
    if (isFlatVideoClip(clipId)) {
        const auto keyframe = reframeKeyframeAtPlayhead(*clip);
        const NormalizedRect rect = defaultClipCropRect(*clip, *effectiveCanvas());
        // Without a keyframe the static framing is what gets reset, and it ends in crop mode
        // whatever the mode was.
        if (!keyframe) {
            setClipFraming(clipId, ClipFraming{ClipFrameMode::crop, rect});
            return;
        }
        // The keyframe being reset may lie well before the playhead; selecting it makes follow-up
        // edits near it act on the same one.
        selectKeyframe(clipId, keyframe->sourceTimeMs);
        upsertFlatReframeKeyframe(clipId, FlatReframeViewport{rect, 0.0}, keyframe->sourceTimeMs,
                                  MissingKeyframe::leave);
        return;
    }
    ensureInsta360ClipSettings(clipId);
    // The ensure call may have stored defaults in a new clip object, so the pointer from the top
    // is refreshed.
    clip = videoClipById(clipId);
    const Insta360ClipSettings::Ptr settings = insta360SettingsOf(*clip);
    // A default-constructed viewport is the reset target, both for the static view and for a
    // keyframe.
    const SphericalViewport defaultView;
    const auto keyframe = reframeKeyframeAtPlayhead(*clip);
    if (!keyframe) {
        // Already at the default: returning here avoids an edit that changes nothing and leaves
        // the selection as it was.
        if (settings->defaultViewport == defaultView) {
            return;
        }
        clearKeyframeSelectionOf(clipId);
        setInsta360ClipSettings(clipId, settings->copyWith({.defaultViewport = defaultView}));
        return;
    }
    if (keyframe->viewport == defaultView) {
        return;
    }
    selectKeyframe(clipId, keyframe->sourceTimeMs);
    upsertReframeKeyframe(clipId, defaultView, keyframe->sourceTimeMs, MissingKeyframe::leave);
}

void ProjectState::clearReframeKeyframes(const std::string& clipId) {
    const VideoClip::Ptr clip = videoClipById(clipId);
    if (!clip) {
        return;
    }
    if (isFlatVideoClip(clipId)) {
        const FlatClipReframeSettings settings = flatSettingsOf(*clip);
        // Nothing to clear means no edit, and a remembered selection is not touched either.
        if (settings.keyframes.empty()) {
            return;
        }
        // The crop shown falls back to the clip's stored framing.
        clearKeyframeSelectionOf(clipId);
        // Only the keyframes are emptied; the clip keeps its flat settings object, so the ensure
        // method will not replace it later.
        setFlatClipReframeSettings(clipId, settings.withKeyframes({}));
        return;
    }
    const Insta360ClipSettings::Ptr settings = insta360SettingsOf(*clip);
    if (settings->keyframes->empty()) {
        return;
    }
    // The view at the playhead becomes the static view.
    const SphericalViewport view = viewportAt(*settings, activePlayheadSourceMs(*clip)).normalized();
    clearKeyframeSelectionOf(clipId);
    // The static view and the empty list go into one copy, so the timeline passes from keyframed
    // to static in a single edit. The view has to be computed from the old settings first, since
    // it depends on the keyframes removed here.
    setInsta360ClipSettings(
        clipId, settings->copyWith({.defaultViewport = view, .keyframes = emptySharedList<ReframeKeyframe::Ptr>()}));
}

void ProjectState::selectReframeKeyframe(const std::string& clipId, double sourceTimeMs, KeyframeSeek seek) {
    const VideoClip::Ptr clip = videoClipById(clipId);
    if (!clip) {
        return;
    }
    // The requested time snaps to a keyframe within 40 ms. If there is none, the method returns
    // before any selection or the playhead has changed.
    const auto keyframe = firstWithin(reframeKeyframesForClip(*clip), sourceTimeMs, kMatchWindowMs);
    if (!keyframe) {
        return;
    }
    selectClipForKeyframe(clipId);
    selectKeyframe(clipId, keyframe->sourceTimeMs);
    if (seek == KeyframeSeek::seek) {
        // The inverse of rawPlayheadSourceMs: for a clip at 5000 with source in at 2000, a
        // keyframe at 3000 puts the playhead at 6000.
        const double timelineMs = clip->timelineStartMs + (keyframe->sourceTimeMs - clip->sourceInMs);
        setPlayheadMs(timelineMs);
        requestSeek(timelineMs);
    }
    // The selection helpers only set fields and no timeline edit follows here, so the change has
    // to be announced explicitly.
    notify();
}

void ProjectState::deleteReframeKeyframe(const std::string& clipId) {
    const VideoClip::Ptr clip = videoClipById(clipId);
    if (!clip) {
        return;
    }
    // Flat keyframes live in another field of the clip, so they take their own path; everything
    // below works on the 360 settings.
    if (isKeyframedFlatClip(*clip)) {
        deleteFlatReframeKeyframe(*clip);
        return;
    }
    const Insta360ClipSettings::Ptr settings = insta360SettingsOf(*clip);
    if (settings->keyframes->empty()) {
        return;
    }
    const auto selected = selectedReframeKeyframe(*clip);
    // A selected keyframe is the target wherever the playhead is. Otherwise the unclamped playhead
    // time is used, so a playhead far outside the clip removes nothing instead of hitting a
    // keyframe at the clip's start.
    const double timeMs = selected ? selected->sourceTimeMs : rawPlayheadSourceMs(*clip);
    std::vector<ReframeKeyframe::Ptr> kept;
    // One call can remove several: with keyframes at 1000, 1060 and 1200 and a target of 1000, the
    // first two go and 1200 stays. The order is preserved, so no sort is needed before storing.
    std::copy_if(settings->keyframes->begin(), settings->keyframes->end(), std::back_inserter(kept),
                 [&](const ReframeKeyframe::Ptr& k) {
                     return !projectStateReframeWithin(k->sourceTimeMs, timeMs, kDeleteRadiusMs);
                 });
    if (kept.size() == settings->keyframes->size()) {
        return;
    }
    // This condition compares times only; whether the selection belongs to this clip is checked
    // inside clearKeyframeSelectionOf.
    if (selectedKeyframeSourceMs_ && projectStateReframeWithin(*selectedKeyframeSourceMs_, timeMs, kDeleteRadiusMs)) {
        clearKeyframeSelectionOf(clipId);
    }
    setInsta360ClipSettings(clipId, settings->copyWith({.keyframes = makeSharedList(std::move(kept))}));
}

void ProjectState::deleteFlatReframeKeyframe(const VideoClip& clip) {
    const FlatClipReframeSettings settings = flatSettingsOf(clip);
    // The selection is resolved through the shared keyframe view of the clip, but only its time is
    // used; the removal below runs on the flat list itself.
    const auto selected = selectedReframeKeyframe(clip);
    const double timeMs = selected ? selected->sourceTimeMs : rawPlayheadSourceMs(clip);
    std::vector<FlatReframeKeyframe> kept;
    std::copy_if(settings.keyframes.begin(), settings.keyframes.end(), std::back_inserter(kept),
                 [&](const FlatReframeKeyframe& k) {
                     return !projectStateReframeWithin(k.sourceTimeMs, timeMs, kDeleteRadiusMs);
                 });
    // Equal sizes mean that nothing was close enough, so neither the selection nor the timeline
    // changes.
    if (kept.size() == settings.keyframes.size()) {
        return;
    }
    if (selectedKeyframeSourceMs_ && projectStateReframeWithin(*selectedKeyframeSourceMs_, timeMs, kDeleteRadiusMs)) {
        clearKeyframeSelectionOf(clip.clipId);
    }
    setFlatClipReframeSettings(clip.clipId, settings.withKeyframes(std::move(kept)));
}

void ProjectState::setReframeKeyframeLockAfter(const std::string& clipId, bool lockAfter, double sourceTimeMs) {
    const VideoClip::Ptr clip = videoClipById(clipId);
    if (!clip) {
        return;
    }
    if (isKeyframedFlatClip(*clip)) {
        setFlatReframeKeyframeLockAfter(*clip, lockAfter, sourceTimeMs);
        return;
    }
    const Insta360ClipSettings::Ptr settings = insta360SettingsOf(*clip);
    std::vector<ReframeKeyframe::Ptr> keyframes(settings->keyframes->begin(), settings->keyframes->end());
    // A keyframe that already has the wanted flag does not match, so repeating a request makes no
    // edit unless another keyframe within the window still differs.
    const auto match = std::find_if(keyframes.begin(), keyframes.end(), [&](const ReframeKeyframe::Ptr& k) {
        return projectStateReframeWithin(k->sourceTimeMs, sourceTimeMs, kMatchWindowMs) && k->lockAfter != lockAfter;
    });
    if (match == keyframes.end()) {
        return;
    }
    *match = (*match)->copyWith({.lockAfter = lockAfter});
    // The times are unchanged, so the list is stored in its existing order.
    setInsta360ClipSettings(clipId, settings->copyWith({.keyframes = makeSharedList(std::move(keyframes))}));
}

void ProjectState::setFlatReframeKeyframeLockAfter(const VideoClip& clip, bool lockAfter, double sourceTimeMs) {
    const FlatClipReframeSettings settings = flatSettingsOf(clip);
    std::vector<FlatReframeKeyframe> keyframes = settings.keyframes;
    // Same match rule as for 360 clips, run on a copied vector, so the flag can be set directly on
    // the matched element.
    const auto match = std::find_if(keyframes.begin(), keyframes.end(), [&](const FlatReframeKeyframe& k) {
        return projectStateReframeWithin(k.sourceTimeMs, sourceTimeMs, kMatchWindowMs) && k.lockAfter != lockAfter;
    });
    if (match == keyframes.end()) {
        return;
    }
    match->lockAfter = lockAfter;
    setFlatClipReframeSettings(clip.clipId, settings.withKeyframes(std::move(keyframes)));
}

bool ProjectState::moveReframeKeyframe(const std::string& clipId, double fromSourceTimeMs, double toSourceTimeMs) {
    const VideoClip::Ptr clip = videoClipById(clipId);
    // Only the target time needs this check: a source time that is not finite matches no finite
    // keyframe and ends in false below.
    if (!clip || !std::isfinite(toSourceTimeMs)) {
        return false;
    }
    if (isKeyframedFlatClip(*clip)) {
        return moveFlatReframeKeyframe(*clip, fromSourceTimeMs, toSourceTimeMs);
    }
    const Insta360ClipSettings::Ptr settings = insta360SettingsOf(*clip);
    const auto moving = firstWithin(settings->keyframes, fromSourceTimeMs, kMatchWindowMs);
    if (!moving) {
        return false;
    }
    // A drag past the end stops at the source range: on a clip using 2000 to 8000, a target of
    // 9000 becomes 8000. The clamped value is used for the neighbours, the selection and the
    // stored keyframe alike.
    const double targetMs = clampDouble(toSourceTimeMs, clip->sourceInMs, clip->sourceOutMs);
    // A keyframe the move lands on is replaced.
    std::vector<ReframeKeyframe::Ptr> keyframes;
    // The moved keyframe is left out by pointer and added again at its new time; otherwise its old
    // copy would remain. With keyframes at 1000, 3000 and 5000, moving 1000 to 2970 also drops
    // 3000 and leaves 2970 and 5000.
    for (const auto& keyframe : *settings->keyframes) {
        if (keyframe != moving && !projectStateReframeWithin(keyframe->sourceTimeMs, targetMs, kMatchWindowMs)) {
            keyframes.push_back(keyframe);
        }
    }
    // Only the time is replaced, so the view and the lock flag travel with the keyframe.
    keyframes.push_back(moving->copyWith({.sourceTimeMs = targetMs}));
    selectClipForKeyframe(clipId);
    selectKeyframe(clipId, targetMs);
    setInsta360ClipSettings(
        clipId, settings->copyWith({.keyframes = sortedReframeKeyframes(makeSharedList(std::move(keyframes)))}));
    return true;
}

bool ProjectState::moveFlatReframeKeyframe(const VideoClip& clip, double fromSourceTimeMs, double toSourceTimeMs) {
    const FlatClipReframeSettings settings = flatSettingsOf(clip);
    // Flat keyframes are values without an identity, so the moving one is told apart by its
    // iterator. That iterator points into settings, which must stay alive and unchanged while the
    // new vector is built.
    const auto moving =
        std::find_if(settings.keyframes.begin(), settings.keyframes.end(), [&](const FlatReframeKeyframe& k) {
            return projectStateReframeWithin(k.sourceTimeMs, fromSourceTimeMs, kMatchWindowMs);
        });
    if (moving == settings.keyframes.end()) {
        return false;
    }
    const double targetMs = clampDouble(toSourceTimeMs, clip.sourceInMs, clip.sourceOutMs);
    std::vector<FlatReframeKeyframe> keyframes;
    for (auto keyframe = settings.keyframes.begin(); keyframe != settings.keyframes.end(); ++keyframe) {
        if (keyframe != moving && !projectStateReframeWithin(keyframe->sourceTimeMs, targetMs, kMatchWindowMs)) {
            keyframes.push_back(*keyframe);
        }
    }
    keyframes.push_back(moving->copyWith({.sourceTimeMs = targetMs}));
    selectClipForKeyframe(clip.clipId);
    selectKeyframe(clip.clipId, targetMs);
    // Sorted again because the moved keyframe was appended at the end, whatever its new time.
    setFlatClipReframeSettings(clip.clipId, settings.withKeyframes(sortedFlatReframeKeyframes(keyframes)));
    return true;
}

// ---- Keyframe navigation and the reframe controls' own edits

bool ProjectState::jumpToReframeKeyframe(const std::string& clipId, KeyframeJump jump) {
    const VideoClip::Ptr clip = videoClipById(clipId);
    if (!clip) {
        return false;
    }
    // Keyframes within 1 ms of the playhead are where it already is, not targets.
    constexpr double kSameMomentMs = 1.0;
    // The unclamped time lets the jump work from outside the clip: with the playhead far before
    // it, next finds the first keyframe and previous finds none.
    const double playheadSourceMs = rawPlayheadSourceMs(*clip);
    const ReframeKeyframeList keyframes = reframeKeyframesForClip(*clip);
    ReframeKeyframe::Ptr target;
    for (const auto& keyframe : *keyframes) {
        const double timeMs = keyframe->sourceTimeMs;
        // For previous, each earlier keyframe overwrites the last, so the nearest one remains when
        // the loop ends; for next, the first later one is enough. With keyframes at 1000, 2000 and
        // 3000 and the playhead at 2000.5, previous gives 1000 and next gives 3000.
        if (jump == KeyframeJump::previous && timeMs < playheadSourceMs - kSameMomentMs) {
            target = keyframe;
        } else if (jump == KeyframeJump::next && timeMs > playheadSourceMs + kSameMomentMs) {
            target = keyframe;
            break;
        }
    }
    if (!target) {
        return false;
    }
    selectReframeKeyframe(clipId, target->sourceTimeMs, KeyframeSeek::seek);
    return true;
}

void ProjectState::addReframeKeyframeAtPlayhead(const std::string& clipId) {
    const VideoClip::Ptr clip = videoClipById(clipId);
    // No keyframe is added while the playhead is off the clip, which is also why the unclamped
    // source time below can be used as it is.
    if (!clip || !clip->containsTimelineMs(playheadMs_)) {
        return;
    }
    const double sourceTimeMs = rawPlayheadSourceMs(*clip);
    if (isFlatVideoClip(clipId)) {
        ensureFlatClipReframeSettings(clipId);
        const VideoClip::Ptr current = videoClipById(clipId);
        // The new keyframe records the view computed for this very moment from the framing and the
        // existing keyframes, so the clip must be read after the ensure call.
        upsertFlatReframeKeyframe(clipId, flatReframeViewportAt(current->framing, current->flatReframe, sourceTimeMs),
                                  sourceTimeMs);
    } else {
        ensureInsta360ClipSettings(clipId);
        const VideoClip::Ptr current = videoClipById(clipId);
        upsertReframeKeyframe(clipId, viewportAt(*insta360SettingsOf(*current), sourceTimeMs), sourceTimeMs);
    }
    // Selection goes by time and snaps to the keyframe within 40 ms, so it also works when the
    // upsert changed an existing one nearby. The playhead is left where it is.
    selectReframeKeyframe(clipId, sourceTimeMs, KeyframeSeek::stay);
}

void ProjectState::applyReframeViewportPreset(const std::string& clipId, const std::string& presetId) {
    const double fovDeg = reframePresetFovDeg(presetId);
    if (!videoClipById(clipId)) {
        return;
    }
    ensureInsta360ClipSettings(clipId);
    const VideoClip::Ptr clip = videoClipById(clipId);
    double timeMs = 0.0;
    SphericalViewport view;
    MissingKeyframe missing = MissingKeyframe::create;
    // The preset changes the keyframe in effect if there is one. Otherwise a first keyframe is
    // created, based on the view computed for the playhead time.
    if (const auto keyframe = reframeKeyframeAtPlayhead(*clip)) {
        timeMs = keyframe->sourceTimeMs;
        view = keyframe->viewport;
        missing = MissingKeyframe::leave;
    } else {
        timeMs = activePlayheadSourceMs(*clip);
        view = viewportAt(*insta360SettingsOf(*clip), timeMs);
    }
    selectKeyframe(clipId, timeMs);
    // Only the field of view and its preset id are replaced; the rest of the view is carried over
    // from the keyframe or the computed view.
    upsertReframeKeyframe(clipId, view.copyWith({.fovDeg = fovDeg, .fovPresetId = presetId}), timeMs, missing);
}

// Follows the same selection and fallback rules as reframeKeyframeAtPlayhead but returns the flat
// keyframe itself, as a copy. A change to one lookup should be made in the other too, or the
// edited keyframe and the one reported here would drift apart.
std::optional<FlatReframeKeyframe> ProjectState::flatReframeKeyframeAtPlayhead(const VideoClip& given) const {
    const VideoClip::Ptr current = videoClipById(given.clipId);
    const VideoClip& clip = current ? *current : given;
    if (!clip.flatReframe || clip.flatReframe->keyframes.empty()) {
        return std::nullopt;
    }
    const std::vector<FlatReframeKeyframe> keyframes = sortedFlatReframeKeyframes(clip.flatReframe->keyframes);
    const double timeMs = containedPlayheadSourceMs(clip);
    if (selectedKeyframeClipId_ == clip.clipId && selectedKeyframeSourceMs_ &&
        projectStateReframeWithin(*selectedKeyframeSourceMs_, timeMs, kDeleteRadiusMs)) {
        for (const FlatReframeKeyframe& keyframe : keyframes) {
            if (projectStateReframeWithin(keyframe.sourceTimeMs, *selectedKeyframeSourceMs_, kMatchWindowMs)) {
                return keyframe;
            }
        }
    }
    // Points into the local sorted vector, which is not empty after the check above. The pointer
    // is valid until the return, where the keyframe is copied out.
    const FlatReframeKeyframe* atOrBefore = &keyframes.front();
    for (const FlatReframeKeyframe& keyframe : keyframes) {
        // A time that is not a number (sorted last) is never reached.
        if (!(keyframe.sourceTimeMs <= timeMs + kMatchWindowMs)) {
            break;
        }
        atOrBefore = &keyframe;
    }
    return *atOrBefore;
}

}  // namespace orvelle
