#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "composition/model/authored_transitions.h"
#include "composition/model/composition_plan.h"
#include "project/model/media_asset.h"
#include "project/model/project_canvas.h"
#include "timeline/model/flat_clip_reframe_settings.h"
#include "timeline/model/timeline_resolver.h"

// The plan builder: the resolved video playlist, the media assets, the canvas, the cut
// transitions and the clip fades turned into a CompositionPlan. Pure: no state between calls, no
// files, no channels. Millisecond times of the project become microseconds through toMicros.

namespace orvelle {

using MediaAssetsById = std::unordered_map<std::string, MediaAsset::Ptr>;

// The project's assets by id; of several assets with one id the first is kept.
MediaAssetsById mediaAssetsById(const MediaAssetList& assets);

// Milliseconds times 1000, rounded to the nearest integer with halves away from zero; saturates
// at the ends of the 64-bit range, and a NaN gives 0.
int64_t toMicros(double ms);

// The keyframes sorted by source time, ascending (equal times keep their order).
std::vector<FlatReframeKeyframe> flatKeyframesToViewports(const std::vector<FlatReframeKeyframe>& keyframes);

// What the compositor makes of an asset: placeholder without a file, the 360 kinds from the
// camera and spherical facts, else flat.
CompositionSourceKind sourceKindFor(const MediaAsset& asset);

// The source of a clip whose asset is known.
CompositionSourceDescriptor describeAsset(const VideoClip& clip, const MediaAsset& asset);

// The source of a clip whose asset is missing: no file, not available.
CompositionSourceDescriptor placeholderSource(const VideoClip& clip);

// Where one transition plays.
struct Overlap {
    AuthoredTransitionDefinition definition;
    // The two-layer segment, timeline microseconds.
    int64_t startUs = 0;
    int64_t endUs = 0;
    // The cut between the two clips.
    int64_t cutUs = 0;
};

// The overlap of a transition at the end of `current` into `next`, whose single-layer stretch
// starts no earlier than `availableStartUs`: each side gives at most half of its visible stretch,
// and what one side cannot give is offered to the other. None when neither side has room.
std::optional<Overlap> computeOverlap(const AuthoredTransitionDefinition& definition, const TimelineVideoSegment& next,
                                      int64_t availableStartUs, const TimelineVideoSegment& current);

// The opacity of one layer of a transition segment: dissolves fade across the whole segment,
// dips fade out to the cut and in after it, wipes and pushes stay opaque.
CompositionOpacityCurve transitionOpacityCurve(int64_t cutUs, int64_t endUs, bool incoming,
                                               CompositionTransitionKind kind, int64_t startUs);

// A clip's opacity in its single-layer segments: its last fade-in and last fade-out (each at
// most half the clip), or full opacity.
CompositionOpacityCurve edgeFadeOpacityCurve(const VideoClip& clip,
                                             const std::vector<AuthoredEdgeFadeDefinition>& fades);

// Five points from (fromUs, fromOpacity) to (toUs, toOpacity) shaped by `progress`; nothing when
// fromUs >= toUs.
void addRamp(std::vector<CompositionOpacityPoint>& points, int64_t fromUs, int64_t toUs, double fromOpacity,
             double toOpacity, CompositionProgressCurve progress);

// The "versionedParameters" of a transition.
Json transitionParameters(const AuthoredTransitionDefinition& definition);

// The state of one build: sources made so far and the layer ids per clip. Discarded afterwards.
class PlanBuilder {
public:
    explicit PlanBuilder(const MediaAssetsById& assets);

    // One layer of `clip` over [startUs, endUs) of the timeline.
    CompositionVideoLayer buildLayer(const VideoClip& clip, CompositionOpacityCurve opacity, int64_t startUs,
                                     int64_t endUs, int64_t zIndex);

    // The clip's source, made on first use: one per clip, even for clips of one asset.
    const CompositionSourceDescriptor& sourceFor(const VideoClip& clip);

    // The clip's layer id for [startUs, endUs): the current one when the clip's previous layer
    // ended at startUs, else a new one with the next counter.
    std::string layerIdFor(const std::string& clipId, int64_t startUs, int64_t endUs);

    // The sources in order of creation; the builder is spent afterwards.
    std::vector<CompositionSourceDescriptor> takeSources() { return std::move(sources_); }

private:
    struct ClipState {
        std::optional<std::size_t> sourceIndex;
        int64_t layerCounter = 0;
        std::optional<int64_t> lastLayerEndUs;
        std::string currentLayerId;
        // The clip's 360 view with its text, made for its first layer.
        std::optional<CompositionSphericalViewportAnimation> sphericalViewport;
    };

    const MediaAssetsById& assets_;
    std::vector<CompositionSourceDescriptor> sources_;
    std::unordered_map<std::string, ClipState> clips_;
};

// The plan of the resolver's video segments.
CompositionPlan buildCompositionPlan(const MediaAssetsById& assets, const ProjectCanvas& canvas,
                                     const TimelineResolver& resolver, int64_t revision,
                                     const std::vector<AuthoredTransitionDefinition>& transitions,
                                     const std::vector<AuthoredEdgeFadeDefinition>& edgeFades = {});

}  // namespace orvelle
