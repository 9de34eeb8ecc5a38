// The telemetry view of an overlay: joins of consecutive clips, stitched tracks and the caches
// of joined spans.
#include <gtest/gtest.h>

#include <cmath>

#include "state/model/project_state.h"
#include "state/model/timeline_telemetry_view.h"
#include "support/held_telemetry.h"
#include "telemetry_project_builders.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// The file name matters as much as the id: GX010123 and GX020123 are expected to count as chapters
// of one recording, GX010124 as another. The shared asset is copied so that the duration can be
// set on it.
MediaAsset::Ptr recording(const std::string& assetId, const std::string& fileName, double durationMs) {
    auto asset = std::make_shared<MediaAsset>(*mediaAsset(assetId, 1920, 1080, 0, "/media/" + fileName));
    asset->durationMs = durationMs;
    return asset;
}

// GPS every second moving north, with the given speeds.
std::shared_ptr<const TelemetryDataset> trackWithSpeeds(const std::vector<double>& speeds) {
    std::vector<TelemetryRawSample> gps;
    for (std::size_t index = 0; index < speeds.size(); ++index) {
        const double t = static_cast<double>(index);
        gps.push_back(TelemetryRawSample{t * 1000.0, {46.0 + t * 1e-4, 7.0, 500.0 + t, speeds[index]}, std::nullopt});
    }
    // The duration passed is 0, so the track's length shows only in its samples: 41 speeds end at
    // 40 s.
    return TelemetryDataset::create(0.0, 30.0, TelemetryStreams{makeSharedList(std::move(gps))});
}

// Builds overlay views from clips of three recordings, of which rec1 and rec2 are chapters of one.
// A test loads its clips and holds datasets by asset id, then either makes source windows by hand
// to check widening and stitching alone, or asks for the finished view at a timeline time. State
// and telemetry live through the whole test, so a second load or hold acts on what earlier views
// may have cached.
class TimelineTelemetryViewTest : public ::testing::Test {
protected:
    void load(std::vector<VideoClip::Ptr> clips, std::vector<OverlayClip::Ptr> overlays = {}) {
        auto project = std::make_shared<Project>();
        project->projectId = "project-1";
        project->assets = makeSharedList<MediaAsset::Ptr>({recording("rec1", "GX010123.MP4", 45000),
                                                           recording("rec2", "GX020123.MP4", 30000),
                                                           recording("other", "GX010124.MP4", 30000)});
        project->timeline = timelineOf(std::move(clips), std::move(overlays));
        state.loadProject(*project);
    }

    // Load the clip and hold its dataset before calling this: the clip is looked up by id and its
    // asset id is read at once. The times are source times in ms, not timeline times.
    TelemetryWindow window(const std::string& clipId, double startMs, double endMs, bool fullRecording = false) {
        const VideoClip::Ptr clip = state.videoClipById(clipId);
        return TelemetryWindow{clip,         telemetry.held(clip->assetId), TelemetryDataMode::original, startMs, endMs,
                               fullRecording};
    }

    // The base snapshot is a default one, so real values in the view come from a resolved source.
    // A null cache takes the path the preview uses, which keeps spans of its own.
    TimelineTelemetryView viewAt(double timelineMs, const OverlayClip::Ptr& overlay,
                                 TimelineTelemetryViewCache* cache = nullptr) {
        return resolveTimelineTelemetryView(overlay->dataRange, state, TelemetrySnapshot{}, telemetry.state(),
                                            timelineMs, cache, overlay.get());
    }

    static OverlayClip::Ptr overlayOf(const std::string& overlayId, double startMs, double endMs,
                                      OverlayDataRange range) {
        auto clip = std::make_shared<OverlayClip>(*overlayClip("overlay-" + overlayId, 0, startMs, endMs, overlayId));
        clip->dataRange = range;
        return clip;
    }

    ProjectState state{nullptr};
    HeldTelemetry telemetry;
};

}  // namespace

