/*
 * Walks the resolver's segments in order and turns each into a stretch with one layer, followed,
 * where a usable transition joins it to the next clip, by a two-layer stretch around the cut.
 * buildCompositionPlan indexes the transitions and fades, asks computeOverlap how far a transition
 * reaches, and has PlanBuilder make the layers. PlanBuilder carries sources and layer ids from
 * call to call, so layers must be requested in timeline order and takeSources called last. A lone
 * layer takes its opacity from the clip's fades, a paired one from the transition kind.
 */
#include "composition/model/composition_plan_builder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "core/clamp.h"
#include "core/json_read.h"

namespace orvelle {

namespace {

// What both fade kinds of one clip resolve to: the last of each kind with a duration.
struct ClipFades {
    // Both point into the caller's fade list, which must stay unchanged while this is in use.
    const AuthoredEdgeFadeDefinition* fadeIn = nullptr;
    const AuthoredEdgeFadeDefinition* fadeOut = nullptr;

    // A later fade replaces an earlier one of the same kind. One without a duration is skipped, so
    // it does not cancel an earlier fade.
    void take(const AuthoredEdgeFadeDefinition& fade) {
        if (fade.durationUs <= 0) {
            return;
        }
        (fade.fadeIn ? fadeIn : fadeOut) = &fade;
    }
};

// Builds the curve over the whole clip in timeline time, not over one layer's stretch, so its
// points can lie outside a layer that a transition has shortened.
CompositionOpacityCurve fadeCurve(const VideoClip& clip, const ClipFades& fades) {
    if (!fades.fadeIn && !fades.fadeOut) {
        return CompositionOpacityCurve::full();
    }
    const int64_t start = toMicros(clip.timelineStartMs);
    const int64_t end = toMicros(clip.timelineStartMs + clip.durationMs());
    // Capping each fade at half the clip keeps the ramps from crossing and the points in time
    // order. With 2 s fades on a 3 s clip, half is 1,500,000, so the fade-in ends exactly where
    // the fade-out starts, both at opacity 1.
    const int64_t half = saturatingSubtract(end, start) / 2;
    CompositionOpacityCurve curve;
    if (fades.fadeIn) {
        addRamp(curve.points, start, saturatingAdd(start, std::min(fades.fadeIn->durationUs, half)), 0.0, 1.0,
                fades.fadeIn->progress);
    }
    if (fades.fadeOut) {
        addRamp(curve.points, saturatingSubtract(end, std::min(fades.fadeOut->durationUs, half)), end, 1.0, 0.0,
                fades.fadeOut->progress);
    }
    // A clip too short to halve gives empty ramps, for which addRamp adds no points. Full opacity
    // then stands in for the empty curve.
    return curve.points.empty() ? CompositionOpacityCurve::full() : curve;
}

// The first definition of each (outgoing, incoming) pair with a duration above 0, so that the
// lookup per cut does not walk every definition.
class TransitionIndex {
public:
    // Keeps addresses of the list's elements, so the list must outlive the index and not change.
    // try_emplace leaves an existing entry alone, which is what makes the first definition win.
    explicit TransitionIndex(const std::vector<AuthoredTransitionDefinition>& definitions) {
        for (const auto& definition : definitions) {
            if (definition.durationUs > 0) {
                byClips_.try_emplace({definition.outgoingClipId, definition.incomingClipId}, &definition);
            }
        }
    }

