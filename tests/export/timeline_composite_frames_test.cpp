#include <gtest/gtest.h>

#include <stdexcept>

#include "export/model/timeline_composite_frames.h"
#include "state/model/project_state.h"
#include "support/held_telemetry.h"
#include "support/timeline_builders.h"

using namespace orvelle;
using orvelle::testing::overlayClip;
using orvelle::testing::timelineOf;
using orvelle::testing::videoClip;

namespace {

OverlayClip::Ptr placed(const std::string& id, const std::string& overlayId, double x, double y, double w, double h,
                        int64_t track = 0, double startMs = 0, double endMs = 1000) {
    return overlayClip(id, track, startMs, endMs, overlayId)
        ->copyWith({.offset = OverlayOffset{x, y}, .size = OverlaySize{w, h}});
}

std::vector<std::string> idsOf(const std::vector<OverlayClip::Ptr>& clips) {
    std::vector<std::string> ids;
    for (const auto& clip : clips) {
        ids.push_back(clip->clipId);
    }
    return ids;
}

}  // namespace

TEST(TimelineCompositeFrames, LayoutsPlaceSizeAndTimeEachClip) {
    struct Case {
        const char* what;
        OverlayClip::Ptr clip;
        std::optional<double> timelineMs;
        CompositeOverlayLayout expected;
    };
    auto text = overlayClip("text", 0, 5000, 8000, "textOverlay")
                    ->copyWith({.offset = OverlayOffset{0.5, 0.25},
                                .size = OverlaySize{0.1, 0.1},
                                .text = std::make_shared<const TextOverlayData>()});
    const std::vector<Case> cases{
        {"a square gauge takes the larger side",
         placed("a", "airspeed", 0.1, 0.2, 0.2, 0.1),
         std::nullopt,
         {.overlayId = "airspeed", .left = 192, .top = 216, .width = 384, .height = 384}},
        {"other overlays keep both fractions",
         placed("m", "speedometer", 0, 0, 0.25, 0.5),
         std::nullopt,
         {.overlayId = "speedometer", .width = 480, .height = 540}},
        {"a text clip's timing and reference height",
         text,
         5300.0,
         {.overlayId = "textOverlay",
          .left = 960,
          .top = 270,
          .width = 192,
          .height = 108,
          .localTimeMs = 300,
          .textTiming = TextClipTiming{300, 3000},
          .videoHeight = 1080}},
        {"placement only: no timing, local time 0",
         text,
         std::nullopt,
         {.overlayId = "textOverlay", .left = 960, .top = 270, .width = 192, .height = 108, .videoHeight = 1080}},
    };
    for (const Case& item : cases) {
        const auto layouts = overlayLayoutsFor({item.clip}, 1080, 1920, {.timelineMs = item.timelineMs});
        ASSERT_EQ(layouts.size(), 1u) << item.what;
        const CompositeOverlayLayout& got = layouts[0];
        EXPECT_EQ(got.overlayId, item.expected.overlayId) << item.what;
        EXPECT_DOUBLE_EQ(got.left, item.expected.left) << item.what;
        EXPECT_DOUBLE_EQ(got.top, item.expected.top) << item.what;
        EXPECT_DOUBLE_EQ(got.width, item.expected.width) << item.what;
        EXPECT_DOUBLE_EQ(got.height, item.expected.height) << item.what;
        EXPECT_DOUBLE_EQ(got.localTimeMs, item.expected.localTimeMs) << item.what;
        EXPECT_EQ(got.textTiming, item.expected.textTiming) << item.what;
        EXPECT_EQ(got.videoHeight, item.expected.videoHeight) << item.what;
        EXPECT_FALSE(got.snapshot) << item.what << ": no telemetry without a view";
    }

    auto tray = std::make_shared<OverlayClip>(*placed("t", "speedometer", 0, 0, 0.1, 0.1));
    tray->surface = OverlaySurface::tray;
    EXPECT_TRUE(overlayLayoutsFor({tray}, 1080, 1920).empty()) << "tray clips are not drawn on the picture";
}