// The clips here start at source time 0, so joining depends on the timeline gap and the recording,
// not on whether the source times continue. The tolerance works both ways: 0.8 ms apart and 0.8 ms
// of overlap join, 1.2 ms apart does not.
TEST_F(TimelineTelemetryViewTest, ClipsJoinWithinOneMillisecondOfOneRecording) {
    load({});
    struct Case {
        const char* name;
        VideoClip::Ptr a;
        VideoClip::Ptr b;
        bool joins;
    };
    const Case cases[] = {
        {"one asset, 0.8 ms apart", videoClip("a", 0, 1000, 0, 0, "rec1"), videoClip("b", 1000.8, 500, 0, 0, "rec1"),
         true},
        {"one asset, 1.2 ms apart", videoClip("a", 0, 1000, 0, 0, "rec1"), videoClip("b", 1001.2, 500, 0, 0, "rec1"),
         false},
        {"one asset, overlapping by 0.8 ms", videoClip("a", 0, 1000, 0, 0, "rec1"),
         videoClip("b", 999.2, 500, 0, 0, "rec1"), true},
        {"chapter files of one recording", videoClip("a", 0, 1000, 0, 0, "rec1"),
         videoClip("b", 1000, 500, 0, 0, "rec2"), true},
        {"another recording", videoClip("a", 0, 1000, 0, 0, "rec1"), videoClip("b", 1000, 500, 0, 0, "other"), false},
        {"an asset the project does not have", videoClip("a", 0, 1000, 0, 0, "rec1"),
         videoClip("b", 1000, 500, 0, 0, "gone"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(state.clipsJoinWithoutGap(*c.a, *c.b), c.joins) << c.name;
    }
}

TEST_F(TimelineTelemetryViewTest, WindowsOfJoinedClipsAreWidenedForAHistory) {
    // On the timeline a1, a2 and a3 touch to within 0.5 ms, though a1 stops at source 1000 and a2
    // begins at 1500. c1 and c2 meet exactly at 6000 across two chapter files, and c2 ends at
    // 7000, a full second before far.
    load({videoClip("a1", 0, 1000, 0, 0, "rec1"), videoClip("a2", 1000.5, 1000, 0, 1500, "rec1"),
          videoClip("a3", 2000.5, 1000, 0, 2500.3, "rec1"), videoClip("c1", 5000, 1000, 0, 2000, "rec1"),
          videoClip("c2", 6000, 1000, 0, 3000, "rec2"), videoClip("far", 8000, 1000, 0, 9000, "rec1")});
    telemetry.hold({{"rec1", trackWithSpeeds(std::vector<double>(41, 5.0))},
                    {"rec2", trackWithSpeeds(std::vector<double>(31, 5.0))}});
    struct Range {
        double startMs;
        double endMs;
    };
    struct Case {
        const char* name;
        std::vector<TelemetryWindow> windows;
        std::vector<Range> expected;
    };
    // Widening fills the source time that was cut out between joined clips. Within one asset the
    // earlier window grows to the next start, as a1 does from 1000 to 1500. Across chapters both
    // sides grow, c1 to the end of its recording and c2 back to 0.
    const Case cases[] = {
        {"one asset: the earlier window reaches the next one's start, a 0.3 ms hole stays",
         {window("a1", 0, 1000), window("a2", 1500, 2500), window("a3", 2500.3, 3500.3)},
         {{0, 1500}, {1500, 2500}, {2500.3, 3500.3}}},
        // The recording's end is the longer of the dataset (40 s) and the file (45 s).
        {"chapter files: the earlier one to its recording's end, the later one from 0",
         {window("c1", 2000, 3000), window("c2", 3000, 4000)},
         {{2000, 45000}, {0, 4000}}},
        {"clips that do not join stay apart",
         {window("c2", 3000, 4000), window("far", 9000, 10000)},
         {{3000, 4000}, {9000, 10000}}},
        {"a single window", {window("far", 9000, 10000)}, {{9000, 10000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto widened = state.stitchTelemetryWindows(c.windows);
        ASSERT_EQ(widened.size(), c.expected.size());
        for (std::size_t index = 0; index < widened.size(); ++index) {
            EXPECT_EQ(widened[index].sourceStartMs, c.expected[index].startMs) << index;
            EXPECT_EQ(widened[index].sourceEndMs, c.expected[index].endMs) << index;
            // Widening changes times only; order and clips stay, so results can be matched to
            // their input by index.
            EXPECT_EQ(widened[index].clip, c.windows[index].clip);
        }
    }
}

// Stitches two windows with source 1000 to 2000 cut out between them, without widening them first.
// Points at 0 and 1000 come from the first window, those at 2000 and 3000 from the second, and
// their joined times are 0, 1000, 1000 and 2000.
TEST_F(TimelineTelemetryViewTest, AStitchedTrackContinuesWhereTheLastWindowEnded) {
    load({videoClip("first", 0, 1000, 0, 0, "rec1"), videoClip("second", 1000, 1000, 0, 2000, "rec1")});
    telemetry.hold({{"rec1", trackWithSpeeds({0, 5, 7, 10})}});
    const auto span = buildStitchedTelemetrySpan({window("first", 0, 1000), window("second", 2000, 3000)});
    const auto& own = *telemetry.held("rec1")->trackPoints();
    const auto& joined = *span->trackPoints;
    ASSERT_EQ(joined.size(), 4u);
    // The second window's first point lies on the first window's last one, where its time ends.
    EXPECT_EQ(joined[2].ctsMs, 1000);
    EXPECT_EQ(joined[2].xMeters, joined[1].xMeters);
    EXPECT_EQ(joined[2].yMeters, joined[1].yMeters);
    EXPECT_EQ(joined[2].odometerMiles, joined[1].odometerMiles);
    // The second window is shifted as a whole, so distances inside it stay as recorded; latitude
    // is not shifted and keeps the real position.
    EXPECT_DOUBLE_EQ(joined[3].yMeters - joined[2].yMeters, own[3].yMeters - own[2].yMeters);
    EXPECT_EQ(joined[3].ctsMs, 2000);
    EXPECT_EQ(joined[3].latitudeDeg, own[3].latitudeDeg);
    // Speed fractions run from standstill to the joined track's top speed.
    const double fractions[] = {0, 0.5, 0.7, 1};
    for (std::size_t index = 0; index < 4; ++index) {
        EXPECT_DOUBLE_EQ(joined[index].speedNorm, fractions[index]) << index;
    }
    ASSERT_EQ(span->altitudePoints->size(), 4u);
    EXPECT_EQ((*span->altitudePoints)[2].ctsMs, 1000);
    EXPECT_EQ(span->fallbackTrackPoints, telemetry.held("rec1")->trackPoints());

    // A snapshot of the second clip moves into the span's frame with its window.
    TelemetrySnapshot snapshot = telemetry.held("rec1")->snapshotAt(2500'000, TelemetryDataMode::original);
    // The snapshot is taken at 2,500,000 µs, which is 2500 ms. The second window starts at 2000
    // and is laid at 1000, so the position becomes 2500 - 2000 + 1000 = 1500. Track position and
    // odometer move by the same rule, while speed has no origin to shift.
    const TimelineTelemetryView view = span->viewFor(*state.videoClipById("second"), snapshot);
    EXPECT_EQ(view.snapshot.positionMs, 1500);
    EXPECT_DOUBLE_EQ(view.snapshot.trackY, joined[1].yMeters + (snapshot.trackY - own[2].yMeters));
    EXPECT_DOUBLE_EQ(view.snapshot.odometerMiles,
                     joined[1].odometerMiles + (snapshot.odometerMiles - own[2].odometerMiles));
    EXPECT_EQ(view.snapshot.speedKmh, snapshot.speedKmh);
    EXPECT_EQ(view.trackPoints, span->trackPoints);
    // A clip the span does not know keeps its snapshot.
    EXPECT_EQ(span->viewFor(*videoClip("stranger", 0, 10), snapshot).snapshot, snapshot);
}

// Goes through the whole path from overlay to view, with a timeline gap just inside and just
// outside the joining tolerance. Both clips show rec1, but the second begins at source 15000, 5 s
// after the first one stops.
TEST_F(TimelineTelemetryViewTest, AMapOverClipsOfOneRecordingDrawsOneTrack) {
    telemetry.hold({{"rec1", speedClockDataset(40)}});
    const auto map = overlayOf("map", 0, 20000, OverlayDataRange::overlaySpan);
    struct Case {
        const char* name;
        double secondStartMs;
        std::size_t trackPoints;
        double firstPointMs;
    };
    // The second window adds 100 points, not 101, because the overlay ends at 20000: with the clip
    // starting at 10000.8 the window stops at source 24999.2, so the sample at 25000 falls
    // outside.
    const Case cases[] = {
        // 0 to 15 s of the first window, widened up to the second's start, then its 10 s.
        {"0.8 ms apart: joined", 10000.8, 151 + 100, 0},
        {"1.2 ms apart: the second clip alone", 10001.2, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load({videoClip("c1", 0, 10000, 0, 0, "rec1"), videoClip("c2", c.secondStartMs, 10000, 0, 15000, "rec1")},
             {map});
        const TimelineTelemetryView view = viewAt(12000, map);
        EXPECT_EQ(view.trackPoints->size(), c.trackPoints);
        EXPECT_EQ(view.trackPoints->front().ctsMs, c.firstPointMs);
        EXPECT_NE(view.trackPoints, telemetry.held("rec1")->trackPoints());
        for (std::size_t index = 1; index < view.trackPoints->size(); ++index) {
            // Neighbouring samples lie about 0.11 m apart, while a lost 5 s stretch would leave a
            // step of over 5 m, so 0.5 separates the two.
            ASSERT_LT(std::abs((*view.trackPoints)[index].yMeters - (*view.trackPoints)[index - 1].yMeters), 0.5)
                << "no jump at " << index;
        }
        // 17 s into the recording lies 2 s into the second clip's window.
        const double windowStart = c.trackPoints > 100 ? 15000 : 0;
        // At 10000.8 the source time is 16999.2, rounded to 16999. Joined, the second window
        // starts at 15000 and the position is 16999; alone, it starts at 0 and the position is
        // 1999.
        EXPECT_EQ(view.snapshot.positionMs, windowStart + (std::round(15000 + 12000 - c.secondStartMs) - 15000));
    }
}

// The clip starts at source 3000, yet a full-recording view starts at the recording's 0, so no
// times need moving. The view must then hand out the dataset's own lists, the same pointers, and a
// snapshot at the plain source time 3000 + 2000 = 5000 ms.
TEST_F(TimelineTelemetryViewTest, AWholeRecordingFromItsStartIsNotStitched) {
    telemetry.hold({{"rec1", speedClockDataset(40)}});
    const auto speedometer = overlayOf("speedometer", 0, 10000, OverlayDataRange::fullRecording);
    load({videoClip("c1", 0, 10000, 0, 3000, "rec1")}, {speedometer});
    const auto dataset = telemetry.held("rec1");
    const TimelineTelemetryView view = viewAt(2000, speedometer);
    EXPECT_EQ(view.snapshot, dataset->snapshotAt(5000'000, TelemetryDataMode::original));
    EXPECT_EQ(view.trackPoints, dataset->trackPoints());
    EXPECT_EQ(view.altitudePoints, dataset->altitudePoints());
}

TEST_F(TimelineTelemetryViewTest, JoinedSpansAreBuiltOncePerWindowSet) {
    telemetry.hold({{"rec1", speedClockDataset(40)}});
    const auto map = overlayOf("map", 0, 20000, OverlayDataRange::overlaySpan);
    load({videoClip("c1", 0, 10000, 0, 0, "rec1"), videoClip("c2", 10000, 10000, 0, 15000, "rec1")}, {map});

    TimelineTelemetryViewCache cache;
    // The times 3000 and 14000 fall in different clips but under the same overlay span, so the
    // window set is the same. One span serves both, and only the snapshot is worked out per time.
    const auto first = viewAt(3000, map, &cache);
    const auto second = viewAt(14000, map, &cache);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(first.trackPoints, second.trackPoints);
    EXPECT_NE(first.snapshot, second.snapshot);

    // The preview keeps its spans too, and answers a new dataset of the asset with a new span.
    const auto preview = viewAt(3000, map);
    EXPECT_EQ(viewAt(14000, map).trackPoints, preview.trackPoints);
    EXPECT_EQ(*preview.trackPoints, *first.trackPoints);
    // The new dataset has the same contents under the same asset id, so only its identity differs.
    // A span kept from the old one must not be reused, which is why pointers differ below while
    // the points are equal.
    telemetry.hold({{"rec1", speedClockDataset(40)}});
    const auto reloaded = viewAt(3000, map);
    EXPECT_NE(reloaded.trackPoints, preview.trackPoints);
    EXPECT_EQ(*reloaded.trackPoints, *preview.trackPoints);

    // A full-recording window from 0 to 12000 ms and an overlay-span window from 500 to 8000 ms.
    load({videoClip("c1", 0, 10000, 0, 0, "rec1"), videoClip("c2", 10000, 10000, 0, 0, "rec2")});
    telemetry.hold({{"rec2", speedClockDataset(12)}});
    // Clip, asset, mode, start, end and the full-recording flag make up a window's part, with
    // times to three decimals. No part of the key changes when a dataset is replaced.
    EXPECT_EQ(TimelineTelemetryViewCache::keyFor({window("c1", 0, 12000, true), window("c2", 500, 8000)}),
              "c1:rec1:original:0.000:12000.000:1|c2:rec2:original:500.000:8000.000:0");
}

// The clip's asset has no telemetry held, so no source resolves. The view then gives back the
// caller's snapshot unchanged and takes its lists from whichever dataset is active in the
// telemetry state: empty at first, rec1's after activation.
TEST_F(TimelineTelemetryViewTest, WithoutASourceTheBaseSnapshotAndTheActiveLists) {
    telemetry.hold({{"rec1", speedClockDataset(40)}});
    const auto map = overlayOf("map", 0, 20000, OverlayDataRange::overlaySpan);
    load({videoClip("c1", 0, 10000, 0, 0, "other")}, {map});
    TelemetrySnapshot base;
    // A value unlike the default lets the checks tell the passed snapshot from an empty one.
    base.speedMph = 12;
    const auto viewWithout = [&](double t) {
        return resolveTimelineTelemetryView(OverlayDataRange::overlaySpan, state, base, telemetry.state(), t, nullptr,
                                            map.get());
    };
    EXPECT_EQ(viewWithout(3000).snapshot, base);
    EXPECT_TRUE(viewWithout(3000).trackPoints->empty());

    ASSERT_TRUE(telemetry.state().activateCachedDataset(QStringLiteral("rec1"), false));
    // Times that are not finite must end in the same fallback as an ordinary time without a
    // source.
    for (const double t : {3000.0, std::nan(""), -HUGE_VAL}) {
        const TimelineTelemetryView view = viewWithout(t);
        EXPECT_EQ(view.snapshot, base);
        EXPECT_EQ(view.trackPoints, telemetry.held("rec1")->trackPoints());
        EXPECT_EQ(view.altitudePoints, telemetry.state().currentAltitudePoints());
    }
    // Shows that the active dataset does answer for 2 s, so the views above returned the base
    // snapshot by rule and not because there was nothing else to return.
    EXPECT_EQ(telemetry.state().snapshotAt(2000'000),
              telemetry.held("rec1")->snapshotAt(2000'000, TelemetryDataMode::original));
}
