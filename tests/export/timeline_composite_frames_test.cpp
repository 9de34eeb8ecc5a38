/*
 * Checks that the overlays drawn onto exported timeline frames have the right place, size, time
 * and telemetry. Most of the tests build a project around a small timeline, and the frame tests
 * turn it into a segment plan, wrap project, telemetry, plan and cache in a frame source and ask
 * for single frames by output number. A frame number leads to a segment, from there to a timeline
 * time and a source picture, and the overlays are sampled at that picture. The expected telemetry
 * comes from the preview path or from the recording itself, so export and preview are held to the
 * same horizon. The last test covers the export of a whole recording, which has no timeline but
 * follows the same picture rule.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "analytics/model/desktop_analytics.h"
#include "export/model/overlay_frame_time.h"
#include "export/model/single_source_frames.h"
#include "export/model/timeline_composite_frames.h"
#include "state/model/project_state.h"
#include "main/model/http_client_factory.h"
#include "state/model/studio_state.h"
#include "support/held_telemetry.h"
#include "support/test_folders.h"
#include "support/timeline_builders.h"

using namespace orvelle;
using orvelle::testing::overlayClip;
using orvelle::testing::timelineOf;
using orvelle::testing::videoClip;

namespace {

// Offset and size are fractions of the picture, not pixels: x and w scale with the width, y and h
// with the height. On a 1920 x 1080 picture an x of 0.1 becomes 192 and a y of 0.2 becomes 216.
OverlayClip::Ptr placed(const std::string& id, const std::string& overlayId, double x, double y, double w, double h,
                        int64_t track = 0, double startMs = 0, double endMs = 1000) {
    return overlayClip(id, track, startMs, endMs, overlayId)
        ->copyWith({.offset = OverlayOffset{x, y}, .size = OverlaySize{w, h}});
}

// A recording at `frameRate` whose accelerometer (200 Hz) tips the horizon a little further every
// millisecond, so every whole millisecond of recording time shows its own pitch.
std::shared_ptr<const TelemetryDataset> tippingRecording(double frameRate) {
    // Samples 5 ms apart from k = 0 to 2400 cover 0 to 12000 ms, the same 12 s that are passed to
    // create(). The x value grows by 0.001 per sample while z stays 1, so the tilt rises steadily
    // and a frame sampled at the wrong time shows a different pitch.
    auto accl = std::make_shared<std::vector<TelemetryRawSample>>();
    for (int k = 0; k <= 2400; ++k) {
        const double ms = k * 5.0;
        accl->push_back({.cts = ms, .value = {ms * 0.0002, 0.0, 1.0}});
    }
    return TelemetryDataset::create(12.0, frameRate, {.accl = accl});
}

// The frames of a 1920 x 1080 export at 30 fps with default overlay settings.
TimelineCompositeFrameSource fullHdAt30(ProjectState& project, const TelemetryState& telemetry,
                                        const std::vector<TimelineCompositeExportSegment>& plan,
                                        TimelineTelemetryViewCache& cache) {
    // The source holds plain pointers to project, telemetry, plan and cache, so all four must
    // outlive it. The callers keep them as locals declared before the source.
    return {.project = &project,
            .telemetry = &telemetry,
            .settings = std::make_shared<const AviationOverlaySettings>(),
            .plan = &plan,
            .frameDurationMs = 1000.0 / 30,
            .width = 1920,
            .height = 1080,
            .cache = &cache};
}

// Keeps the order of the clips, because the caller compares paint order and not just membership.
std::vector<std::string> idsOf(const std::vector<OverlayClip::Ptr>& clips) {
    std::vector<std::string> ids;
    for (const auto& clip : clips) {
        ids.push_back(clip->clipId);
    }
    return ids;
}

}  // namespace

// Each case lays out one clip and compares all the fields. The optional timeline time decides
// whether a text clip gets its timing or just its placement.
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
    // The gauge asks for 0.2 x 1920 = 384 by 0.1 x 1080 = 108 and gets a 384 square, while the
    // speedometer keeps 480 by 540. The text clip runs from 5000 to 8000 ms, so at 5300 ms its
    // local time is 300 and its timing is 300 of 3000 ms. Without a timeline time the same clip
    // keeps its rectangle and its reference height but loses the timing.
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
        // Height comes before width in this call. Swapped, a left offset of 0.1 would give 108
        // instead of 192.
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

    // The surface is set on a copy of the built clip. Apart from its surface this clip is an
    // ordinary one, so the empty result comes from the surface alone.
    auto tray = std::make_shared<OverlayClip>(*placed("t", "speedometer", 0, 0, 0.1, 0.1));
    tray->surface = OverlaySurface::tray;
    EXPECT_TRUE(overlayLayoutsFor({tray}, 1080, 1920).empty()) << "tray clips are not drawn on the picture";
}

TEST(TimelineCompositeFrames, ActiveClipsPaintByTrackAndOnlyInsideTheirSpan) {
    // The clips are listed out of track order on purpose, so the expected lists show that the
    // result is sorted by track. The video lasts until 10000 ms, which means the empty result at
    // 5000 ms comes from the overlay spans and not from the end of the timeline.
    const auto timeline =
        timelineOf({videoClip("v", 0, 10000)}, {overlayClip("on-2", 2, 0, 5000), overlayClip("on-0", 0, 1000, 2000),
                                                overlayClip("on-1", 1, 0, 5000), overlayClip("later", 0, 3000, 4000)});
    const TimelineResolver resolver(timeline);
    // The start is inclusive: "on-0" begins at exactly 1000 ms and is already active, at the
    // bottom of the paint order.
    EXPECT_EQ(idsOf(overlayClipsActiveAt(resolver, 1000)), (std::vector<std::string>{"on-0", "on-1", "on-2"}));
    EXPECT_EQ(idsOf(overlayClipsActiveAt(resolver, 2000)), (std::vector<std::string>{"on-1", "on-2"}))
        << "the end is exclusive";
    EXPECT_TRUE(overlayClipsActiveAt(resolver, 5000).empty());
}

// Follows one captured project through planning and frame lookup while the live project is
// replaced underneath it. The plan and the frame source are both built from the capture.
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
    // The second clip spans 3000 to 5000 ms. The gauge begins at 3500 ms, inside it, so the second
    // segment has frames both without and with the gauge.
    project.timeline = timelineOf({videoClip("first", 1000, 2000), videoClip("second", 3000, 2000, 0, 500)},
                                  {placed("gauge", "airspeed", 0.1, 0.1, 0.2, 0.1, 1, 3500, 4500), tray,
                                   placed("unknown", "noSuchOverlay", 0, 0, 0.1, 0.1, 0, 0, 9000)});
    live.loadProject(project);

    const auto frozen = live.frozenCopy();
    // The asset is fetched before the live project is replaced below, while "asset-1" can still be
    // looked up there.
    MediaAssetsById assets{{"asset-1", live.assetById("asset-1")}};
    const auto plan =
        buildTimelineCompositeSegments(assets, frozen->resolver(), frozen->timeline()->transitions, 1000.0 / 30);
    // The gap makes no segment and takes no output frames. Two clips of 2 s at 30 fps give frames
    // 0 to 59 and 60 to 119.
    ASSERT_EQ(plan.size(), 2u);
    // The live project changes after the capture: the frames do not see it.
    Project other;
    other.projectId = "other";
    live.loadProject(other);

    int checks = 0;
    TimelineTelemetryViewCache cache;
    TimelineCompositeFrameSource source = fullHdAt30(*frozen, telemetry.state(), plan, cache);
    // Counts the cancel checks, so the test can tell that a frame inside the plan makes one and a
    // frame outside it makes none.
    source.throwIfCanceled = [&] { ++checks; };

    // Frame 60 is the second clip's first (timeline 3000 ms); 75 lies at 3500 ms.
    EXPECT_EQ(plan[1].startFrame, 60);
    // Frame 59 is the first clip's last, at about 2967 ms, before the gauge starts. The tray clip
    // and the unknown overlay do cover that time, yet no layout results.
    EXPECT_TRUE(timelineCompositeFrameAt(source, 59).layouts.empty());
    // Frame 75 is 15 frames into the second segment: 3000 + 15 x 33.33 = 3500 ms, the gauge's
    // first moment, hence the local time of 0.
    const TimelineCompositeFrame withGauge = timelineCompositeFrameAt(source, 75);
    ASSERT_EQ(withGauge.layouts.size(), 1u) << "the tray and the unknown overlay are not exported";
    EXPECT_EQ(withGauge.layouts[0].overlayId, "airspeed");
    EXPECT_DOUBLE_EQ(withGauge.layouts[0].width, 384);
    EXPECT_NEAR(withGauge.layouts[0].localTimeMs, 0, 1e-6);
    EXPECT_TRUE(withGauge.layouts[0].snapshot);
    EXPECT_EQ(checks, 2);

    // 60 + 60 frames end the plan at 119, so 120 is the first number past it.
    const TimelineCompositeFrame beyond = timelineCompositeFrameAt(source, 120);
    EXPECT_TRUE(beyond.layouts.empty());
    EXPECT_EQ(beyond.snapshot, TimelineCompositeFrame::empty().snapshot) << "beyond the plan: the empty frame";
    EXPECT_EQ(checks, 2) << "no cancel check outside the plan";

    // Frame 0 lies inside the plan, which matters here because a frame outside it would return
    // empty without asking whether the export was canceled.
    TimelineCompositeFrameSource canceled = source;
    canceled.throwIfCanceled = [] { throw std::runtime_error("canceled"); };
    EXPECT_THROW(timelineCompositeFrameAt(canceled, 0), std::runtime_error);
}

TEST(TimelineCompositeFrames, EachFrameShowsTheTelemetryThePreviewShowsOverTheSamePicture) {
    // The player reports the time of the picture it shows; the preview maps it onto the timeline
    // and samples there. The exported frame drawn over that picture must show the same horizon.
    struct Case {
        const char* what;
        double frameRate;
        double clipStartMs;
        double sourceInMs;
        int64_t frame;
        double pictureMs;  // recording time of the source picture the frame is drawn over
    };
    // A 29.97 fps picture lasts 1001 / 30 = 33.37 ms. Output frame 150 is due at 5000 ms, picture
    // 149 has already begun by then, and the next one, picture 150, stands at 5005 ms. With an
    // in-point of 1000 ms the first picture is number 30 at 1001 ms, and frame 150 is due at 6000
    // ms and lands on picture 180 at 6006 ms. When both rates are 30 the two grids coincide, so
    // 1000 + 45 x 33.33 = 2500 ms stays as it is.
    const std::vector<Case> cases{
        {"29.97 footage, first frame", 30000.0 / 1001, 0, 0, 0, 0},
        {"29.97 footage: the 30 fps output grid runs ahead of the pictures", 30000.0 / 1001, 0, 0, 150, 5005},
        {"29.97 footage, near the end", 30000.0 / 1001, 0, 0, 359, 359 * 1001.0 / 30},
        {"trimmed: the first picture at or after the in-point", 30000.0 / 1001, 2000, 1000, 0, 1001},
        {"trimmed, later frame", 30000.0 / 1001, 2000, 1000, 150, 6006},
        {"footage at the output rate keeps the output grid", 30, 0, 0, 150, 5000},
        {"trimmed footage at the output rate", 30, 2000, 1000, 45, 2500},
    };
    for (const Case& item : cases) {
        orvelle::testing::HeldTelemetry telemetry;
        telemetry.hold({{"asset-1", tippingRecording(item.frameRate)}});
        ProjectState project(nullptr);
        Project document;
        document.projectId = "project-1";
        auto asset = std::make_shared<MediaAsset>(*orvelle::testing::mediaAsset("asset-1", 1920, 1080));
        // The asset and the recording get the same frame rate, so whichever of them the picture
        // grid is derived from, the case means the same.
        asset->frameRate = item.frameRate;
        document.assets = makeSharedList<MediaAsset::Ptr>({asset});
        document.timeline =
            timelineOf({videoClip("v", item.clipStartMs, 12000, 0, item.sourceInMs)},
                       {placed("gauge", "attitude", 0.1, 0.1, 0.2, 0.2, 0, item.clipStartMs, item.clipStartMs + 12000)});
        project.loadProject(document);

        MediaAssetsById assets{{"asset-1", project.assetById("asset-1")}};
        const auto plan =
            buildTimelineCompositeSegments(assets, project.resolver(), project.timeline()->transitions, 1000.0 / 30);
        ASSERT_FALSE(plan.empty()) << item.what;
        TimelineTelemetryViewCache cache;
        const TimelineCompositeFrameSource source = fullHdAt30(project, telemetry.state(), plan, cache);
        // Frame numbers in the cases count from the clip's first frame. A clip starting at 2000 ms
        // still begins the plan, because the gap before it is not exported.
        const TimelineCompositeFrame exported = timelineCompositeFrameAt(source, plan[0].startFrame + item.frame);
        ASSERT_EQ(exported.layouts.size(), 1u) << item.what;
        ASSERT_TRUE(exported.layouts[0].snapshot) << item.what;

        // Maps the picture time back onto the timeline, as the player would: for the trimmed later
        // frame, 2000 + (6006 - 1000) = 7006 ms.
        const double previewPlayheadMs = item.clipStartMs + (item.pictureMs - item.sourceInMs);
        const TelemetrySnapshot preview = resolveTimelineTelemetryView(OverlayDataRange::fullRecording, project,
                                                                       {}, telemetry.state(), previewPlayheadMs)
                                              .snapshot;
        // Ties the preview to a known time first, so the comparisons below cannot pass with both
        // sides wrong in the same way. Positions are whole milliseconds: picture 359 lies at
        // 11978.63 ms and reads 11979.
        EXPECT_DOUBLE_EQ(preview.positionMs, std::round(item.pictureMs)) << item.what;
        EXPECT_DOUBLE_EQ(exported.layouts[0].snapshot->positionMs, preview.positionMs) << item.what;
        EXPECT_DOUBLE_EQ(exported.layouts[0].snapshot->pitchDeg, preview.pitchDeg) << item.what;
        EXPECT_DOUBLE_EQ(exported.snapshot->pitchDeg, preview.pitchDeg) << item.what;
    }
}

// Exercises the time calculation by itself, without a project or telemetry. A source rate of 0
// stands for an unknown rate and leaves the output grid as it is: 1000 + 3 x 33.33 = 1100 ms.
TEST(TimelineCompositeFrames, OverlayFramesLandOnTheFirstPictureAtOrAfterTheirOwnTime) {
    struct Case {
        const char* what;
        double sourceInMs;
        int64_t frame;
        double outputFrameMs;
        double sourceFrameRate;
        double expectedMs;
    };
    // Output frame 300 is due at 10000 ms, which is 299.7 pictures of 33.37 ms, so it moves up to
    // picture 300 at 10010 ms. Frame 1001 falls exactly on picture 1000 at 33366.67 ms. That case
    // needs care, since a tiny rounding error upwards must not push it on to picture 1001.
    const std::vector<Case> cases{
        {"unknown rate: the output grid", 1000, 3, 1000.0 / 30, 0, 1100},
        {"same rate: the output grid", 0, 7, 40, 25, 280},
        {"29.97 under 30 trails the grid by a picture's share", 0, 300, 1000.0 / 30, 30000.0 / 1001, 10010},
        {"a thousand frames on, the grid has gained a picture", 0, 1001, 1000.0 / 30, 30000.0 / 1001,
         1000 * 1001.0 / 30},
        {"59.94 under 60", 0, 600, 1000.0 / 60, 60000.0 / 1001, 10010},
        {"an in-point between pictures starts at the next picture", 1000, 0, 1000.0 / 30, 30000.0 / 1001, 1001},
        {"an in-point on a picture starts there", 1001, 2, 1000.0 / 30, 30000.0 / 1001, 1001 + 2 * 1001.0 / 30},
    };
    for (const Case& item : cases) {
        EXPECT_NEAR(overlayFrameSourceMs(item.sourceInMs, item.frame, item.outputFrameMs, item.sourceFrameRate),
                    item.expectedMs, 1e-6)
            << item.what;
    }
}

// Here the frames come from the dataset directly, with no clip or in-point, and must follow the
// same rule as the timeline export.
TEST(ExportFrameTelemetry, TheWholeRecordingExportSamplesEachFrameAtItsPicture) {
    orvelle::testing::ScopedUserFolders folders;
    HttpClientFactory clients{QString()};
    DesktopAnalytics analytics{clients};
    StudioState studio{analytics};
    struct Case {
        const char* what;
        double frameRate;
        int64_t frame;
        double positionMs;
    };
    const std::vector<Case> cases{
        {"29.97 footage, first frame", 30000.0 / 1001, 0, 0},
        {"29.97 footage trails the 30 fps grid", 30000.0 / 1001, 150, 5005},
        {"29.97 footage, ten seconds in", 30000.0 / 1001, 300, 10010},
        {"footage at the output rate", 30, 150, 5000},
    };
    for (const Case& item : cases) {
        const auto dataset = tippingRecording(item.frameRate);
        // Asking for frame + 1 snapshots makes the last one the frame under test, so back() is
        // frame 150 when 151 were built.
        const auto snapshots = buildTelemetrySnapshots(TelemetryDataMode::original, dataset.get(), studio,
                                                       item.frame + 1, 1000.0 / 30, [] {});
        ASSERT_EQ(snapshots.size(), static_cast<size_t>(item.frame + 1)) << item.what;
        EXPECT_DOUBLE_EQ(snapshots.back()->positionMs, item.positionMs) << item.what;
        // snapshotAt() takes microseconds, hence the factor of 1000 on the millisecond position.
        EXPECT_DOUBLE_EQ(snapshots.back()->pitchDeg,
                         dataset->snapshotAt(item.positionMs * 1000.0, TelemetryDataMode::original).pitchDeg)
            << item.what;
    }
}
