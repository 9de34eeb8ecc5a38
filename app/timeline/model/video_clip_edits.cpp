/*
 * Holds the edits of clips on the timeline: finding neighbours, pushing, packing and deleting, and
 * trimming or splitting what is attached to a clip. Clips and lists are not changed in place; an
 * edit returns copies, and several functions return the very list they were given when nothing
 * changed. Keyframes and telemetry bindings are held in source time, so moving a clip on the
 * timeline leaves them alone, while trimming or splitting it has to cut them too. Trimming goes
 * through clipTrimmedToSource, which combines the separate trim functions; each split function
 * returns a left and a right side for one kind of data.
 */
#include "timeline/model/video_clip_edits.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "timeline/model/viewport_evaluation.h"
#include "timeline/model/clip_reframe.h"
#include "timeline/model/source_time_order.h"

namespace orvelle {

namespace {

// Keyframes this close outside a new source range stay; 360 keyframes this close to a split go.
constexpr double kKeyframeRangeToleranceMs = 0.5;
// A flat keyframe this close to a split stands for the cut keyframe.
constexpr double kFlatKeyframeMatchMs = 40.0;

double videoClipEditsEndOf(const VideoClip& clip) {
    return clip.timelineStartMs + clip.durationMs();
}

bool inRange(double timeMs, double fromMs, double toMs) {
    // Both ends are included: a range of 1000 to 2000 keeps keyframes from 999.5 to 2000.5.
    return fromMs - kKeyframeRangeToleranceMs <= timeMs && timeMs <= toMs + kKeyframeRangeToleranceMs;
}

// The binding over video source [fromMs, toMs), its GPS span moved as far as its video start;
// null when the cut is empty, the binding itself when it is unchanged.
ExternalTelemetryBinding::Ptr cutBinding(const ExternalTelemetryBinding::Ptr& binding, double fromMs, double toMs) {
    // Written as a negation so that a NaN bound also counts as empty.
    if (!(fromMs < toMs)) {
        return nullptr;
    }
    // Returning the same pointer matters: trimTelemetryBindingsToSource compares pointers to see
    // whether something changed.
    if (fromMs == binding->videoSourceInMs && toMs == binding->videoSourceOutMs) {
        return binding;
    }
    // GPS time advances one to one with video time. For a binding with video from 1000 and GPS
    // from 20000, a cut of 3000 to 5000 gets GPS 22000 to 24000.
    const double gpsInMs = binding->gpsSourceInMs + (fromMs - binding->videoSourceInMs);
    return binding->withRange(fromMs, toMs, gpsInMs, gpsInMs + (toMs - fromMs));
}

bool byStartThenId(const VideoClip::Ptr& a, const VideoClip::Ptr& b) {
    // The id settles equal starts, so the order does not depend on where the clips stand in the
    // list.
    if (a->timelineStartMs != b->timelineStartMs) {
        return sourceTimeBefore(a->timelineStartMs, b->timelineStartMs);
    }
    return a->clipId < b->clipId;
}

}  // namespace

std::optional<double> nextClipStartOnTrack(const VideoClip& clip, const VideoClipList& clips) {
    const double endMs = videoClipEditsEndOf(clip);
    std::optional<double> next;
    for (const auto& other : *clips) {
        // A clip that starts exactly at this one's end counts as the next, leaving no gap. One
        // that starts before the end, and so may overlap, is passed over.
        if (other->clipId != clip.clipId && other->trackIndex == clip.trackIndex && other->timelineStartMs >= endMs &&
            (!next || other->timelineStartMs < *next)) {
            next = other->timelineStartMs;
        }
    }
    return next;
}

double previousClipEndOnTrack(const VideoClip& clip, const VideoClipList& clips) {
    // Starting from 0 makes the beginning of the timeline the limit when no clip comes before.
    double previousMs = 0.0;
    for (const auto& other : *clips) {
        if (other->clipId != clip.clipId && other->trackIndex == clip.trackIndex &&
            videoClipEditsEndOf(*other) <= clip.timelineStartMs) {
            previousMs = std::max(previousMs, videoClipEditsEndOf(*other));
        }
    }
    return previousMs;
}

VideoClipList pushFollowingVideoClips(const std::string& clipId, const VideoClipList& clips) {
    // Indices are sorted instead of the clips, so the returned list keeps its order and only start
    // times differ.
    std::vector<std::size_t> order(clips->size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    const auto& list = *clips;
    // The sort is stable, so of clips with equal starts those listed after the edited clip are
    // pushed and those listed before it are not.
    std::stable_sort(order.begin(), order.end(), [&list](std::size_t a, std::size_t b) {
        return sourceTimeBefore(list[a]->timelineStartMs, list[b]->timelineStartMs);
    });
    const auto self =
        std::find_if(order.begin(), order.end(), [&](std::size_t i) { return list[i]->clipId == clipId; });
    if (self == order.end()) {
        return clips;
    }
    // Clips overlap only on one track: each track keeps its own reach, and only the edited
    // clip's track starts with one, so a clip above never pushes the main track along.
    std::vector<VideoClip::Ptr> pushed = list;
    bool moved = false;
    // This is the only entry the map gets. The loop below skips clips whose track has none, so
    // clips on other tracks stay where they are.
    std::unordered_map<int64_t, double> reachByTrack{{list[*self]->trackIndex, videoClipEditsEndOf(*list[*self])}};
    for (auto next = self + 1; next != order.end(); ++next) {
        const VideoClip::Ptr& clip = list[*next];
        const auto reach = reachByTrack.find(clip->trackIndex);
        if (reach == reachByTrack.end()) {
            continue;
        }
        // Gaps absorb the push. If the edited clip ends at 3000 and clips of length 1000 follow at
        // 2000 and 3500, they move to 3000 and 4000; one at 6000 would stay.
        const double startMs = std::max(clip->timelineStartMs, reach->second);
        if (startMs != clip->timelineStartMs) {
            pushed[*next] = clip->copyWith({.timelineStartMs = startMs});
            moved = true;
        }
        // The reach advances past clips that did not move too, so a later clip is measured against
        // its direct predecessor.
        reach->second = startMs + clip->durationMs();
    }
    return moved ? makeSharedList(std::move(pushed)) : clips;
}

VideoClipList videoClipsAfterDeleting(const VideoClipList& clips, const VideoClip& clip) {
    std::vector<VideoClip::Ptr> kept;
    kept.reserve(clips->size());
    bool removed = false;
    for (const auto& other : *clips) {
        // Only the first clip with this id is dropped.
        if (!removed && other->clipId == clip.clipId) {
            removed = true;
            continue;
        }
        // Only a deletion on the main track closes the gap, and only main track clips move. After
        // deleting a clip from 1000 to 3000, one at 3000 starts at 1000; clips on the free tracks
        // keep their times.
        if (clip.trackIndex == 0 && other->trackIndex == 0 && other->timelineStartMs > clip.timelineStartMs) {
            kept.push_back(
                other->copyWith({.timelineStartMs = std::max(0.0, other->timelineStartMs - clip.durationMs())}));
        } else {
            kept.push_back(other);
        }
    }
    return makeSharedList(std::move(kept));
}

VideoClipList packMainTrackClips(const VideoClipList& clips) {
    std::vector<std::size_t> mainTrack;
    for (std::size_t i = 0; i < clips->size(); ++i) {
        if ((*clips)[i]->trackIndex == 0) {
            mainTrack.push_back(i);
        }
    }
    const auto& list = *clips;
    std::stable_sort(mainTrack.begin(), mainTrack.end(),
                     [&list](std::size_t a, std::size_t b) { return byStartThenId(list[a], list[b]); });
    // Starts as a copy of the full list, so clips on other tracks keep their place and only main
    // track entries are replaced.
    std::vector<VideoClip::Ptr> packed = list;
    bool moved = false;
    double startMs = 0.0;
    for (const std::size_t i : mainTrack) {
        // Only clips that really move are copied; the others keep their identity, which is how
        // clips are compared. Clips at 500 with length 1000 and at 2000 with length 500 end up at
        // 0 and 1000.
        if (list[i]->timelineStartMs != startMs) {
            packed[i] = list[i]->copyWith({.timelineStartMs = startMs});
            moved = true;
        }
        startMs += list[i]->durationMs();
    }
    return moved ? makeSharedList(std::move(packed)) : clips;
}

bool clipsOverlapRange(double startMs, double lengthMs, const VideoClip& other) {
    // Touching is not overlapping: 1000 with length 500 is clear of a clip that starts at 1500.
    // Tracks are not compared, so the caller has to choose clips of the right one.
    return startMs < videoClipEditsEndOf(other) && startMs + lengthMs > other.timelineStartMs;
}

std::vector<VideoClip::Ptr> videoClipsOnTrack(const Timeline& timeline, int64_t trackIndex) {
    std::vector<VideoClip::Ptr> onTrack;
    std::copy_if(timeline.videoClips->begin(), timeline.videoClips->end(), std::back_inserter(onTrack),
                 [trackIndex](const VideoClip::Ptr& clip) { return clip->trackIndex == trackIndex; });
    // Sorted because the timeline's list need not be in time order; the packing of the main track
    // uses the same order.
    std::stable_sort(onTrack.begin(), onTrack.end(), byStartThenId);
    return onTrack;
}

std::vector<FlatReframeKeyframe> keyframesInSourceRange(const std::vector<FlatReframeKeyframe>& keyframes,
                                                        double fromMs, double toMs) {
    std::vector<FlatReframeKeyframe> kept;
    // The result is in time order even if the input was not.
    for (const auto& keyframe : sortedFlatReframeKeyframes(keyframes)) {
        if (inRange(keyframe.sourceTimeMs, fromMs, toMs)) {
            kept.push_back(keyframe);
        }
    }
    return kept;
}

ReframeKeyframeList keyframesInSourceRange(const ReframeKeyframeList& keyframes, double fromMs, double toMs) {
    const ReframeKeyframeList sorted = sortedReframeKeyframes(keyframes);
    std::vector<ReframeKeyframe::Ptr> kept;
    for (const auto& keyframe : *sorted) {
        if (inRange(keyframe->sourceTimeMs, fromMs, toMs)) {
            kept.push_back(keyframe);
        }
    }
    // When nothing was dropped, the sorted list itself is passed on instead of an equal copy.
    return kept.size() == sorted->size() ? sorted : makeSharedList(std::move(kept));
}

Insta360ClipSettings::Ptr trimInsta360ReframeToSource(const Insta360ClipSettings::Ptr& settings, double fromMs,
                                                      double toMs) {
    if (!settings) {
        return nullptr;
    }
    const ReframeKeyframeList kept = keyframesInSourceRange(settings->keyframes, fromMs, toMs);
    // The settings are copied only if the keyframe list differs from the one they hold; otherwise
    // the caller gets the same pointer back.
    return kept == settings->keyframes ? settings : settings->copyWith({.keyframes = kept});
}

std::optional<FlatClipReframeSettings> trimFlatReframeToSource(const std::optional<FlatClipReframeSettings>& settings,
                                                               double fromMs, double toMs) {
    if (!settings) {
        return std::nullopt;
    }
    return settings->withKeyframes(keyframesInSourceRange(settings->keyframes, fromMs, toMs));
}

SharedList<ExternalTelemetryBinding::Ptr> trimTelemetryBindingsToSource(
    const SharedList<ExternalTelemetryBinding::Ptr>& bindings, double fromMs, double toMs) {
    std::vector<ExternalTelemetryBinding::Ptr> kept;
    bool changed = false;
    for (const auto& binding : *bindings) {
        // Cuts the binding to the part it shares with the range: one over 0 to 10000 and a range
        // of 2000 to 6000 leave 2000 to 6000. Without a shared part the result is null and the
        // binding is dropped.
        auto cut =
            cutBinding(binding, std::max(fromMs, binding->videoSourceInMs), std::min(toMs, binding->videoSourceOutMs));
        // A dropped binding is null and so differs from the original, which makes it count as a
        // change too.
        changed = changed || cut != binding;
        if (cut) {
            kept.push_back(std::move(cut));
        }
    }
    return changed ? makeSharedList(std::move(kept)) : bindings;
}

VideoClip::Ptr clipTrimmedToSource(const VideoClip& clip, double sourceInMs, double sourceOutMs,
                                   std::optional<double> timelineStartMs) {
    // Keyframes keep their source times and are only filtered, so nothing is shifted to the new
    // start. An absent timelineStartMs leaves the clip where it is. The designated initializers
    // have to follow the order in which Changes declares its members.
    return clip.copyWith({.timelineStartMs = timelineStartMs,
                          .sourceInMs = sourceInMs,
                          .sourceOutMs = sourceOutMs,
                          .flatReframe = trimFlatReframeToSource(clip.flatReframe, sourceInMs, sourceOutMs),
                          .externalTelemetryBindings =
                              trimTelemetryBindingsToSource(clip.externalTelemetryBindings, sourceInMs, sourceOutMs),
                          .insta360 = trimInsta360ReframeToSource(clip.insta360, sourceInMs, sourceOutMs)});
}

SplitSides<SharedList<ExternalTelemetryBinding::Ptr>> splitTelemetryBindingsAt(const VideoClip& clip, double cutMs) {
    std::vector<ExternalTelemetryBinding::Ptr> left;
    std::vector<ExternalTelemetryBinding::Ptr> right;
    for (const auto& binding : *clip.externalTelemetryBindings) {
        // A binding that spans the cut goes to both sides: 1000 to 5000 cut at 3000 gives 1000 to
        // 3000 and 3000 to 5000, the right part with its GPS start 2000 later. One that lies
        // wholly on one side is empty on the other and is left out there.
        if (auto part = cutBinding(binding, std::max(clip.sourceInMs, binding->videoSourceInMs),
                                   std::min(binding->videoSourceOutMs, cutMs))) {
            left.push_back(std::move(part));
        }
        if (auto part = cutBinding(binding, std::max(binding->videoSourceInMs, cutMs),
                                   std::min(clip.sourceOutMs, binding->videoSourceOutMs))) {
            right.push_back(std::move(part));
        }
    }
    return {makeSharedList(std::move(left)), makeSharedList(std::move(right))};
}

SplitSides<Insta360ClipSettings::Ptr> splitInsta360ReframeAt(const Insta360ClipSettings::Ptr& settings, double cutMs) {
    // Without settings, or with the view disabled, there is nothing to cut and both sides share
    // the same pointer.
    if (!settings || !settings->enabled) {
        return {settings, settings};
    }
    // The view is taken from the full set of keyframes, before they are divided. Both sides get it
    // as a keyframe at the cut, so the view does not jump there.
    const SphericalViewport view = viewportAt(*settings, cutMs);
    const auto cut = std::make_shared<const ReframeKeyframe>(ReframeKeyframe{cutMs, view, "smooth", false});
    std::vector<ReframeKeyframe::Ptr> left;
    std::vector<ReframeKeyframe::Ptr> right{cut};
    const ReframeKeyframeList sortedKeyframes = sortedReframeKeyframes(settings->keyframes);
    for (const auto& keyframe : *sortedKeyframes) {
        // Keyframes within 0.5 ms of the cut go to neither side, as the cut keyframe replaces
        // them. With keyframes at 1000, 2999.8 and 5000 and a cut at 3000, the left side has 1000
        // and 3000, the right side 3000 and 5000.
        if (keyframe->sourceTimeMs < cutMs - kKeyframeRangeToleranceMs) {
            left.push_back(keyframe);
        } else if (keyframe->sourceTimeMs > cutMs + kKeyframeRangeToleranceMs) {
            right.push_back(keyframe);
        }
    }
    // Added last on the left, as it was put first on the right, so both lists stay in time order
    // without another sort.
    left.push_back(cut);
    return {settings->copyWith({.defaultViewport = view, .keyframes = makeSharedList(std::move(left))}),
            settings->copyWith({.defaultViewport = view, .keyframes = makeSharedList(std::move(right))})};
}

SplitSides<std::optional<FlatClipReframeSettings>> splitFlatReframeAtCut(const VideoClip& clip, double cutMs) {
    const auto& settings = clip.flatReframe;
    // Without keyframes the view does not change at a cut, so both sides keep the settings as they
    // are.
    if (!settings || settings->keyframes.empty()) {
        return {settings, settings};
    }
    // Evaluated once, on the keyframes before trimming, so that both sides can use the same view.
    const FlatReframeViewport view = flatReframeViewportAt(clip.framing, settings, cutMs);
    const auto side = [&](double fromMs, double toMs) {
        auto keyframes = keyframesInSourceRange(settings->keyframes, fromMs, toMs);
        // Each side is judged by its own keyframes. With one at 2970 and a cut at 3000, the left
        // side has a match and gets no extra keyframe; on the right 2970 is out of range, so the
        // cut keyframe is added.
        const bool matched = std::any_of(keyframes.begin(), keyframes.end(), [cutMs](const FlatReframeKeyframe& k) {
            return std::abs(k.sourceTimeMs - cutMs) <= kFlatKeyframeMatchMs;
        });
        if (!matched) {
            keyframes.push_back({cutMs, view, "smooth", false});
        }
        // Sorted again because the cut keyframe was appended at the end, while on the right side
        // it belongs at the front.
        return settings->withKeyframes(sortedFlatReframeKeyframes(keyframes));
    };
    return {side(clip.sourceInMs, cutMs), side(cutMs, clip.sourceOutMs)};
}

}  // namespace orvelle