    // None at the last segment, where the two segments do not touch exactly, and where no
    // definition joins the two clips.
    const AuthoredTransitionDefinition* find(const std::vector<TimelineVideoSegment>& segments,
                                             std::size_t index) const {
        // Adding 1 to the index, rather than subtracting 1 from the size, avoids unsigned
        // wraparound for an empty list. The times are compared exactly, in milliseconds before
        // rounding, so even a tiny gap or overlap means no transition.
        if (index + 1 >= segments.size() || segments[index].timelineEndMs != segments[index + 1].timelineStartMs) {
            return nullptr;
        }
        const auto found = byClips_.find({segments[index].clip->clipId, segments[index + 1].clip->clipId});
        return found == byClips_.end() ? nullptr : found->second;
    }

private:
    std::map<std::pair<std::string, std::string>, const AuthoredTransitionDefinition*> byClips_;
};

}  // namespace

MediaAssetsById mediaAssetsById(const MediaAssetList& assets) {
    MediaAssetsById byId;
    byId.reserve(assets->size());
    for (const auto& asset : *assets) {
        // try_emplace does nothing for an id already present, so the first asset stays.
        byId.try_emplace(asset->assetId, asset);
    }
    return byId;
}

int64_t toMicros(double ms) {
    // 16.6667 ms becomes 16666.7 and then 16667. Saturating before the value becomes an integer
    // matters because converting an out-of-range double is undefined in C++.
    return saturatingInt64(std::round(ms * 1000.0));
}

std::vector<FlatReframeKeyframe> flatKeyframesToViewports(const std::vector<FlatReframeKeyframe>& keyframes) {
    return sortedFlatReframeKeyframes(keyframes);
}

CompositionSourceKind sourceKindFor(const MediaAsset& asset) {
    // The order of the tests decides: a missing file outranks all camera facts, and the camera's
    // own information outranks the spherical facts. Spherical facts that match none of the tests
    // below end up as flat.
    if (asset.filePath.empty()) {
        return CompositionSourceKind::placeholder;
    }
    if (asset.insta360 && asset.insta360->kind == Insta360SourceKind::sphericalInsv) {
        return CompositionSourceKind::insta360DualFisheye;
    }
    if (asset.spherical) {
        if (asset.spherical->kind == SphericalSourceKind::insta360DualFisheye) {
            return CompositionSourceKind::insta360DualFisheye;
        }
        if (asset.spherical->isStitchedEquirectangular()) {
            return CompositionSourceKind::stitchedEquirectangular;
        }
        if (asset.spherical->kind == SphericalSourceKind::goproMaxRaw) {
            return CompositionSourceKind::goproMaxRaw;
        }
    }
    return CompositionSourceKind::flat;
}

CompositionSourceDescriptor describeAsset(const VideoClip& clip, const MediaAsset& asset) {
    CompositionSourceDescriptor source;
    source.sourceKind = sourceKindFor(asset);
    source.projection = projectionForSourceKind(source.sourceKind);
    // The clip's id doubles as the source id, which keeps sources apart when several clips use one
    // asset.
    source.sourceId = clip.clipId;
    source.clipId = clip.clipId;
    source.assetId = asset.assetId;
    source.filePath = asset.filePath;
    // Camera facts win over spherical ones. Being set is what counts: a set but empty path is
    // still preferred.
    const auto firstSet = [](const std::optional<std::string>& preferred, const std::optional<std::string>& other) {
        return preferred ? preferred : other;
    };
    const Insta360AssetInfo* camera = asset.insta360.get();
    const SphericalAssetInfo* spherical = asset.spherical ? &*asset.spherical : nullptr;
    source.pairedLensPath =
        firstSet(camera ? camera->pairedLensPath : std::nullopt, spherical ? spherical->pairedLensPath : std::nullopt);
    source.proxyPath =
        firstSet(camera ? camera->lrvProxyPath : std::nullopt, spherical ? spherical->lrvProxyPath : std::nullopt);
    source.sourceWidth = asset.sourceWidth;
    source.sourceHeight = asset.sourceHeight;
    source.containerRotation = asset.containerRotation;
    source.frameRate = asset.frameRate;
    source.sourceDurationUs = toMicros(asset.durationMs);
    source.available = !asset.filePath.empty();
    source.posterPath = asset.thumbnailPath;
    return source;
}

// Takes the asset id from the clip, since there is no asset to read it from. Fields not assigned
// here keep the descriptor's defaults.
CompositionSourceDescriptor placeholderSource(const VideoClip& clip) {
    CompositionSourceDescriptor source;
    source.sourceId = clip.clipId;
    source.clipId = clip.clipId;
    source.assetId = clip.assetId;
    return source;
}

std::optional<Overlap> computeOverlap(const AuthoredTransitionDefinition& definition, const TimelineVideoSegment& next,
                                      int64_t availableStartUs, const TimelineVideoSegment& current) {
    const int64_t cut = toMicros(current.timelineEndMs);
    // Integer halving drops the odd microsecond, so a duration of 1 gives no overlap at all.
    const int64_t halfDuration = definition.durationUs / 2;
    // The preceding transition may already have used the start of this clip, so only what is left
    // from availableStartUs counts as visible.
    const int64_t visibleStart = std::max(toMicros(current.timelineStartMs), availableStartUs);
    const int64_t roomBefore = std::max<int64_t>(0, saturatingSubtract(cut, visibleStart) / 2);
    // Only half of the next clip is offered, which leaves the rest for its own single-layer
    // stretch and the transition at its other end.
    const int64_t roomAfter = std::max<int64_t>(0, saturatingSubtract(toMicros(next.timelineEndMs), cut) / 2);
    const int64_t takeBefore = std::min(halfDuration, roomBefore);
    const int64_t takeAfter = std::min(halfDuration, roomAfter);
    // Each side adds what the other could not take, up to its own room. With a half of 500,000,
    // room for 300,000 before the cut and 2,000,000 after it, before stays 300,000 and after
    // becomes 500,000 + 200,000 = 700,000, so the full 1,000,000 is kept but no longer centred on
    // the cut.
    const int64_t before = std::min(roomBefore, takeBefore + std::max<int64_t>(0, halfDuration - takeAfter));
    const int64_t after = std::min(roomAfter, takeAfter + std::max<int64_t>(0, halfDuration - takeBefore));
    if (before + after == 0) {
        return std::nullopt;
    }
    return Overlap{definition, cut - before, cut + after, cut};
}

CompositionOpacityCurve transitionOpacityCurve(int64_t cutUs, int64_t endUs, bool incoming,
                                               CompositionTransitionKind kind, int64_t startUs) {
    switch (kind) {
        case CompositionTransitionKind::crossDissolve:
        case CompositionTransitionKind::additiveDissolve:
            return incoming ? CompositionOpacityCurve{{{startUs, 0.0}, {endUs, 1.0}}}
                            : CompositionOpacityCurve{{{startUs, 1.0}, {endUs, 0.0}}};
        case CompositionTransitionKind::dipToBlack:
        case CompositionTransitionKind::dipToWhite:
            // The two ramps meet at the cut with both layers at 0: the outgoing one ends there and
            // the incoming one starts there.
            return incoming ? CompositionOpacityCurve{{{cutUs, 0.0}, {endUs, 1.0}}}
                            : CompositionOpacityCurve{{{startUs, 1.0}, {cutUs, 0.0}}};
        case CompositionTransitionKind::wipe:
        case CompositionTransitionKind::push:
            break;
    }
    return CompositionOpacityCurve::full();
}

// Scans the whole list for one clip. buildCompositionPlan gets the same curve from its map of
// fades through the same two helpers, so a change to the fade rules belongs in ClipFades or
// fadeCurve.
CompositionOpacityCurve edgeFadeOpacityCurve(const VideoClip& clip,
                                             const std::vector<AuthoredEdgeFadeDefinition>& fades) {
    ClipFades chosen;
    for (const auto& fade : fades) {
        if (fade.clipId == clip.clipId) {
            chosen.take(fade);
        }
    }
    return fadeCurve(clip, chosen);
}

void addRamp(std::vector<CompositionOpacityPoint>& points, int64_t fromUs, int64_t toUs, double fromOpacity,
             double toOpacity, CompositionProgressCurve progress) {
    if (fromUs >= toUs) {
        return;
    }
    const int64_t span = saturatingSubtract(toUs, fromUs);
    for (int64_t k = 0; k <= 4; ++k) {
        // span × k / 4 without forming the product, which could overflow for huge spans.
        const int64_t offset = (span / 4) * k + ((span % 4) * k) / 4;
        const double t = static_cast<double>(k) / 4.0;
        // Smoothstep turns t = 0.25 into 0.0625 × 2.5 = 0.15625 and leaves 0, 0.5 and 1 as they
        // are, so both curves share their ends and middle.
        const double shaped = progress == CompositionProgressCurve::smoothstep ? t * t * (3.0 - 2.0 * t) : t;
        points.push_back({fromUs + offset, fromOpacity + shaped * (toOpacity - fromOpacity)});
    }
}

Json transitionParameters(const AuthoredTransitionDefinition& definition) {
    Json parameters = Json::object();
    parameters["schemaVersion"] = 1;
    if (definition.kind == CompositionTransitionKind::wipe || definition.kind == CompositionTransitionKind::push) {
        // A wipe or push without a direction is written as left, so the key is present for both
        // kinds.
        parameters["direction"] = enumName(definition.direction.value_or(TimelineTransitionDirection::left),
                                           kTimelineTransitionDirectionNames);
        if (definition.kind == CompositionTransitionKind::wipe) {
            parameters["softness"] = definition.softness;
        }
    }
    return parameters;
}

// Only a reference is kept, so the asset map must outlive the builder.
PlanBuilder::PlanBuilder(const MediaAssetsById& assets) : assets_(assets) {}

// The returned reference points into sources_, and a later call that adds a source can invalidate
// it. That is also why the clip's state remembers an index and not an address.
const CompositionSourceDescriptor& PlanBuilder::sourceFor(const VideoClip& clip) {
    ClipState& state = clips_[clip.clipId];
    if (!state.sourceIndex) {
        const auto asset = assets_.find(clip.assetId);
        // An unknown asset id and a null asset pointer both lead to a placeholder.
        sources_.push_back(asset != assets_.end() && asset->second ? describeAsset(clip, *asset->second)
                                                                   : placeholderSource(clip));
        state.sourceIndex = sources_.size() - 1;
    }
    return sources_[*state.sourceIndex];
}

std::string PlanBuilder::layerIdFor(const std::string& clipId, int64_t startUs, int64_t endUs) {
    ClipState& state = clips_[clipId];
    // An unset last end differs from every start, so a clip's first layer gets a new id. Layers of
    // clip "a" over [0, 4) and [4, 5) share "a#0", and one that starts at 9 gets "a#1". This keeps
    // one id as a clip passes between its lone stretch and a transition, and it relies on calls in
    // timeline order.
    if (state.lastLayerEndUs != startUs) {
        state.currentLayerId = clipId + "#" + std::to_string(state.layerCounter);
        ++state.layerCounter;
    }
    state.lastLayerEndUs = endUs;
    return state.currentLayerId;
}

CompositionVideoLayer PlanBuilder::buildLayer(const VideoClip& clip, CompositionOpacityCurve opacity, int64_t startUs,
                                              int64_t endUs, int64_t zIndex) {
    // This reference is read again further down, so nothing in between may add another source.
    const CompositionSourceDescriptor& source = sourceFor(clip);
    CompositionVideoLayer layer;
    layer.layerId = layerIdFor(clip.clipId, startUs, endUs);
    layer.sourceId = source.sourceId;
    layer.clipId = clip.clipId;
    layer.assetId = clip.assetId;
    layer.trackIndex = clip.trackIndex;
    layer.zIndex = zIndex;
    layer.timelineStartUs = startUs;
    layer.timelineEndUs = endUs;
    const int64_t sourceInUs = toMicros(clip.sourceInMs);
    const int64_t clipStartUs = toMicros(clip.timelineStartMs);
    // Shifts the timeline bounds into source time: with an in point of 2,000,000 and a clip start
    // of 5,000,000, a layer from 6,000,000 starts at 3,000,000. An incoming layer can begin before
    // its clip does, and its source start then falls ahead of the in point.
    layer.sourceStartUs = saturatingAdd(sourceInUs, saturatingSubtract(startUs, clipStartUs));
    layer.sourceEndUs = saturatingAdd(sourceInUs, saturatingSubtract(endUs, clipStartUs));
    layer.transform = {clip.userRotation, clip.framing.mode, clip.framing.cropRect};
    // The viewport stays unset when reframing is off or has no keyframes. Otherwise the keyframes
    // are sorted first and their times converted to microseconds.
    if (clip.flatReframe && clip.flatReframe->enabled && !clip.flatReframe->keyframes.empty()) {
        CompositionFlatViewportAnimation animation;
        for (const auto& keyframe : flatKeyframesToViewports(clip.flatReframe->keyframes)) {
            animation.keyframes.push_back({toMicros(keyframe.sourceTimeMs), keyframe.viewport.cropRect,
                                           keyframe.viewport.rollDeg, keyframe.interpolation, keyframe.lockAfter});
        }
        layer.flatViewport = std::move(animation);
    }
    if (source.projection != CompositionProjection::flat && clip.insta360) {
        ClipState& state = clips_[clip.clipId];
        // The view is made once and copied into the clip's later layers. It is made again only
        // when the clip's settings differ from those it holds.
        if (!state.sphericalViewport || state.sphericalViewport->settings != clip.insta360) {
            state.sphericalViewport = CompositionSphericalViewportAnimation::of(clip.insta360);
        }
        layer.sphericalViewport = state.sphericalViewport;
    }
    layer.opacity = std::move(opacity);
    return layer;
}

CompositionPlan buildCompositionPlan(const MediaAssetsById& assets, const ProjectCanvas& canvas,
                                     const TimelineResolver& resolver, int64_t revision,
                                     const std::vector<AuthoredTransitionDefinition>& transitions,
                                     const std::vector<AuthoredEdgeFadeDefinition>& edgeFades) {
    const std::vector<TimelineVideoSegment>& segments = resolver.videoSegments();
    PlanBuilder builder(assets);
    const TransitionIndex transitionIndex(transitions);
    std::unordered_map<std::string, ClipFades> fadesByClip;
    for (const auto& fade : edgeFades) {
        // A fade without a duration still creates an entry, but an empty one, for which fadeCurve
        // returns full opacity.
        fadesByClip[fade.clipId].take(fade);
    }
    const auto singleLayerOpacity = [&](const VideoClip& clip) {
        const auto found = fadesByClip.find(clip.clipId);
        return found == fadesByClip.end() ? CompositionOpacityCurve::full() : fadeCurve(clip, found->second);
    };

    CompositionPlan plan;
    plan.revision = revision;
    // Filled by position, so the order must follow the member order of CompositionCanvas.
    plan.canvas = {canvas.aspectWidth, canvas.aspectHeight, canvas.referenceWidth, canvas.referenceHeight};
    // Two 4 s clips joined by a 1 s transition give three segments: the first clip alone over 0 to
    // 3.5 s, both over 3.5 to 4.5 s, and the second alone from 4.5 to 8 s. The last is added by
    // the next round, which reads the end of the transition from the plan.
    for (std::size_t index = 0; index < segments.size(); ++index) {
        const TimelineVideoSegment& current = segments[index];
        const int64_t start = toMicros(current.timelineStartMs);
        const int64_t end = toMicros(current.timelineEndMs);
        // A clip's single-layer stretch begins where the preceding transition ended.
        const int64_t available = plan.transitions.empty() ? start : std::max(start, plan.transitions.back().endUs);
        std::optional<Overlap> overlap;
        if (const auto* definition = transitionIndex.find(segments, index)) {
            overlap = computeOverlap(*definition, segments[index + 1], available, current);
        }
        const int64_t singleEnd = overlap ? overlap->startUs : end;
        // Skips a stretch of no length, such as a clip whose start and end round to the same
        // microsecond, so that startUs < endUs holds. It is added before the transition because
        // segments and layer ids depend on timeline order.
        if (available < singleEnd) {
            plan.segments.push_back({available, singleEnd, {}});
            plan.segments.back().videoLayers.push_back(
                builder.buildLayer(*current.clip, singleLayerOpacity(*current.clip), available, singleEnd, 0));
        }
        if (!overlap) {
            continue;
        }
        const VideoClip& outgoing = *current.clip;
        const VideoClip& incoming = *segments[index + 1].clip;
        // The lower track goes underneath. On equal tracks this is false, so the incoming clip
        // lies on top.
        const bool incomingFirst = incoming.trackIndex < outgoing.trackIndex;
        const AuthoredTransitionDefinition& definition = overlap->definition;
        CompositionSegment segment{overlap->startUs, overlap->endUs, {}};
        std::string outgoingLayerId;
        std::string incomingLayerId;
        for (int64_t position = 0; position < 2; ++position) {
            // Picks the incoming clip at position 0 if it goes first and at position 1 if it does
            // not, so each clip is used once and position serves as its zIndex.
            const bool isIncoming = (position == 0) == incomingFirst;
            const VideoClip& clip = isIncoming ? incoming : outgoing;
            segment.videoLayers.push_back(builder.buildLayer(
                clip,
                transitionOpacityCurve(overlap->cutUs, overlap->endUs, isIncoming, definition.kind, overlap->startUs),
                overlap->startUs, overlap->endUs, position));
            (isIncoming ? incomingLayerId : outgoingLayerId) = segment.videoLayers.back().layerId;
        }
        plan.segments.push_back(std::move(segment));
        // The layer ids are those just given to the two layers, which ties the transition to its
        // segment. The bounds are the segment's own, and the next round reads endUs from here.
        plan.transitions.push_back({definition.transitionId, definition.kind, std::move(outgoingLayerId),
                                    std::move(incomingLayerId), overlap->startUs, overlap->endUs, definition.progress,
                                    transitionParameters(definition)});
    }
    if (!plan.segments.empty()) {
        plan.timelineStartUs = plan.segments.front().startUs;
        plan.timelineEndUs = plan.segments.back().endUs;
    }
    // Comes last because it moves the list out of the builder, and building any layer may still
    // add a source.
    plan.sources = builder.takeSources();
    return plan;
}

}  // namespace orvelle
