/*
 * Works out the crop, roll or framing a clip shows at a source time and gives its keyframes in one
 * common form. framingAt asks flatReframeViewportAt, which settles the cases without usable
 * keyframes and sorts the rest; flatReframeViewportAmong then locates the time and blends. Nothing
 * is cached between calls.
 */
#include "timeline/model/clip_reframe.h"

#include "timeline/model/viewport_evaluation.h"
#include "timeline/model/crop_geometry.h"

namespace orvelle {

namespace {

double blend(double from, double to, double weight) {
    return from + (to - from) * weight;
}

}  // namespace

FlatReframeViewport flatReframeViewportAt(const ClipFraming& framing,
                                          const std::optional<FlatClipReframeSettings>& settings, double sourceTimeMs) {
    if (!settings || !settings->enabled || settings->keyframes.empty()) {
        return {framing.cropRect, 0.0};
    }
    return flatReframeViewportAmong(framing, sortedFlatReframeKeyframes(settings->keyframes), sourceTimeMs);
}

FlatReframeViewport flatReframeViewportAmong(const ClipFraming& framing,
                                             const std::vector<FlatReframeKeyframe>& keyframes, double sourceTimeMs) {
    const FlatReframeViewport base{framing.cropRect, 0.0};
    const auto position = locateKeyframeTime(keyframes, sourceTimeMs,
                                             [](const FlatReframeKeyframe& keyframe) { return keyframe.sourceTimeMs; });
    switch (position.place) {
        case KeyframePosition::Place::none:
            return base;
        case KeyframePosition::Place::first:
        case KeyframePosition::Place::last:
            return keyframes[position.index].viewport;
        case KeyframePosition::Place::between:
            break;
    }
    // Only the between case gets here, and index + 1 relies on it being reported solely when a
    // later keyframe exists.
    const FlatReframeKeyframe& from = keyframes[position.index];
    const FlatReframeKeyframe& to = keyframes[position.index + 1];
    // A hold segment jumps instead of blending: u = 0.99 still gives the earlier viewport, u = 1
    // the later one.
    if (isHoldSegment(from, to)) {
        return position.u >= 1.0 ? to.viewport : from.viewport;
    }
    // The easing comes from the later keyframe; the earlier one's interpolation shapes the segment
    // before it.
    const double weight = blendWeight(to.interpolation, position.u);
    const NormalizedRect& a = from.viewport.cropRect;
    const NormalizedRect& b = to.viewport.cropRect;
    // The edges blend, so the size is the difference of the blended edges.
    const double left = blend(a.left, b.left, weight);
    const double top = blend(a.top, b.top, weight);
    const double right = blend(a.right(), b.right(), weight);
    const double bottom = blend(a.bottom(), b.bottom(), weight);
    // Edges 0 to 0.5 blending into 0.2 to 1.0 at weight 0.5 give left 0.1, right 0.75 and so width
    // 0.65. Roll blends as a plain number: from 170 to -170 degrees it passes through 0.
    return {{left, top, right - left, bottom - top}, blend(from.viewport.rollDeg, to.viewport.rollDeg, weight)};
}

ClipFraming framingAt(const VideoClip& clip, double sourceTimeMs, double canvasAspect, double sourceAspect) {
    if (!clip.flatReframe || clip.flatReframe->keyframes.empty()) {
        return clip.framing;
    }
    const auto viewport = flatReframeViewportAt(clip.framing, clip.flatReframe, sourceTimeMs);
    // The fit takes the height from the aspects, not from the blend: width 0.4 with canvas aspect
    // 1 and source aspect 2 gives height 0.4 / 0.5 = 0.8.
    return {ClipFrameMode::crop, fitCropRectToAspect(viewport.cropRect, canvasAspect, sourceAspect)};
}

ReframeKeyframeList reframeKeyframesForClip(const VideoClip& clip) {
    // Enabled 360 settings win even when they hold no keyframes; the flat ones are then not looked
    // at.
    if (clip.insta360 && clip.insta360->enabled) {
        return sortedReframeKeyframes(clip.insta360->keyframes);
    }
    if (clip.flatReframe && clip.flatReframe->enabled) {
        std::vector<ReframeKeyframe::Ptr> keyframes;
        keyframes.reserve(clip.flatReframe->keyframes.size());
        for (const auto& flat : sortedFlatReframeKeyframes(clip.flatReframe->keyframes)) {
            // Crop and roll are not carried over, so use these for timing and not for the picture.
            // They are new objects on each call, so their pointers cannot identify a keyframe
            // between calls.
            keyframes.push_back(std::make_shared<const ReframeKeyframe>(
                ReframeKeyframe{flat.sourceTimeMs, SphericalViewport{}, flat.interpolation, flat.lockAfter}));
        }
        return makeSharedList(std::move(keyframes));
    }
    return emptySharedList<ReframeKeyframe::Ptr>();
}

}  // namespace orvelle
