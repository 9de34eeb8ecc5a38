/*
 * Checks how clips, transitions, fades and media assets become a composition plan. Clips pass
 * through a timeline resolver into the builder, which cuts the timeline into segments, gives each
 * segment its layers, widens cuts into overlaps where a transition applies and describes one
 * source per clip. Inputs are mostly in milliseconds and results in whole microseconds, so
 * rounding and saturation are tested as well. Small helpers build the inputs, and most tests walk
 * a table of cases against expected values. The last test covers the step before that, where a
 * stored timeline yields the transition and fade definitions the builder takes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "composition/model/composition_plan_builder.h"
#include "core/canonical_json.h"
#include "support/timeline_builders.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// Times are timeline microseconds. Where clips touch, one segment's end is the next one's start; a
// gap in the timeline has no segment at all.
struct ExpectedSegment {
    int64_t startUs;
    int64_t endUs;
    // Layer ids in zIndex order.
    std::vector<std::string> layerIds;
};

// Names layers, not clips, because a clip that reappears after being covered gets a new layer id,
// such as "a#1" after "a#0".
struct ExpectedTransition {
    std::string outgoingLayerId;
    std::string incomingLayerId;
    int64_t startUs;
    int64_t endUs;
};

// The id is derived from both clips, giving "t-a-b" for a to b, and later checks rely on it. The
// direction is unset and the default length is one second.
AuthoredTransitionDefinition dissolve(const std::string& from, const std::string& to, int64_t durationUs = 1000000) {
    return {"t-" + from + "-" + to,           from,         to,  durationUs, CompositionTransitionKind::crossDissolve,
            CompositionProgressCurve::linear, std::nullopt, 0.25};
}

MediaAssetsById assetsOf(std::vector<MediaAsset::Ptr> assets) {
    return mediaAssetsById(makeSharedList(std::move(assets)));
}

// The default asset map holds the asset that the plain test clips refer to, so their sources are
// found. The revision is fixed at 1, which the table test checks.
CompositionPlan planOf(std::vector<VideoClip::Ptr> clips, const std::vector<AuthoredTransitionDefinition>& transitions,
                       const std::vector<AuthoredEdgeFadeDefinition>& fades = {},
                       const MediaAssetsById& assets = assetsOf({mediaAsset("asset-1", 1920, 1080)})) {
    ProjectCanvas canvas;
    return buildCompositionPlan(assets, canvas, TimelineResolver(timelineOf(std::move(clips))), 1, transitions, fades);
}

// Returns a reference into the plan, so the plan must outlive it. A layer id can occur in several
// segments, before and during a transition for example, and the first match wins. A missing id
// throws with its name rather than returning something unusable.
const CompositionVideoLayer& layerOf(const CompositionPlan& plan, const std::string& layerId) {
    for (const auto& segment : plan.segments) {
        for (const auto& layer : segment.videoLayers) {
            if (layer.layerId == layerId) {
                return layer;
            }
        }
    }
    throw std::runtime_error("no layer " + layerId);
}

}  // namespace

// The clip helper takes an id, then start and length in milliseconds, then a track. Expected times
// are in microseconds, so a clip of 3000 ends at 3,000,000.
TEST(PlanBuilder, SegmentsLayersAndTransitions) {
    struct Case {
        const char* name;
        std::vector<VideoClip::Ptr> clips;
        std::vector<AuthoredTransitionDefinition> transitions;
        // Layers are listed from bottom to top. The higher track lies on top; on the same track
        // the incoming clip lies above the outgoing one. A clip moving in on a lower track
        // therefore comes first in the list, as in "b#0", "a#0".
        std::vector<ExpectedSegment> segments;
        // A transition needs a definition for exactly this direction, a duration above 0 and clips
        // that touch. Contact is judged before rounding: a clip starting at 3000.0004 ms also
        // lands on 3,000,000 us, yet it gets no dissolve after one that ends at 3000 ms.
        std::vector<ExpectedTransition> expectedTransitions;
    };
    // A one-second dissolve at a cut at 3,000,000 takes 500,000 from each side and spans 2,500,000
    // to 3,500,000. With an outgoing clip of just 400,000 us, that side gives half its length,
    // 200,000, and the incoming side takes the other 800,000: the overlap runs from 200,000 to
    // 1,200,000. A clip 1 us long has no whole microsecond to give as its half, so two of them
    // keep the hard cut.
    const Case cases[] = {
        {"empty playlist", {}, {dissolve("a", "b")}, {}, {}},
        {"dissolve between touching clips: half on each side, layer ids kept",
         {videoClip("a", 0, 3000), videoClip("b", 3000, 3000)},
         {dissolve("a", "b")},
         {{0, 2500000, {"a#0"}}, {2500000, 3500000, {"a#0", "b#0"}}, {3500000, 6000000, {"b#0"}}},
         {{"a#0", "b#0", 2500000, 3500000}}},
        {"a 400,000 us outgoing stretch gives half of it, the incoming side takes the rest",
         {videoClip("a", 0, 400), videoClip("b", 400, 4000)},
         {dissolve("a", "b")},
         {{0, 200000, {"a#0"}}, {200000, 1200000, {"a#0", "b#0"}}, {1200000, 4400000, {"b#0"}}},
         {{"a#0", "b#0", 200000, 1200000}}},
        {"clips with a gap between them",
         {videoClip("a", 0, 3000), videoClip("b", 3001, 3000)},
         {dissolve("a", "b")},
         {{0, 3000000, {"a#0"}}, {3001000, 6001000, {"b#0"}}},
         {}},
        {"clips a fraction of a millisecond apart, equal in microseconds",
         {videoClip("a", 0, 3000), videoClip("b", 3000.0004, 3000)},
         {dissolve("a", "b")},
         {{0, 3000000, {"a#0"}}, {3000000, 6000000, {"b#0"}}},
         {}},
        {"a definition of duration 0, then the first one that has a duration",
         {videoClip("a", 0, 3000), videoClip("b", 3000, 3000)},
         {dissolve("a", "b", 0), dissolve("a", "b", 200000)},
         {{0, 2900000, {"a#0"}}, {2900000, 3100000, {"a#0", "b#0"}}, {3100000, 6000000, {"b#0"}}},
         {{"a#0", "b#0", 2900000, 3100000}}},
        {"only a definition of duration 0",
         {videoClip("a", 0, 3000), videoClip("b", 3000, 3000)},
         {dissolve("a", "b", 0)},
         {{0, 3000000, {"a#0"}}, {3000000, 6000000, {"b#0"}}},
         {}},
        {"no room on either side keeps the hard cut",
         {videoClip("a", 0, 0.001), videoClip("b", 0.001, 0.001)},
         {dissolve("a", "b")},
         {{0, 1, {"a#0"}}, {1, 2, {"b#0"}}},
         {}},
        {"a definition for the other direction does not apply",
         {videoClip("a", 0, 3000), videoClip("b", 3000, 3000)},
         {dissolve("b", "a")},
         {{0, 3000000, {"a#0"}}, {3000000, 6000000, {"b#0"}}},
         {}},
        {"incoming clip on a higher track stacks above",
         {videoClip("a", 0, 3000, 0), videoClip("b", 3000, 3000, 1)},
         {dissolve("a", "b")},
         {{0, 2500000, {"a#0"}}, {2500000, 3500000, {"a#0", "b#0"}}, {3500000, 6000000, {"b#0"}}},
         {{"a#0", "b#0", 2500000, 3500000}}},
        {"incoming clip on a lower track stacks below",
         {videoClip("a", 0, 3000, 1), videoClip("b", 3000, 3000, 0)},
         {dissolve("a", "b")},
         {{0, 2500000, {"a#0"}}, {2500000, 3500000, {"b#0", "a#0"}}, {3500000, 6000000, {"b#0"}}},
         {{"a#0", "b#0", 2500000, 3500000}}},
        {"a clip covered by another reappears with a new layer id",
         {videoClip("a", 0, 10000, 0), videoClip("b", 4000, 2000, 1)},
         {},
         {{0, 4000000, {"a#0"}}, {4000000, 6000000, {"b#0"}}, {6000000, 10000000, {"a#1"}}},
         {}},
        {"transitions into and out of a covering clip",
         {videoClip("a", 0, 10000, 0), videoClip("b", 4000, 2000, 1)},
         {dissolve("a", "b"), dissolve("b", "a")},
         {{0, 3500000, {"a#0"}},
          {3500000, 4500000, {"a#0", "b#0"}},
          {4500000, 5500000, {"b#0"}},
          {5500000, 6500000, {"a#1", "b#0"}},
          {6500000, 10000000, {"a#1"}}},
         {{"a#0", "b#0", 3500000, 4500000}, {"b#0", "a#1", 5500000, 6500000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CompositionPlan plan = planOf(c.clips, c.transitions);
        // Stops the case here on a mismatch, because the loop below indexes both lists together.
        ASSERT_EQ(plan.segments.size(), c.segments.size());
        for (std::size_t i = 0; i < c.segments.size(); ++i) {
            SCOPED_TRACE(i);
            const CompositionSegment& segment = plan.segments[i];
            EXPECT_EQ(segment.startUs, c.segments[i].startUs);
            EXPECT_EQ(segment.endUs, c.segments[i].endUs);
            ASSERT_EQ(segment.videoLayers.size(), c.segments[i].layerIds.size());
            for (std::size_t z = 0; z < segment.videoLayers.size(); ++z) {
                const CompositionVideoLayer& layer = segment.videoLayers[z];
                EXPECT_EQ(layer.layerId, c.segments[i].layerIds[z]);
                // The stacking number restarts at 0 in every segment and equals the layer's place
                // in the list.
                EXPECT_EQ(layer.zIndex, static_cast<int64_t>(z));
                // A layer record covers its own segment and no more. In the first dissolve "a#0"
                // appears twice, once up to 2,500,000 and once from there to 3,500,000, tied
                // together by the shared id.
                EXPECT_EQ(layer.timelineStartUs, segment.startUs);
                EXPECT_EQ(layer.timelineEndUs, segment.endUs);
                // Every clip plays at normal speed from source 0 at its own start.
                const auto& clip = *std::find_if(c.clips.begin(), c.clips.end(),
                                                 [&](const auto& clip) { return clip->clipId == layer.clipId; });
                // Source times are not clamped to the clip. In the first dissolve, b starts at
                // 3,000,000 but its layer starts at 2,500,000, so the source start is -500,000; a,
                // which is 3,000,000 long, runs on to source time 3,500,000.
                EXPECT_EQ(layer.sourceStartUs, segment.startUs - toMicros(clip->timelineStartMs));
                EXPECT_EQ(layer.sourceEndUs, segment.endUs - toMicros(clip->timelineStartMs));
            }
        }
        ASSERT_EQ(plan.transitions.size(), c.expectedTransitions.size());
        for (std::size_t i = 0; i < c.expectedTransitions.size(); ++i) {
            EXPECT_EQ(plan.transitions[i].outgoingLayerId, c.expectedTransitions[i].outgoingLayerId);
            EXPECT_EQ(plan.transitions[i].incomingLayerId, c.expectedTransitions[i].incomingLayerId);
            EXPECT_EQ(plan.transitions[i].startUs, c.expectedTransitions[i].startUs);
            EXPECT_EQ(plan.transitions[i].endUs, c.expectedTransitions[i].endUs);
        }
        // A plan without segments reports 0 to 0 instead of an unset range.
        EXPECT_EQ(plan.timelineStartUs, c.segments.empty() ? 0 : c.segments.front().startUs);
        EXPECT_EQ(plan.timelineEndUs, c.segments.empty() ? 0 : c.segments.back().endUs);
        EXPECT_EQ(plan.revision, 1);
    }
}

TEST(PlanBuilder, TransitionOpacityAndParameters) {
    struct Case {
        CompositionTransitionKind kind;
        std::optional<TimelineTransitionDirection> direction;
        // The cut is at 3,000,000 and the overlap runs from 2,500,000 to 3,500,000. Dissolves ramp
        // both layers across all of it. Dips take the outgoing layer to 0 by the middle and start
        // the incoming one from there, so the two are not visible together. Wipe and push leave
        // both at full opacity, written as the single point at time 0.
        std::vector<CompositionOpacityPoint> outgoing;
        std::vector<CompositionOpacityPoint> incoming;
        // Direction is written for wipe and push, and softness for wipe alone. A push without a
        // direction falls back to "left", and the direction given to the dip to white is dropped.
        Json parameters;
    };
    const Json plain{{"schemaVersion", 1}};
    const Case cases[] = {
        {CompositionTransitionKind::crossDissolve,
         std::nullopt,
         {{2500000, 1.0}, {3500000, 0.0}},
         {{2500000, 0.0}, {3500000, 1.0}},
         plain},
        {CompositionTransitionKind::additiveDissolve,
         std::nullopt,
         {{2500000, 1.0}, {3500000, 0.0}},
         {{2500000, 0.0}, {3500000, 1.0}},
         plain},
        {CompositionTransitionKind::dipToBlack,
         std::nullopt,
         {{2500000, 1.0}, {3000000, 0.0}},
         {{3000000, 0.0}, {3500000, 1.0}},
         plain},
        {CompositionTransitionKind::dipToWhite,
         TimelineTransitionDirection::up,
         {{2500000, 1.0}, {3000000, 0.0}},
         {{3000000, 0.0}, {3500000, 1.0}},
         plain},
        {CompositionTransitionKind::wipe,
         TimelineTransitionDirection::down,
         {{0, 1.0}},
         {{0, 1.0}},
         Json{{"schemaVersion", 1}, {"direction", "down"}, {"softness", 0.75}}},
        {CompositionTransitionKind::push,
         std::nullopt,
         {{0, 1.0}},
         {{0, 1.0}},
         Json{{"schemaVersion", 1}, {"direction", "left"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(compositionTransitionKindName(c.kind)));
        AuthoredTransitionDefinition definition = dissolve("a", "b");
        definition.kind = c.kind;
        definition.direction = c.direction;
        // Set for every kind, so that its absence from the other kinds' parameters is really
        // tested.
        definition.softness = 0.75;
        // The curve travels with the transition and is not worked into the layers' opacity, which
        // is why the expected ramps still have just two points.
        definition.progress = CompositionProgressCurve::smoothstep;
        const CompositionPlan plan = planOf({videoClip("a", 0, 3000), videoClip("b", 3000, 3000)}, {definition}, {});
        ASSERT_EQ(plan.segments.size(), 3u);
        // The middle segment is the overlap. Both clips are on the same track, so the outgoing
        // layer is at index 0 and the incoming one at index 1.
        const auto& layers = plan.segments[1].videoLayers;
        EXPECT_EQ(layers[0].opacity.points, c.outgoing);
        EXPECT_EQ(layers[1].opacity.points, c.incoming);
        ASSERT_EQ(plan.transitions.size(), 1u);
        EXPECT_EQ(plan.transitions[0].kind, c.kind);
        EXPECT_EQ(plan.transitions[0].progress, CompositionProgressCurve::smoothstep);
        EXPECT_EQ(plan.transitions[0].transitionId, "t-a-b");
        EXPECT_EQ(compactJsonText(plan.transitions[0].versionedParameters), compactJsonText(c.parameters));
    }
}

TEST(PlanBuilder, EdgeFades) {
    // A 10 s clip from 2 s: a 500,000 us smoothstep fade-in, and a fade-out longer than half the
    // clip, which is cut to half. Only the last fade of each kind with a duration counts.
    const std::vector<AuthoredEdgeFadeDefinition> fades{
        {"c", true, 900000, CompositionProgressCurve::linear},
        {"c", true, 500000, CompositionProgressCurve::smoothstep},
        {"c", true, 0, CompositionProgressCurve::linear},
        {"c", false, 8000000, CompositionProgressCurve::linear},
        {"other", true, 100000, CompositionProgressCurve::linear},
    };
    const CompositionPlan plan = planOf({videoClip("c", 2000, 10000)}, {}, fades);
    ASSERT_EQ(plan.segments.size(), 1u);
    // Each fade becomes five evenly spaced points. The fade-in steps by 125,000; smoothstep at a
    // quarter is 3 * 0.0625 - 2 * 0.015625 = 0.15625. The fade-out of 8,000,000 is cut to
    // 5,000,000, so it starts at 12,000,000 - 5,000,000 = 7,000,000 and falls by 0.25 every
    // 1,250,000.
    const std::vector<CompositionOpacityPoint> expected{
        {2000000, 0.0}, {2125000, 0.15625}, {2250000, 0.5}, {2375000, 0.84375}, {2500000, 1.0},
        {7000000, 1.0}, {8250000, 0.75},    {9500000, 0.5}, {10750000, 0.25},   {12000000, 0.0},
    };
    EXPECT_EQ(plan.segments[0].videoLayers[0].opacity.points, expected);
    // The curve can also be asked for without a plan and must give the same points, in timeline
    // time rather than counted from the clip's start.
    EXPECT_EQ(edgeFadeOpacityCurve(*videoClip("c", 2000, 10000), fades).points, expected);

    // No fade, and a clip of zero length, keep full opacity.
    EXPECT_EQ(edgeFadeOpacityCurve(*videoClip("x", 0, 1000), fades), CompositionOpacityCurve::full());
    EXPECT_EQ(edgeFadeOpacityCurve(*videoClip("c", 0, 0), fades), CompositionOpacityCurve::full());
}

TEST(PlanBuilder, SourcesFromAssets) {
    // Carries both camera facts and spherical facts, so that the precedence between them can be
    // checked near the end of this test.
    auto dualLens = mediaAsset("insv", 5760, 2880, 0, "/m/VID_00.insv");
    {
        auto info = std::make_shared<Insta360AssetInfo>();
        info->kind = Insta360SourceKind::sphericalInsv;
        info->lrvProxyPath = "/m/LRV.lrv";
        auto copy = std::make_shared<MediaAsset>(*dualLens);
        copy->insta360 = info;
        SphericalAssetInfo spherical;
        spherical.kind = SphericalSourceKind::insta360DualFisheye;
        spherical.pairedLensPath = "/m/VID_10.insv";
        // Differs on purpose from the camera facts' proxy path, so the description shows which of
        // the two was taken.
        spherical.lrvProxyPath = "/m/other.lrv";
        copy->spherical = spherical;
        copy->thumbnailPath = "/t/poster.jpg";
        copy->frameRate = 29.97;
        copy->durationMs = 1000.25;
        dualLens = copy;
    }
    const auto withSpherical = [](const std::string& id, SphericalSourceKind kind, bool stitched,
                                  std::optional<std::string> projection) {
        auto asset = std::make_shared<MediaAsset>(*mediaAsset(id, 4096, 2048));
        SphericalAssetInfo info;
        info.kind = kind;
        info.isStitched = stitched;
        info.projection = std::move(projection);
        asset->spherical = info;
        return MediaAsset::Ptr(asset);
    };
    // The asset exists and has a size, but its path is empty; that alone makes the source a
    // placeholder.
    auto noFile = std::make_shared<MediaAsset>(*mediaAsset("nofile", 1920, 1080, 0, ""));

    const MediaAssetsById assets = assetsOf({
        dualLens,
        withSpherical("equirect", SphericalSourceKind::stitchedEquirectangular, true, "equirectangular"),
        withSpherical("unmarked", SphericalSourceKind::stitchedEquirectangular, false, "equirectangular"),
        withSpherical("max", SphericalSourceKind::goproMaxRaw, false, std::nullopt),
        mediaAsset("flat", 1920, 1080, 90),
        noFile,
    });
    struct Case {
        const char* assetId;
        CompositionSourceKind kind;
        CompositionProjection projection;
    };
    // The stitched flag decides for equirectangular material: "unmarked" has the same kind and
    // projection text as "equirect" but is treated as flat. For "max" the projection follows from
    // the kind, as no projection text is given.
    const Case cases[] = {
        {"insv", CompositionSourceKind::insta360DualFisheye, CompositionProjection::dualFisheye},
        {"equirect", CompositionSourceKind::stitchedEquirectangular, CompositionProjection::equirectangular},
        {"unmarked", CompositionSourceKind::flat, CompositionProjection::flat},
        {"max", CompositionSourceKind::goproMaxRaw, CompositionProjection::goproMaxEac},
        {"flat", CompositionSourceKind::flat, CompositionProjection::flat},
        {"nofile", CompositionSourceKind::placeholder, CompositionProjection::flat},
    };
    const auto settings = Insta360ClipSettings::defaults();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assetId);
        auto clip = std::make_shared<VideoClip>(*videoClip("clip", 0, 1000, 0, 0, c.assetId));
        // Flat and placeholder clips get the settings too, so a missing 360 view below is the
        // builder's choice and not a lack of input.
        clip->insta360 = settings;
        const CompositionPlan plan = planOf({clip}, {}, {}, assets);
        ASSERT_EQ(plan.sources.size(), 1u);
        EXPECT_EQ(plan.sources[0].sourceKind, c.kind);
        EXPECT_EQ(plan.sources[0].projection, c.projection);
        EXPECT_EQ(plan.sources[0].available, c.kind != CompositionSourceKind::placeholder);
        // Only 360 sources carry the clip's 360 settings.
        const auto& layer = plan.segments[0].videoLayers[0];
        EXPECT_EQ(layer.sphericalViewport.has_value(), c.projection != CompositionProjection::flat);
        if (layer.sphericalViewport) {
            // Compares shared pointers, so the layer must hold the clip's own settings object and
            // not an equal copy.
            EXPECT_EQ(layer.sphericalViewport->settings, settings);
        }
    }

    // The camera facts' paths come first, the spherical facts' fill in.
    const CompositionSourceDescriptor described = describeAsset(*videoClip("c9", 0, 1), *dualLens);
    // The source takes the clip's id, not the asset's.
    EXPECT_EQ(described.sourceId, "c9");
    EXPECT_EQ(described.pairedLensPath, "/m/VID_10.insv");
    EXPECT_EQ(described.proxyPath, "/m/LRV.lrv");
    EXPECT_EQ(described.posterPath, "/t/poster.jpg");
    EXPECT_EQ(described.frameRate, 29.97);
    // 1000.25 ms is kept to the microsecond as 1,000,250.
    EXPECT_EQ(described.sourceDurationUs, 1000250);
    EXPECT_EQ(described.sourceWidth, 5760);

    // A 360 clip without settings has no 360 view.
    const CompositionPlan noSettings = planOf({videoClip("bare", 0, 1000, 0, 0, "insv")}, {}, {}, assets);
    EXPECT_FALSE(noSettings.segments[0].videoLayers[0].sphericalViewport.has_value());
}

TEST(PlanBuilder, MissingAssetsSplitClipsAndFlatReframe) {
    // The clip begins 250.5 ms into its source, which shifts the source times of all its layers.
    auto reframed = std::make_shared<VideoClip>(*videoClip("r", 0, 10000, 0, 250.5, "asset-1"));
    reframed->userRotation = 180;
    reframed->framing = {ClipFrameMode::fit, {0.1, 0.1, 0.5, 0.5}};
    FlatReframeKeyframe late;
    late.sourceTimeMs = 900.0004;
    late.viewport = {{0.5, 0.5, 0.5, 0.5}, 3.5};
    late.lockAfter = true;
    FlatReframeKeyframe early;
    early.sourceTimeMs = 100;
    // The later keyframe is listed first, so the order found in the plan shows that the builder
    // sorts by time.
    reframed->flatReframe = FlatClipReframeSettings{true, {late, early}};

    // "r" is covered in the middle by a clip whose asset is missing.
    const CompositionPlan plan =
        planOf({reframed, videoClip("ghost", 3000, 1000, 1, 0, "gone"), videoClip("twin", 20000, 1000)}, {});
    // One source for each clip, and a missing asset still gets one, as a placeholder that keeps
    // the asset id it could not find.
    ASSERT_EQ(plan.sources.size(), 3u);
    EXPECT_EQ(plan.sources[0].sourceId, "r");
    EXPECT_EQ(plan.sources[1].sourceId, "ghost");
    EXPECT_EQ(plan.sources[1].sourceKind, CompositionSourceKind::placeholder);
    EXPECT_EQ(plan.sources[1].assetId, "gone");
    EXPECT_FALSE(plan.sources[1].available);
    // Two clips of one asset have two sources with the same file.
    EXPECT_EQ(plan.sources[2].sourceId, "twin");
    EXPECT_EQ(plan.sources[2].filePath, plan.sources[0].filePath);

    // The segments are "r" from 0 to 3 s, the covering clip to 4 s, "r" again to 10 s, and "twin"
    // from 20 to 21 s. The empty stretch before "twin" adds none.
    ASSERT_EQ(plan.segments.size(), 4u);
    EXPECT_EQ(plan.segments[1].videoLayers[0].layerId, "ghost#0");
    const CompositionVideoLayer& after = layerOf(plan, "r#1");
    // The second part of "r" starts 4,000,000 us into the clip, and the source offset brings that
    // to 4,250,500.
    EXPECT_EQ(after.sourceStartUs, 250500 + 4000000);
    EXPECT_EQ(after.transform, (CompositionFrameTransform{180, ClipFrameMode::fit, {0.1, 0.1, 0.5, 0.5}}));
    ASSERT_TRUE(after.flatViewport.has_value());
    // Keyframes stay in source time and are not trimmed to the layer: both lie before its source
    // start of 4,250,500 and are still listed. 900.0004 ms rounds to 900,000.
    const std::vector<CompositionFlatViewportKeyframe> keyframes{
        {100000, {}, 0.0, "smooth", false},
        {900000, {0.5, 0.5, 0.5, 0.5}, 3.5, "smooth", true},
    };
    EXPECT_EQ(after.flatViewport->keyframes, keyframes);

    // Disabled or empty flat reframing gives no flat viewport.
    auto disabled = std::make_shared<VideoClip>(*reframed);
    disabled->flatReframe->enabled = false;
    EXPECT_FALSE(planOf({disabled}, {}).segments[0].videoLayers[0].flatViewport.has_value());
    auto empty = std::make_shared<VideoClip>(*reframed);
    empty->flatReframe->keyframes.clear();
    EXPECT_FALSE(planOf({empty}, {}).segments[0].videoLayers[0].flatViewport.has_value());
}

TEST(PlanBuilder, PlansDifferingOnlyInRevisionDifferOnlyThere) {
    const auto clips = std::vector<VideoClip::Ptr>{videoClip("a", 0, 3000), videoClip("b", 3000, 3000)};
    const MediaAssetsById assets = assetsOf({mediaAsset("asset-1", 1920, 1080)});
    // Both plans below come from this one resolver and the same assets, leaving the revision as
    // the single difference.
    const TimelineResolver resolver(timelineOf(clips));
    ProjectCanvas canvas;
    const CompositionPlan plan = buildCompositionPlan(assets, canvas, resolver, 1, {dissolve("a", "b")});
    std::string first = plan.toJsonText();
    // The map form reads back to the same text.
    EXPECT_EQ(compactJsonText(plan.toJson()), first);
    const std::string second = buildCompositionPlan(assets, canvas, resolver, 22, {dissolve("a", "b")}).toJsonText();
    // The trailing comma makes sure that the whole number is matched. The searched text is 13
    // characters long, which is the length replaced below.
    const auto at = first.find("\"revision\":1,");
    ASSERT_NE(at, std::string::npos);
    // The new number has two digits, so everything after it moves by one character and must
    // otherwise be unchanged.
    first.replace(at, 13, "\"revision\":22,");
    EXPECT_EQ(first, second);
}

TEST(PlanBuilder, MicrosecondConversionsRoundAndSaturate) {
    struct Case {
        double ms;
        int64_t us;
    };
    // Halves round away from zero: 0.0005 ms is half a microsecond and becomes 1, its negative
    // becomes -1, and 2.5 us becomes 3, where rounding to even would give 2. Values beyond the
    // range stop at its ends, and a NaN becomes 0.
    const Case cases[] = {
        {1.0, 1000},
        {0.0005, 1},
        {-0.0005, -1},
        {0.0004999, 0},
        {2.5e-3, 3},
        {1e300, std::numeric_limits<int64_t>::max()},
        {-1e300, std::numeric_limits<int64_t>::min()},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(toMicros(c.ms), c.us);
    }

    // Times at the far end of the range saturate instead of overflowing: the source times of a
    // clip whose source and timeline times both lie near the top, a clip ending beyond the range
    // and a transition of the longest duration.
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    // 9e15 ms is 9e18 us, just under the 64-bit limit of about 9.22e18. Clip "a" starts there in
    // its source and runs as long again, so its source end would be near 18e18; "b" starts there
    // on the timeline and ends far beyond the limit.
    const CompositionPlan far =
        planOf({videoClip("a", 0, 9e15, 0, 9e15), videoClip("b", 9e15, 1e300)}, {dissolve("a", "b", kMax)});
    ASSERT_EQ(far.segments.size(), 3u);
    for (const auto& segment : far.segments) {
        // A sum that wrapped round would turn negative, and a careless limit could squeeze a
        // segment to nothing; either would break this order.
        EXPECT_LT(segment.startUs, segment.endUs);
    }
    EXPECT_EQ(far.timelineEndUs, kMax);
    EXPECT_EQ(far.segments[1].videoLayers[0].clipId, "a");
    // The outgoing layer's source time passes the limit within the overlap and has to stop at it.
    EXPECT_EQ(far.segments[1].videoLayers[0].sourceEndUs, kMax);
}

TEST(PlanBuilder, AuthoredDefinitionsFromTheTimeline) {
    // Copies the helper's transition and changes the copy. Durations here are whole milliseconds,
    // and softness is 0.5 throughout so that its passage into the definition can be checked.
    const auto with = [](TimelineTransition::Ptr transition, int64_t durationMs, TimelineTransitionCurve curve,
                         std::optional<TimelineTransitionDirection> direction = std::nullopt) {
        auto copy = std::make_shared<TimelineTransition>(*transition);
        copy->durationMs = durationMs;
        copy->curve = curve;
        copy->direction = direction;
        copy->softness = 0.5;
        return TimelineTransition::Ptr(copy);
    };
    using Kind = TimelineTransitionKind;
    // The helper takes an id, a kind, the outgoing clip and the incoming clip. A fade-in belongs
    // to the incoming clip, so "fi" is for "c1" and its outgoing name is ignored, while "fi-none"
    // has no clip to fade and is dropped. A fade-out belongs to the outgoing clip. "half" lacks an
    // outgoing clip, so it cannot be a transition.
    const auto timeline = Timeline::empty()->copyWith(
        {.transitions = makeSharedList<TimelineTransition::Ptr>({
             with(transition("fi", Kind::fadeIn, "ignored", "c1"), 300, TimelineTransitionCurve::linear),
             with(transition("fi-none", Kind::fadeIn, "c1", std::nullopt), 300, TimelineTransitionCurve::linear),
             with(transition("fo", Kind::fadeOut, "c2", std::nullopt), 400, TimelineTransitionCurve::smoothstep),
             with(transition("w", Kind::wipe, "c1", "c2"), 700, TimelineTransitionCurve::smoothstep,
                  TimelineTransitionDirection::right),
             with(transition("half", Kind::crossDissolve, std::nullopt, "c2"), 700, TimelineTransitionCurve::linear),
             with(transition("huge", Kind::dipToWhite, "c2", "c3"), std::numeric_limits<int64_t>::max(),
                  TimelineTransitionCurve::linear),
         })});

    const auto transitions = authoredTransitions(*timeline);
    // Of the six entries, two become transitions, two become fades and two are dropped. The order
    // of the timeline is kept in both lists.
    ASSERT_EQ(transitions.size(), 2u);
    EXPECT_EQ(transitions[0].transitionId, "w");
    EXPECT_EQ(transitions[0].outgoingClipId, "c1");
    EXPECT_EQ(transitions[0].incomingClipId, "c2");
    EXPECT_EQ(transitions[0].durationUs, 700000);
    EXPECT_EQ(transitions[0].kind, CompositionTransitionKind::wipe);
    EXPECT_EQ(transitions[0].progress, CompositionProgressCurve::smoothstep);
    EXPECT_EQ(transitions[0].direction, TimelineTransitionDirection::right);
    EXPECT_EQ(transitions[0].softness, 0.5);
    EXPECT_EQ(transitions[1].kind, CompositionTransitionKind::dipToWhite);
    // Turning the longest millisecond duration into microseconds would overflow, so it stops at
    // the maximum.
    EXPECT_EQ(transitions[1].durationUs, std::numeric_limits<int64_t>::max());

    const auto fades = authoredEdgeFades(*timeline);
    ASSERT_EQ(fades.size(), 2u);
    EXPECT_EQ(fades[0].clipId, "c1");
    EXPECT_TRUE(fades[0].fadeIn);
    // 300 ms becomes 300,000 us, the same unit that the builder expects for transitions.
    EXPECT_EQ(fades[0].durationUs, 300000);
    EXPECT_EQ(fades[0].progress, CompositionProgressCurve::linear);
    EXPECT_EQ(fades[1].clipId, "c2");
    EXPECT_FALSE(fades[1].fadeIn);
    EXPECT_EQ(fades[1].progress, CompositionProgressCurve::smoothstep);
}
