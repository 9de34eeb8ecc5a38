// Which telemetry feeds an overlay at a timeline time: bindings, staging clips, the camera's own
// telemetry and the overlay's preferred source.
#include <gtest/gtest.h>

#include <cmath>

#include "state/model/project_state.h"
#include "support/held_telemetry.h"
#include "telemetry_project_builders.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// Resolves telemetry sources against one project whose timeline gives a stretch to each kind of
// source: bound GPS from 0 to 20000 ms, camera telemetry alone from 20000 to 30000, staging clips
// from 30000 to 42000, and nothing after that. The project, loaded into the state, carries the GPS
// tracks, while the camera datasets sit in the separate telemetry holder, so a lookup needs both.
// The speed-clock tracks let a test read the chosen track time back from a speed.
class TelemetrySourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto project = std::make_shared<Project>();
        project->projectId = "project-1";
        project->assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("cam", 1920, 1080, 0, "/media/GX010001.MP4"),
                                                           mediaAsset("cam2", 1920, 1080, 0, "/media/DJI_0002.MP4")});
        project->gpsAssets = makeSharedList<GpsAsset::Ptr>(
            {gpsAssetNamed("gpsA"), gpsAssetNamed("gpsB"), gpsAssetNamed("gpsC"), gpsAssetNamed("gpsNoData")});
        // gpsNoData gets no track here although the project lists it as an asset; the fallback
        // case for a preferred asset without data depends on that gap.
        for (const char* id : {"gpsA", "gpsB", "gpsC"}) {
            project->gpsTelemetryByAssetId.set(id, std::make_shared<const Json>(speedClockDataset(100)->toJson()));
        }
        // v1: two enabled bindings over the same span, the second one preferred.
        // v2: a disabled binding first, then two enabled ones; none preferred.
        // v3: camera telemetry only. Then two staging clips of gpsC over the same time.
        const auto v1 =
            withBindings(videoClip("v1", 0, 10000, 0, 0, "cam"),
                         {binding("b1", "gpsA", 0, 10000, 1000), binding("b2", "gpsB", 0, 10000, 20000)}, "b2");
        // The clip starts at 10000 both on the timeline and in its source, so timeline 15000 is
        // source 15000, and b4 maps that to 40000 + (15000 - 10000) = 45000.
        const auto v2 =
            withBindings(videoClip("v2", 10000, 10000, 0, 10000, "cam"),
                         {binding("b3", "gpsA", 10000, 20000, 0, false), binding("b4", "gpsB", 10000, 20000, 40000),
                          binding("b5", "gpsA", 10000, 20000, 0)});
        const auto v3 = videoClip("v3", 20000, 10000, 0, 0, "cam2");
        auto timeline = timelineOf(
            {v1, v2, v3},
            {overlay("auto-overlay", std::nullopt),
             overlay("prefers-gpsA", OverlayTelemetryPolicy::preferred(OverlayTelemetrySourceKind::gpsAsset, "gpsA"))});
        // Both staging clips cover 35000 and give different track times there: s1 gives 0 + 5000 +
        // its 200 offset = 5200, s2 gives 5000 + 3000 = 8000. The result therefore shows which one
        // was chosen.
        project->timeline = timeline->copyWith(
            {.gpsStagingClips = makeSharedList<GpsStagingClip::Ptr>(
                 {stagingClip("s1", "gpsC", 30000, 0, 10000, 200.0), stagingClip("s2", "gpsC", 32000, 5000, 15000)})});
        state.loadProject(*project);
        telemetry.hold({{"cam", speedClockDataset(40)}, {"cam2", speedClockDataset(30)}});
    }

    static OverlayClip::Ptr overlay(const std::string& clipId, std::optional<OverlayTelemetryPolicy> policy) {
        auto clip = std::make_shared<OverlayClip>(*overlayClip(clipId, 0, 0, 60000, "map"));
        // Without a given policy the overlay is set to automatic explicitly, so the result does
        // not hang on what the shared overlay builder puts there.
        clip->telemetryPolicy = policy.value_or(OverlayTelemetryPolicy::automatic());
        return clip;
    }

    ProjectState state{nullptr};
    HeldTelemetry telemetry;
};

}  // namespace