TEST(TimelineCompositeFrames, ActiveClipsPaintByTrackAndOnlyInsideTheirSpan) {
    const auto timeline =
        timelineOf({videoClip("v", 0, 10000)}, {overlayClip("on-2", 2, 0, 5000), overlayClip("on-0", 0, 1000, 2000),
                                                overlayClip("on-1", 1, 0, 5000), overlayClip("later", 0, 3000, 4000)});
    const TimelineResolver resolver(timeline);
    EXPECT_EQ(idsOf(overlayClipsActiveAt(resolver, 1000)), (std::vector<std::string>{"on-0", "on-1", "on-2"}));
    EXPECT_EQ(idsOf(overlayClipsActiveAt(resolver, 2000)), (std::vector<std::string>{"on-1", "on-2"}))
        << "the end is exclusive";
    EXPECT_TRUE(overlayClipsActiveAt(resolver, 5000).empty());
}

TEST(TimelineCompositeFrames, FrameStatesFollowThePlanAndTheCapturedProject) {
    orvelle::testing::HeldTelemetry telemetry;
    ProjectState live(nullptr);
    Project project;
    project.projectId = "project-1";
    project.assets = makeSharedList<MediaAsset::Ptr>({orvelle::testing::mediaAsset("asset-1", 1920, 1080)});
    // A 1 s gap, then two clips; a gauge on track 1 over the second clip, and a tray clip and an
    // unknown overlay over everything.
    auto tray = std::make_shared<OverlayClip>(*placed("tray", "speedometer", 0, 0, 0.1, 0.1, 2, 0, 9000));
    tray->surface = OverlaySurface::tray;
    project.timeline = timelineOf({videoClip("first", 1000, 2000), videoClip("second", 3000, 2000, 0, 500)},
                                  {placed("gauge", "airspeed", 0.1, 0.1, 0.2, 0.1, 1, 3500, 4500), tray,
                                   placed("unknown", "noSuchOverlay", 0, 0, 0.1, 0.1, 0, 0, 9000)});
    live.loadProject(project);

    const auto frozen = live.frozenCopy();
    MediaAssetsById assets{{"asset-1", live.assetById("asset-1")}};
    const auto plan =
        buildTimelineCompositeSegments(assets, frozen->resolver(), frozen->timeline()->transitions, 1000.0 / 30);
    ASSERT_EQ(plan.size(), 2u);
    // The live project changes after the capture: the frames do not see it.
    Project other;
    other.projectId = "other";
    live.loadProject(other);

    int checks = 0;
    TimelineTelemetryViewCache cache;
    const TimelineCompositeFrameSource source{.project = frozen.get(),
                                              .telemetry = &telemetry.state(),
                                              .settings = std::make_shared<const AviationOverlaySettings>(),
                                              .plan = &plan,
                                              .frameDurationMs = 1000.0 / 30,
                                              .width = 1920,
                                              .height = 1080,
                                              .cache = &cache,
                                              .throwIfCanceled = [&] { ++checks; }};

    // Frame 60 is the second clip's first (timeline 3000 ms); 75 lies at 3500 ms.
    EXPECT_EQ(plan[1].startFrame, 60);
    EXPECT_TRUE(timelineCompositeFrameAt(source, 59).layouts.empty());
    const TimelineCompositeFrame withGauge = timelineCompositeFrameAt(source, 75);
    ASSERT_EQ(withGauge.layouts.size(), 1u) << "the tray and the unknown overlay are not exported";
    EXPECT_EQ(withGauge.layouts[0].overlayId, "airspeed");
    EXPECT_DOUBLE_EQ(withGauge.layouts[0].width, 384);
    EXPECT_NEAR(withGauge.layouts[0].localTimeMs, 0, 1e-6);
    EXPECT_TRUE(withGauge.layouts[0].snapshot);
    EXPECT_EQ(checks, 2);

    const TimelineCompositeFrame beyond = timelineCompositeFrameAt(source, 120);
    EXPECT_TRUE(beyond.layouts.empty());
    EXPECT_EQ(beyond.snapshot, TimelineCompositeFrame::empty().snapshot) << "beyond the plan: the empty frame";
    EXPECT_EQ(checks, 2) << "no cancel check outside the plan";

    TimelineCompositeFrameSource canceled = source;
    canceled.throwIfCanceled = [] { throw std::runtime_error("canceled"); };
    EXPECT_THROW(timelineCompositeFrameAt(canceled, 0), std::runtime_error);
}