// Runs a table of overlay policies and times through the resolver, then checks separately that the
// timeline's overlay outranks the caller's copy. In the table, a preference that cannot be met
// falls back to the automatic choice instead of giving no source.
TEST_F(TelemetrySourceTest, PreferenceBindingsStagingClipsAndCameraTelemetry) {
    using Kind = OverlayTelemetrySourceKind;
    const auto gpsA = OverlayTelemetryPolicy::preferred(Kind::gpsAsset, "gpsA");
    const auto gpsC = OverlayTelemetryPolicy::preferred(Kind::gpsAsset, "gpsC");
    struct Expected {
        std::string dataset;  // a GPS asset id, or a video asset id with "video:" before it
        double sourceTimeMs;
        Kind kind;
        // Set for camera telemetry and for a preferred GPS asset reached through a clip's binding;
        // the automatic binding choice and staging clips report no clip.
        std::string clipId;  // empty for none
    };
    struct Case {
        const char* name;
        std::optional<OverlayTelemetryPolicy> policy;  // none: no overlay clip at all
        double t;
        std::optional<Expected> expected;
    };
    const Case cases[] = {
        {"the preferred binding of the clip", std::nullopt, 5000, Expected{"gpsB", 25000, Kind::gpsAsset, ""}},
        {"without a preferred id the first enabled binding", std::nullopt, 15000,
         Expected{"gpsB", 45000, Kind::gpsAsset, ""}},
        {"a clip with camera telemetry only", std::nullopt, 25000,
         Expected{"video:cam2", 5000, Kind::videoAsset, "v3"}},
        {"two staging clips: the first in the list", std::nullopt, 35000, Expected{"gpsC", 5200, Kind::gpsAsset, ""}},
        {"nothing under the time", std::nullopt, 45000, std::nullopt},
        {"an overlay preferring a bound GPS asset", gpsA, 5000, Expected{"gpsA", 6000, Kind::gpsAsset, "v1"}},
        {"preferring the GPS of a disabled binding: the enabled one after it", gpsA, 15000,
         Expected{"gpsA", 5000, Kind::gpsAsset, "v2"}},
        {"preferring the staging GPS: the later staging clip", gpsC, 35000, Expected{"gpsC", 8000, Kind::gpsAsset, ""}},
        {"preferring a GPS asset without data: the automatic choice",
         OverlayTelemetryPolicy::preferred(Kind::gpsAsset, "gpsNoData"), 5000,
         Expected{"gpsB", 25000, Kind::gpsAsset, ""}},
        {"preferring a GPS asset not under the time: the automatic choice", gpsA, 25000,
         Expected{"video:cam2", 5000, Kind::videoAsset, "v3"}},
        {"preferring the camera under a bound clip", OverlayTelemetryPolicy::preferred(Kind::videoAsset, "cam"), 5000,
         Expected{"video:cam", 5000, Kind::videoAsset, "v1"}},
        {"preferring a camera not under the time", OverlayTelemetryPolicy::preferred(Kind::videoAsset, "cam2"), 5000,
         Expected{"gpsB", 25000, Kind::gpsAsset, ""}},
        {"a time that is not a number", std::nullopt, std::nan(""), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The id "ad-hoc" is not on the timeline, so the policy of the passed clip itself decides.
        // Reusing an id from the fixture would bring in the timeline's policy instead.
        const OverlayClip::Ptr clip = c.policy ? overlay("ad-hoc", c.policy) : nullptr;
        const auto source = state.resolveTelemetrySource(clip.get(), telemetry.state(), c.t);
        ASSERT_EQ(source.has_value(), c.expected.has_value());
        // Both sides are empty here, as the assertion above stops on a mismatch, so there is
        // nothing further to compare.
        if (!source) {
            continue;
        }
        const std::string& name = c.expected->dataset;
        // Dropping the six characters of "video:" leaves the asset id for the camera holder; a
        // bare name is looked up among the project's GPS tracks.
        const auto dataset =
            name.starts_with("video:") ? telemetry.held(name.substr(6)) : state.telemetryDatasetFor(name);
        // Two null pointers would compare equal below, so the expected dataset has to exist first.
        ASSERT_NE(dataset, nullptr);
        // Compares pointers, not contents: gpsA and gpsB hold equal tracks, so a comparison by
        // value could not tell them apart.
        EXPECT_EQ(source->dataset, dataset);
        EXPECT_EQ(source->sourceTimeMs, c.expected->sourceTimeMs);
        EXPECT_EQ(source->kind, c.expected->kind);
        EXPECT_EQ(source->clip ? source->clip->clipId : std::string(), c.expected->clipId);
    }

    // The timeline's copy of an overlay decides, not a stale copy a caller still holds.
    const OverlayClip::Ptr stale = overlay("prefers-gpsA", std::nullopt);
    // The stale copy is automatic and would lead to gpsB through b2; gpsA can come only from the
    // policy of the timeline's overlay with the same id.
    EXPECT_EQ(state.resolveTelemetrySource(stale.get(), telemetry.state(), 5000)->dataset,
              state.telemetryDatasetFor("gpsA"));
}

// Checks the GPS lookups that take no overlay: they follow the automatic order, so b4 wins at
// 15000 after the disabled b3, and s1 wins at 35000.
TEST_F(TelemetrySourceTest, GpsSnapshotAtATimelineTime) {
    const auto active = state.activeGpsTelemetryAt(15000);
    ASSERT_TRUE(active.has_value());
    EXPECT_EQ(active->gpsAssetId, "gpsB");
    ASSERT_NE(active->binding, nullptr);
    EXPECT_EQ(active->binding->bindingId, "b4");
    EXPECT_EQ(state.activeGpsTelemetryAt(35000)->stagingClip->clipId, "s1");

    // Track time 45000.4 rounds to 45000 ms: 45 m/s on the speed-clock track.
    const auto snapshot = state.telemetrySnapshotAtTimelineMs(TelemetryDataMode::original, 15000.4);
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->positionMs, 45000);
    EXPECT_NEAR(snapshot->speedKmh, 45 * 3.6, 1e-9);
    // Camera telemetry alone is no GPS source here.
    EXPECT_EQ(state.telemetrySnapshotAtTimelineMs(TelemetryDataMode::original, 25000), std::nullopt);
    // An infinite time must give an empty result, like a time with no GPS under it.
    EXPECT_EQ(state.telemetrySnapshotAtTimelineMs(TelemetryDataMode::original, INFINITY), std::nullopt);
}

// The comparison is static and needs no project. Track outranks start, and start outranks id: in
// the first row "a" has the later start and smaller id yet loses to the higher track. The last row
// swaps the one before it, so the order must answer false in that direction.
TEST(TelemetrySourceOrder, CompetingVideoClips) {
    struct Case {
        VideoClip::Ptr a;
        VideoClip::Ptr b;
        bool aFirst;
    };
    const Case cases[] = {
        {videoClip("z", 0, 100, 2), videoClip("a", 500, 100, 1), true},  // higher track
        {videoClip("z", 500, 100, 1), videoClip("a", 0, 100, 1), true},  // later start
        {videoClip("a", 0, 100, 1), videoClip("b", 0, 100, 1), true},    // smaller id
        {videoClip("b", 0, 100, 1), videoClip("a", 0, 100, 1), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProjectState::compareVideoSourceCandidates(*c.a, *c.b), c.aFirst) << c.a->clipId;
    }
}
