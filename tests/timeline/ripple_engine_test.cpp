/*
 * Tests applyRipple, which takes a new and an old video layout with audio, GPS and overlay items,
 * and returns the items moved to stay with their footage plus a cascade of the ids it removed or
 * trimmed. The first tests state exact outcomes in milliseconds for hand-written edits. The later
 * ones draw edits from seeded generators and compare the ripple, its cascade or VideoTimeMap with
 * a second, plainer calculation made in the test. Three of these also count how often the
 * interesting cases came up, so that they cannot pass on idle input. In each call the new layout
 * goes before the old one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <random>

#include "overlays/model/stopwatch_reading.h"
#include "support/timeline_builders.h"
#include "timeline/model/ripple.h"
#include "timeline/model/timeline_resolver.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

VideoClipList clips(std::vector<VideoClip::Ptr> list) {
    return makeSharedList(std::move(list));
}

// Three adjacent main-track clips of 3 s each: A [0, 3000), B [3000, 6000), C [6000, 9000).
VideoClipList abc() {
    return clips({videoClip("A", 0, 3000), videoClip("B", 3000, 3000), videoClip("C", 6000, 3000)});
}

// The builder's clip is copied so that its link can be set. Linked audio goes with the video clip
// it names and not with whatever footage lies under its start. In the row that trims heads, B's
// source 0 moves from 3000 to 2700 - 400 = 2300, so audio linked to B goes from 3000 to 2300,
// although the frames it began on are cut. Audio linked to A would go from 100 to -200 and is held
// at 0.
AudioClip::Ptr linkedAudio(const std::string& id, double startMs, const std::string& videoClipId) {
    auto clip = std::make_shared<AudioClip>(*audioClip(id, startMs, 1000));
    clip->linkedVideoClipId = videoClipId;
    return clip;
}

// What one item became: removed, or its new times (and GPS source range).
struct Outcome {
    std::string id;
    // When set, the item must be missing from the result, and the time fields are not read.
    bool removed = false;
    double startMs = 0.0;
    double endMs = 0.0;       // overlays and GPS clips
    double sourceInMs = 0.0;  // GPS clips
    double sourceOutMs = 0.0;
};

Outcome removed(const std::string& id) {
    return {id, true};
}

// Audio outcomes leave endMs at 0 on both the expected and the actual side, so audio is compared
// by its start and not by its length.
Outcome span(const std::string& id, double startMs, double endMs = 0.0) {
    return {id, false, startMs, endMs};
}

// The end is derived, because source and timeline run at the same rate here: a start of 1000 with
// source 100 to 4100 ends at 1000 + 4000 = 5000. Expected and actual outcomes both go through this
// helper, so a GPS clip is really compared by its start and source range.
Outcome gpsSpan(const std::string& id, double startMs, double sourceInMs, double sourceOutMs) {
    return {id, false, startMs, startMs + (sourceOutMs - sourceInMs), sourceInMs, sourceOutMs};
}

struct RippleCase {
    const char* name;
    VideoClipList before;
    VideoClipList after;
    // An item that starts at the anchor keeps that start while its end moves with the footage.
    // When B's start is pulled out by 500, its old footage moves by +500. The overlay from 3000 to
    // 4000 would land at 3500 to 4500, but with the anchor at 3000 it becomes 3000 to 4500 and so
    // covers the footage brought back. The overlay from 4000 to 5000 takes the plain shift.
    std::optional<double> anchorMs;
    std::vector<OverlayClip::Ptr> overlays;
    std::vector<AudioClip::Ptr> audio;
    std::vector<GpsStagingClip::Ptr> gps;
    // Name each item of the row, since the checks go by this list. Removed items must stand in the
    // order overlays, audio, GPS clips, and in input order within a kind, because their ids are
    // compared with the cascade's three lists joined that way.
    std::vector<Outcome> expected;
    // Ids of items that gave up time on footage that still exists, overlays before GPS clips. Time
    // that goes with deleted footage is not trimming: deleting B cuts the overlay from 2000 to
    // 4000 down to 2000 to 3000, and this list stays empty.
    std::vector<std::string> trimmed;
};

}  // namespace

// When parts of an item land apart with other footage between them, the larger part is kept, and
// of equal parts the one that lands earlier. With A and B swapped, an overlay from 2000 to 4000
// has 1000 ms landing at 5000 on A and 1000 ms landing at 0 on B, so it becomes 0 to 1000. Footage
// newly put into the cut does not split an item: the GPS clip across the lengthened end of A grows
// from 2000 to 2500 ms.
TEST(RippleEngine, CarriesItemsOverTheFootageThatHolds) {
    const VideoClipList withoutB = clips({videoClip("A", 0, 3000), videoClip("C", 3000, 3000)});
    // In the first row A stays and C moves by -3000. The overlay from 2000 to 7000 keeps 2000 to
    // 3000 and 6000 to 7000, which close up to 2000 to 4000. A remnant under 50 ms is dropped: an
    // overlay starting at 2960 has 40 ms left on A and goes, one starting at 2950 has 50 and
    // stays. Unlinked audio moves by the shift of its first surviving piece, so the clip at 4000
    // goes to 1000 and still starts 2000 before C.
    const std::vector<RippleCase> cases{
        {"delete B: items on B go, items across B close up",
         abc(),
         withoutB,
         std::nullopt,
         {overlayClip("onB", 0, 3500, 5500), overlayClip("aIntoB", 0, 2000, 4000),
          overlayClip("aAcrossC", 1, 2000, 7000), overlayClip("remnant40", 2, 2960, 4000),
          overlayClip("remnant50", 3, 2950, 4000)},
         {audioClip("onBAudio", 3500, 1000), audioClip("intoC", 4000, 4000), linkedAudio("linkedB", 3000, "B"),
          linkedAudio("linkedC", 6000, "C")},
         {stagingClip("gpsOverAll", "gps-1", 1000, 100, 7100), stagingClip("gpsOnB", "gps-1", 3200, 0, 1000)},
         {removed("onB"), span("aIntoB", 2000, 3000), span("aAcrossC", 2000, 4000), removed("remnant40"),
          span("remnant50", 2950, 3000), removed("onBAudio"), span("intoC", 1000), removed("linkedB"),
          span("linkedC", 3000), gpsSpan("gpsOverAll", 1000, 100, 4100), removed("gpsOnB")},
         {}},
        {"gap before the first clip stays, time after the last follows its end",
         clips({videoClip("A", 1000, 3000), videoClip("B", 4000, 3000)}),
         clips({videoClip("A", 1000, 3000)}),
         std::nullopt,
         {overlayClip("gap", 0, 200, 900), overlayClip("afterLast", 1, 7500, 8000)},
         {},
         {},
         {span("gap", 200, 900), span("afterLast", 4500, 5000)},
         {}},
        {"last clip loses 1000 at its end",
         abc(),
         clips({videoClip("A", 0, 3000), videoClip("B", 3000, 3000), videoClip("C", 6000, 2000)}),
         std::nullopt,
         {overlayClip("afterLast", 0, 9500, 10000), overlayClip("onA", 1, 500, 1500)},
         {},
         {},
         {span("afterLast", 8500, 9000), span("onA", 500, 1500)},
         {}},
        {"swap A and B",
         abc(),
         clips({videoClip("B", 0, 3000), videoClip("A", 3000, 3000), videoClip("C", 6000, 3000)}),
         std::nullopt,
         {overlayClip("both", 0, 0, 6000), overlayClip("partsLargerA", 1, 1500, 4000),
          overlayClip("partsEqual", 2, 2000, 4000)},
         {},
         {},
         {span("both", 0, 6000), span("partsLargerA", 4500, 6000), span("partsEqual", 0, 1000)},
         {"partsLargerA", "partsEqual"}},
        {"C moved between A and B",
         abc(),
         clips({videoClip("A", 0, 3000), videoClip("C", 3000, 3000), videoClip("B", 6000, 3000)}),
         std::nullopt,
         {overlayClip("equalParts", 0, 1000, 5000), overlayClip("largerB", 1, 1500, 5000)},
         {},
         {stagingClip("gpsAB", "gps-1", 2500, 0, 1000)},
         {span("equalParts", 1000, 3000), span("largerB", 6000, 8000), gpsSpan("gpsAB", 2500, 0, 500)},
         {"equalParts", "largerB", "gpsAB"}},
        {"start of B extended by 500 with the anchor at its old start",
         clips({videoClip("A", 0, 3000), videoClip("B", 3000, 2500, 0, 500)}),
         clips({videoClip("A", 0, 3000), videoClip("B", 3000, 3000, 0, 0)}),
         3000.0,
         {overlayClip("atStart", 0, 3000, 4000), overlayClip("later", 1, 4000, 5000)},
         {},
         {stagingClip("gpsAtStart", "gps-1", 3000, 0, 1000)},
         {span("atStart", 3000, 4500), span("later", 4500, 5500), gpsSpan("gpsAtStart", 3000, 0, 1500)},
         {}},
        {"head of B trimmed by 400, head of A by 300",
         abc(),
         clips({videoClip("A", 0, 2700, 0, 300), videoClip("B", 2700, 2600, 0, 400), videoClip("C", 5300, 3000)}),
         std::nullopt,
         {},
         {linkedAudio("linkedA", 100, "A"), linkedAudio("linkedB", 3000, "B")},
         {},
         {span("linkedA", 0), span("linkedB", 2300)},
         {}},
        {"delete the first of four: GPS clips from the later footage move whole, inside it or past its end",
         clips({videoClip("first", 0, 3272.7), videoClip("second", 3272.7, 9000), videoClip("third", 12272.7, 8000),
                videoClip("fourth", 20272.7, 11000)}),
         clips({videoClip("second", 0, 9000), videoClip("third", 9000, 8000), videoClip("fourth", 17000, 11000)}),
         std::nullopt,
         {},
         {},
         {stagingClip("gpsPastEnd", "gps-1", 24080, 0, 22000), stagingClip("gpsInside", "gps-1", 24080, 0, 5000),
          stagingClip("gpsFromThird", "gps-1", 15000, 300, 9300)},
         {gpsSpan("gpsPastEnd", 24080 - 3272.7, 0, 22000), gpsSpan("gpsInside", 24080 - 3272.7, 0, 5000),
          gpsSpan("gpsFromThird", 15000 - 3272.7, 300, 9300)},
         {}},
        {"delete the first of three: a GPS clip whose tail lies on an upper clip past the footage keeps its length",
         clips({videoClip("first", 0, 3272.7), videoClip("second", 3272.7, 9000), videoClip("third", 12272.7, 8000),
                videoClip("upper", 20272.7, 16000, 1)}),
         clips({videoClip("second", 0, 9000), videoClip("third", 9000, 8000), videoClip("upper", 20272.7, 16000, 1)}),
         std::nullopt,
         {},
         {},
         {stagingClip("gpsOntoUpper", "gps-1", 15000, 0, 22000)},
         {gpsSpan("gpsOntoUpper", 15000 - 3272.7, 0, 22000)},
         {}},
        {"end of A lengthened by 500: a GPS clip across the cut grows over the footage put into it",
         clips({videoClip("A", 0, 3000), videoClip("B", 3000, 3000)}),
         clips({videoClip("A", 0, 3500), videoClip("B", 3500, 3000)}),
         std::nullopt,
         {},
         {},
         {stagingClip("gpsAcrossCut", "gps-1", 2000, 0, 2000)},
         {gpsSpan("gpsAcrossCut", 2000, 0, 2500)},
         {}},
        {"B moved to an upper track",
         abc(),
         clips({videoClip("A", 0, 3000), videoClip("B", 500, 3000, 1), videoClip("C", 3000, 3000)}),
         std::nullopt,
         {},
         {linkedAudio("linkedB", 3000, "B"), linkedAudio("linkedNew", 3000, "D")},
         {},
         {span("linkedB", 3000), removed("linkedNew")},
         {}},
    };

    for (const RippleCase& row : cases) {
        SCOPED_TRACE(row.name);
        const RippleResult result = applyRipple(row.after, makeSharedList(row.audio), row.before,
                                                makeSharedList(row.gps), makeSharedList(row.overlays), row.anchorMs);
        // One map holds all three kinds of item, so ids must be unique within a row, or a later
        // clip would replace an earlier one.
        std::map<std::string, Outcome> actual;
        for (const auto& clip : *result.overlayClips) {
            actual[clip->clipId] = span(clip->clipId, clip->timelineStartMs, clip->timelineEndMs);
        }
        for (const auto& clip : *result.audioClips) {
            actual[clip->id] = span(clip->id, clip->timelineStartMs);
        }
        for (const auto& clip : *result.gpsStagingClips) {
            actual[clip->clipId] = gpsSpan(clip->clipId, clip->timelineStartMs, clip->sourceInMs, clip->sourceOutMs);
        }
        std::vector<std::string> removedIds;
        for (const Outcome& want : row.expected) {
            SCOPED_TRACE(want.id);
            const auto got = actual.find(want.id);
            if (want.removed) {
                EXPECT_EQ(got, actual.end());
                removedIds.push_back(want.id);
                continue;
            }
            // This has to be an ASSERT, because the lines below dereference got.
            ASSERT_NE(got, actual.end());
            // The comparison allows for rounding in the last bits, which starts such as 24080 -
            // 3272.7 need.
            EXPECT_DOUBLE_EQ(got->second.startMs, want.startMs);
            EXPECT_DOUBLE_EQ(got->second.endMs, want.endMs);
            EXPECT_DOUBLE_EQ(got->second.sourceInMs, want.sourceInMs);
            EXPECT_DOUBLE_EQ(got->second.sourceOutMs, want.sourceOutMs);
        }
        const RippleCascade& cascade = *result.cascade;
        std::vector<std::string> cascadeRemoved = cascade.removedOverlayIds;
        cascadeRemoved.insert(cascadeRemoved.end(), cascade.removedAudioClipIds.begin(),
                              cascade.removedAudioClipIds.end());
        cascadeRemoved.insert(cascadeRemoved.end(), cascade.removedGpsClipIds.begin(), cascade.removedGpsClipIds.end());
        EXPECT_EQ(cascadeRemoved, removedIds);
        std::vector<std::string> cascadeTrimmed = cascade.trimmedOverlayIds;
        cascadeTrimmed.insert(cascadeTrimmed.end(), cascade.trimmedGpsClipIds.begin(), cascade.trimmedGpsClipIds.end());
        EXPECT_EQ(cascadeTrimmed, row.trimmed);
        // Audio is moved or removed whole. Even the clip that has 2000 of its 4000 ms on the
        // deleted B is not reported as trimmed.
        EXPECT_TRUE(cascade.trimmedAudioClipIds.empty());
    }
}

// The comparisons are between the shared pointers and not the contents: an edit that changes
// nothing must hand back the very lists it was given, and the shared empty cascade.
TEST(RippleEngine, UnchangedLayoutsKeepEveryItemAndList) {
    const auto overlays = makeSharedList<OverlayClip::Ptr>({overlayClip("o", 0, 100, 2000)});
    const auto audio = makeSharedList<AudioClip::Ptr>({audioClip("a", 500, 1000)});
    const auto gps = makeSharedList<GpsStagingClip::Ptr>({stagingClip("g", "gps-1", 0, 0, 4000)});
    // The second layout has no clips, so items that lie over no footage at all must stay as well.
    for (const VideoClipList& layout : {abc(), clips({})}) {
        const RippleResult result = applyRipple(layout, audio, layout, gps, overlays);
        EXPECT_EQ(result.overlayClips, overlays);
        EXPECT_EQ(result.audioClips, audio);
        EXPECT_EQ(result.gpsStagingClips, gps);
        EXPECT_EQ(result.cascade, RippleCascade::empty());
    }
}

TEST(RippleEngine, UpperTrackFootageHasNoShiftAndGoneUpperClipsRevealTheLayerBelow) {
    // An upper clip over B; deleting it leaves every item where it was.
    const VideoClipList before =
        clips({videoClip("A", 0, 3000), videoClip("U", 1000, 1000, 1), videoClip("B", 3000, 3000)});
    const VideoClipList after = clips({videoClip("A", 0, 3000), videoClip("B", 3000, 3000)});
    // U hides A from 1000 to 2000, and this overlay lies wholly inside that range. The footage in
    // view there goes away, but the main track beneath it does not move, so the overlay is neither
    // removed nor shifted and the input list itself comes back.
    const auto overlays = makeSharedList<OverlayClip::Ptr>({overlayClip("onU", 0, 1200, 1800)});
    const RippleResult result =
        applyRipple(after, emptySharedList<AudioClip::Ptr>(), before, emptySharedList<GpsStagingClip::Ptr>(), overlays);
    EXPECT_EQ(result.overlayClips, overlays);
    EXPECT_TRUE(result.cascade->isEmpty());
}

// Each noun takes its number from its own count, the pronoun from the sum: one overlay and one GPS
// clip are both singular, yet together they are kept on "their" footage.
TEST(RippleEngine, SummaryTextNamesCountsAndPronounsByTotal) {
    struct Row {
        // The rows below are filled by position, so the order of these counts must stay in step
        // with them.
        std::size_t removedOverlays, removedAudio, removedGps, trimmedOverlays, trimmedGps;
        const char* text;
    };
    const std::vector<Row> rows{
        {2, 0, 1, 1, 0,
         "Also removed 2 overlays and 1 GPS clip that only covered the removed footage. Trimmed 1 overlay to keep it "
         "on its footage."},
        {1, 2, 1, 0, 0, "Also removed 1 overlay, 2 audio clips, and 1 GPS clip that only covered the removed footage."},
        {0, 0, 0, 1, 1, "Trimmed 1 overlay and 1 GPS clip to keep them on their footage."},
        {0, 1, 0, 0, 0, "Also removed 1 audio clip that only covered the removed footage."},
        {0, 0, 0, 0, 0, ""},
    };
    // The texts give counts and no ids, so repeating one id is enough.
    const auto ids = [](std::size_t count) { return std::vector<std::string>(count, "id"); };
    for (const Row& row : rows) {
        RippleCascade cascade;
        cascade.removedOverlayIds = ids(row.removedOverlays);
        cascade.removedAudioClipIds = ids(row.removedAudio);
        cascade.removedGpsClipIds = ids(row.removedGps);
        cascade.trimmedOverlayIds = ids(row.trimmedOverlays);
        cascade.trimmedGpsClipIds = ids(row.trimmedGps);
        EXPECT_EQ(cascade.summaryText(), row.text);
    }
    // With nothing to count there is no phrase at all, which callers can tell apart from an empty
    // string.
    EXPECT_EQ(describeItemCounts(0, 0, 0), std::nullopt);
}

TEST(RippleEngine, StopwatchWhoseMiddleFootageGoesReadsAsBeforeOnEveryKeptPiece) {
    // Marker times count from the overlay's start at 1000. Deleting B takes old 3000 to 6000,
    // which is 2000 to 5000 on the marker scale, and with it the markers at 2500, 3800 and 4200.
    // What the watch shows when the kept tail begins depends on those three, so the ripple cannot
    // just drop them and shift the rest.
    auto stopwatch = std::make_shared<const StopwatchOverlayData>()->copyWith({.markers = std::vector<StopwatchMarker>{
                                                                                   {0, StopwatchAction::start},
                                                                                   {1500, StopwatchAction::stop},
                                                                                   {2500, StopwatchAction::start},
                                                                                   {3800, StopwatchAction::reset},
                                                                                   {4200, StopwatchAction::start},
                                                                                   {6000, StopwatchAction::stop},
                                                                               }});
    auto overlay = std::make_shared<OverlayClip>(*overlayClip("watch", 0, 1000, 8000, "stopwatch"));
    overlay->stopwatch = stopwatch;
    // Deleting B keeps old [1000, 3000) in place and brings old [6000, 8000) to [3000, 5000).
    const RippleResult result =
        applyRipple(clips({videoClip("A", 0, 3000), videoClip("C", 3000, 3000)}), emptySharedList<AudioClip::Ptr>(),
                    abc(), emptySharedList<GpsStagingClip::Ptr>(), makeSharedList<OverlayClip::Ptr>({overlay}));
    ASSERT_EQ(result.overlayClips->size(), 1u);
    const OverlayClip& moved = *result.overlayClips->front();
    // The loop below subtracts 1000 from new times too, which is right only while the overlay
    // still starts there.
    ASSERT_DOUBLE_EQ(moved.timelineStartMs, 1000);
    ASSERT_DOUBLE_EQ(moved.timelineEndMs, 5000);
    struct Piece {
        double oldStartMs, oldEndMs, shiftMs;
    };
    for (const Piece piece : {Piece{1000, 3000, 0}, Piece{6000, 8000, -3000}}) {
        // The end of a piece is left out. Old 3000 already belongs to the deleted footage, and the
        // new time 3000 now shows what was at old 6000.
        for (double t = piece.oldStartMs; t < piece.oldEndMs; t += 50) {
            SCOPED_TRACE(t);
            const StopwatchReading before = stopwatchReadingAt(*stopwatch, t - 1000);
            // Old 6000 reads the old watch at 5000 and the new one at 6000 - 3000 - 1000 = 2000.
            const StopwatchReading after = stopwatchReadingAt(*moved.stopwatch, t + piece.shiftMs - 1000);
            EXPECT_NEAR(after.elapsedMs, before.elapsedMs, 1e-6);
            EXPECT_EQ(after.running, before.running);
        }
    }

    // One that only moves keeps its very markers.
    const RippleResult shifted = applyRipple(
        clips({videoClip("B", 0, 3000), videoClip("C", 3000, 3000)}), emptySharedList<AudioClip::Ptr>(), abc(),
        emptySharedList<GpsStagingClip::Ptr>(),
        makeSharedList<OverlayClip::Ptr>({overlay->copyWith({.timelineStartMs = 6500, .timelineEndMs = 8500})}));
    // With A deleted, the footage from 3000 on moves by -3000, so this copy goes whole from 6500
    // to 3500.
    ASSERT_EQ(shifted.overlayClips->size(), 1u);
    EXPECT_DOUBLE_EQ(shifted.overlayClips->front()->timelineStartMs, 3500);
    // Markers are relative to the overlay's start, so a plain move leaves them valid and the same
    // stopwatch object must be passed on.
    EXPECT_EQ(shifted.overlayClips->front()->stopwatch, stopwatch);
}

// Every old millisecond that a main-track clip shows, and that clip stays on the main track,
// must land where that clip now shows the same source frame, or nowhere when the frame is gone.
TEST(RippleEngine, TimeMapAgreesWithAFrameByFrameOracle) {
    // The fixed seed makes a failing round repeatable. The distributions and std::shuffle may draw
    // differently in another standard library, so a round number is comparable only under the same
    // one.
    std::mt19937 random(20261217);
    // Both bounds are included.
    const auto uniform = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::vector<VideoClip::Ptr> before;
        double endMs = 0;
        const int mainCount = uniform(1, 6);
        for (int i = 0; i < mainCount; ++i) {
            // Lengths and source starts are multiples of 25 and exact in a double, so clip edges
            // fall on whole milliseconds and never on the half milliseconds probed below.
            const double lengthMs = uniform(1, 40) * 25;
            before.push_back(videoClip("m" + std::to_string(i), endMs, lengthMs, 0, uniform(0, 40) * 25));
            endMs += lengthMs;
        }
        // Up to two upper clips hide parts of the main track. Times at which one of them is in
        // view are skipped by the checks below.
        for (int i = uniform(0, 2); i > 0; --i) {
            before.push_back(
                videoClip("u" + std::to_string(i), uniform(0, 40) * 50, uniform(1, 20) * 50, uniform(1, 2)));
        }

        // The edit: clips dropped, trimmed at either end, upper clips moved, the main track
        // reordered now and then and always laid end to end again.
        std::vector<VideoClip::Ptr> after;
        for (const auto& clip : before) {
            // 0 drops the clip, 1 moves its source start, 2 its source end and 3 its place, while
            // 4 and 5 leave it alone. A layout of a single clip does not lose it.
            const int choice = uniform(0, 5);
            if (choice == 0 && before.size() > 1) {
                continue;
            }
            double inMs = clip->sourceInMs;
            double outMs = clip->sourceOutMs;
            if (choice == 1) {
                inMs = std::max(0.0, inMs + uniform(-8, 8) * 25);
            } else if (choice == 2) {
                outMs += uniform(-8, 8) * 25;
            }
            // A trim can pass the other end: a 25 ms clip whose end moves back by 200 would have a
            // length of -175. Keeping at least 25 ms of source means no clip is empty or reversed.
            if (outMs - inMs < 25) {
                outMs = inMs + 25;
            }
            int64_t track = clip->trackIndex;
            double startMs = clip->timelineStartMs;
            // A main clip goes up to track 1 about half of the time, and an upper clip stays on
            // its track. The new start counts for upper clips, since the packing below overwrites
            // it on track 0.
            if (choice == 3) {
                track = clip->trackIndex == 0 ? uniform(0, 1) : clip->trackIndex;
                startMs = uniform(0, 60) * 50;
            }
            after.push_back(clip->copyWith(
                {.timelineStartMs = startMs, .sourceInMs = inMs, .sourceOutMs = outMs, .trackIndex = track}));
        }
        // The packing follows list order, so shuffling the list is what reorders the main track.
        if (uniform(0, 3) == 0) {
            std::shuffle(after.begin(), after.end(), random);
        }
        double packedMs = 0;
        for (auto& clip : after) {
            if (clip->trackIndex == 0) {
                clip = clip->copyWith({.timelineStartMs = packedMs});
                packedMs += clip->durationMs();
            }
        }

        const VideoTimeMap map = VideoTimeMap::fromLayouts(makeSharedList(after), makeSharedList(before));
        // Upper clips end at 3000 or earlier and main clips at endMs, so the walk covers the whole
        // old layout.
        const double lastMs = std::max(endMs, 5000.0);
        for (double t = 0.5; t < lastMs; t += 1.0) {
            const VideoClip::Ptr shown = TimelineResolver::clipAt(before, t);
            if (!shown || shown->trackIndex != 0) {
                continue;
            }
            const auto now = std::find_if(after.begin(), after.end(),
                                          [&](const VideoClip::Ptr& c) { return c->clipId == shown->clipId; });
            if (now != after.end() && (*now)->trackIndex != 0) {
                continue;
            }
            // A quarter of a millisecond that begins at a half cannot reach the next whole
            // millisecond, where the edges lie, so the span meets a single stretch of footage and
            // gives one piece or none.
            const auto pieces = map.piecesIn(t, t + 0.25);
            const double frameMs = shown->sourceInMs + (t - shown->timelineStartMs);
            // The kept source range is half-open, so a frame at sourceOutMs counts as gone. The
            // test for end() must come first, because the others dereference now.
            if (now == after.end() || frameMs < (*now)->sourceInMs || frameMs >= (*now)->sourceOutMs) {
                EXPECT_TRUE(pieces.empty()) << "old " << t << " of " << shown->clipId << " should be gone";
                continue;
            }
            ASSERT_EQ(pieces.size(), 1u) << "old " << t;
            // A clip at 500 with source start 100 shows source 200.5 at 600.5. If it now lies at 0
            // with source start 150, the piece must start at 0 + 200.5 - 150 = 50.5. An upper clip
            // that covers this place in the new layout makes no difference to the expected value.
            EXPECT_DOUBLE_EQ(pieces[0].mappedStartMs, (*now)->timelineStartMs + (frameMs - (*now)->sourceInMs))
                << "old " << t << " of " << shown->clipId;
        }
    }
}

// The cascade alone (what a delete preview asks on every rebuild) is the full ripple's cascade,
// item for item and in order, over random edits and items.
TEST(RippleEngine, TheCascadeAloneIsTheFullRipplesCascade) {
    std::mt19937 random(20261220);
    const auto uniform = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    int removedSeen = 0;
    int trimmedSeen = 0;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        std::vector<VideoClip::Ptr> before;
        double endMs = 0;
        for (int i = uniform(1, 6); i > 0; --i) {
            const double lengthMs = uniform(1, 40) * 25;
            before.push_back(videoClip("m" + std::to_string(i), endMs, lengthMs, 0, uniform(0, 40) * 25));
            endMs += lengthMs;
        }
        if (uniform(0, 1) == 0) before.push_back(videoClip("u", uniform(0, 40) * 50, uniform(1, 20) * 50, 1));
        // A clip dropped and the main track laid end to end again, or one clip trimmed.
        std::vector<VideoClip::Ptr> after;
        // This clip is dropped or, in about a third of the rounds, trimmed instead. When it is the
        // sole clip, dropping it leaves the new layout empty.
        const std::size_t dropped = static_cast<std::size_t>(uniform(0, static_cast<int>(before.size()) - 1));
        const bool trim = uniform(0, 2) == 0;
        double packedMs = 0;
        for (std::size_t i = 0; i < before.size(); ++i) {
            VideoClip::Ptr clip = before[i];
            if (i == dropped && !trim) continue;
            // Half of the clip goes from its end, but at least 25 ms stay: 1000 becomes 500, and a
            // clip of 25 is left as it was.
            if (i == dropped) clip = clip->copyWith({.sourceOutMs = clip->sourceInMs + std::max(25.0, clip->durationMs() / 2)});
            // An upper clip keeps its place while the main track closes up beneath it.
            if (clip->trackIndex == 0) {
                clip = clip->copyWith({.timelineStartMs = packedMs});
                packedMs += clip->durationMs();
            }
            after.push_back(clip);
        }
        std::vector<OverlayClip::Ptr> overlays;
        std::vector<AudioClip::Ptr> audio;
        std::vector<GpsStagingClip::Ptr> gps;
        for (int i = 0; i < 8; ++i) {
            const double startMs = uniform(0, 80) * 25;
            const double lengthMs = uniform(1, 40) * 10;
            overlays.push_back(overlayClip("o" + std::to_string(i), 0, startMs, startMs + lengthMs));
            // Items 0, 3 and 6 are linked, wrapping round the clip list, so some rounds link audio
            // to the very clip that is dropped.
            audio.push_back(i % 3 == 0 ? linkedAudio("l" + std::to_string(i), startMs, before[static_cast<std::size_t>(
                                                                                          i) % before.size()]->clipId)
                                       : audioClip("a" + std::to_string(i), startMs, lengthMs));
            gps.push_back(stagingClip("g" + std::to_string(i), "gps", startMs, 0, lengthMs));
        }
        const VideoClipList newClips = clips(after);
        const VideoClipList oldClips = clips(before);
        // The first clip is a main clip at 0, so the anchor is 0 in the rounds that have one,
        // about a quarter of them.
        const auto anchor = uniform(0, 3) == 0 ? std::optional<double>(before.front()->timelineStartMs) : std::nullopt;
        const RippleResult full = applyRipple(newClips, makeSharedList(audio), oldClips, makeSharedList(gps),
                                              makeSharedList(overlays), anchor);
        const RippleCascade::Ptr alone = rippleCascadeOf(newClips, makeSharedList(audio), oldClips,
                                                         makeSharedList(gps), makeSharedList(overlays), anchor);
        // Both cascades are dereferenced below, so a null pointer has to end the test here.
        ASSERT_TRUE(full.cascade && alone);
        EXPECT_EQ(alone->isEmpty(), full.cascade->isEmpty());
        // Vectors compare element by element, so the order of the ids is checked along with the
        // ids.
        EXPECT_EQ(alone->removedOverlayIds, full.cascade->removedOverlayIds);
        EXPECT_EQ(alone->removedAudioClipIds, full.cascade->removedAudioClipIds);
        EXPECT_EQ(alone->removedGpsClipIds, full.cascade->removedGpsClipIds);
        EXPECT_EQ(alone->trimmedOverlayIds, full.cascade->trimmedOverlayIds);
        EXPECT_EQ(alone->trimmedGpsClipIds, full.cascade->trimmedGpsClipIds);
        removedSeen += static_cast<int>(full.cascade->removedCount());
        trimmedSeen += static_cast<int>(full.cascade->trimmedCount());
    }
    // The edits did remove and cut down items, so the comparison compared something.
    EXPECT_GT(removedSeen, 50);
    EXPECT_GT(trimmedSeen, 10);
}

// An edit deep in the timeline leaves the items before it alone without mapping them. Over random
// trims and deletes, with items short and long, before, across and after the edit, every item
// comes out as mapping it through the edit's time map item by item gives: the same times, the
// same items removed, and the items that stay in place the same objects.
TEST(RippleEngine, ItemsLeftInPlaceComeOutAsMappingEveryItemGives) {
    std::mt19937 random(20261221);
    const auto uniform = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    // These three are counted in the overlay loop alone. The GPS and audio loops check their items
    // without adding to them.
    int keptInPlaceSeen = 0;
    int movedSeen = 0;
    int movedAlikeSeen = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::vector<VideoClip::Ptr> before;
        double endMs = 0;
        for (int i = uniform(2, 10); i > 0; --i) {
            const double lengthMs = uniform(2, 40) * 25;
            before.push_back(videoClip("m" + std::to_string(i), endMs, lengthMs, 0, uniform(0, 40) * 25));
            // About one clip in four is followed by a gap of 25 to 200 ms. The edit below shifts
            // clips instead of packing them, so the gaps survive it.
            endMs += lengthMs + (uniform(0, 3) == 0 ? uniform(1, 8) * 25 : 0);
        }
        if (uniform(0, 2) == 0) before.push_back(videoClip("u", uniform(0, 60) * 50, uniform(1, 20) * 50, 1));

        // The edit: one clip's end or start trimmed or the clip deleted, the clips after it moved
        // by the change.
        const std::size_t edited = static_cast<std::size_t>(uniform(0, static_cast<int>(before.size()) - 1));
        const int kind = uniform(0, 2);
        std::vector<VideoClip::Ptr> after;
        double shiftMs = 0;
        const double editedEndMs = before[edited]->timelineStartMs + before[edited]->durationMs();
        for (std::size_t i = 0; i < before.size(); ++i) {
            VideoClip::Ptr clip = before[i];
            if (i == edited) {
                if (kind == 0) {
                    const double outMs = std::max(clip->sourceInMs + 25, clip->sourceOutMs + uniform(-12, 12) * 25);
                    // A longer end gives a positive shift and a shorter one a negative shift,
                    // measured after the 25 ms minimum has been applied.
                    shiftMs = outMs - clip->sourceOutMs;
                    clip = clip->copyWith({.sourceOutMs = outMs});
                } else if (kind == 1) {
                    // std::clamp needs its lower bound not to exceed the upper. Clips here are at
                    // least 50 ms long, so sourceOutMs - 25 stays above 0.
                    const double inMs = std::clamp(clip->sourceInMs + uniform(-12, 12) * 25, 0.0, clip->sourceOutMs - 25);
                    // Pulling the start out lowers inMs and lengthens the clip, so the shift is
                    // positive: from 500 to 300 it moves the later clips by +200. The edited clip
                    // keeps its own place on the timeline.
                    shiftMs = clip->sourceInMs - inMs;
                    clip = clip->copyWith({.sourceInMs = inMs});
                } else {
                    shiftMs = -clip->durationMs();
                    continue;
                }
            } else if (clip->trackIndex == 0 && before[edited]->trackIndex == 0 && clip->timelineStartMs >= editedEndMs) {
                clip = clip->copyWith({.timelineStartMs = clip->timelineStartMs + shiftMs});
            }
            after.push_back(clip);
        }

        // A start pulled out over footage it had hidden keeps an item that began with it there.
        const std::optional<double> anchorMs =
            kind == 1 && uniform(0, 1) == 0 ? std::optional(before[edited]->timelineStartMs) : std::nullopt;

        std::vector<OverlayClip::Ptr> overlays;
        std::vector<AudioClip::Ptr> audio;
        std::vector<GpsStagingClip::Ptr> gps;
        for (int i = 0; i < 16; ++i) {
            // One item of each kind begins where the edited clip began.
            const double startMs = i == 0 ? before[edited]->timelineStartMs : uniform(-2, 80) * 25;
            // About half of the lengths are 0 to 60 ms, which puts them around the 50 ms limit for
            // keeping an item and includes empty ones.
            const double lengthMs = uniform(0, 1) == 0 ? uniform(0, 6) * 10 : uniform(1, 40) * 25;
            overlays.push_back(overlayClip("o" + std::to_string(i), 0, startMs, startMs + lengthMs));
            audio.push_back(audioClip("a" + std::to_string(i), startMs, lengthMs));
            gps.push_back(stagingClip("g" + std::to_string(i), "gps", startMs, 0, lengthMs));
        }
        const VideoClipList newClips = clips(after);
        const VideoClipList oldClips = clips(before);
        const RippleResult result = applyRipple(newClips, makeSharedList(audio), oldClips, makeSharedList(gps),
                                                makeSharedList(overlays), anchorMs);
        const VideoTimeMap map = VideoTimeMap::fromLayouts(newClips, oldClips);

        // The plain form: every item through the map.
        const auto keptById = [](const auto& list, const std::string& id) {
            using Ptr = typename std::decay_t<decltype(*list)>::value_type;
            for (const Ptr& item : *list) {
                // Overlays and GPS clips carry clipId, audio clips id. The branch not taken is
                // discarded when the generic lambda is instantiated, so the member it names need
                // not exist.
                if constexpr (requires { item->clipId; }) {
                    if (item->clipId == id) return item;
                } else {
                    if (item->id == id) return item;
                }
            }
            // A null pointer stands for a removed item, which the loops below test as a bool.
            return Ptr{};
        };
        for (const auto& clip : overlays) {
            SCOPED_TRACE(clip->clipId);
            const auto span = map.mapSpan(clip->timelineStartMs, clip->timelineEndMs, anchorMs);
            const auto out = keptById(result.overlayClips, clip->clipId);
            const auto alike = map.shiftOver(clip->timelineStartMs, clip->timelineEndMs);
            // An item starting within 0.5 ms of the anchor is left out, because it keeps its start
            // instead of taking the shift.
            if (alike && !(anchorMs && std::abs(clip->timelineStartMs - *anchorMs) < 0.5)) {
                // Where the edit moved all the footage alike, the map lands a span shifted whole.
                ASSERT_TRUE(span);
                // The start is held at 0 but the end takes the shift as it is: -50 to 300 with a
                // shift of 0 becomes 0 to 300. These comparisons are exact, so the map has to add
                // the shift in one step and not piece by piece.
                EXPECT_EQ(span->startMs, std::max(0.0, clip->timelineStartMs + *alike));
                EXPECT_EQ(span->endMs, clip->timelineEndMs + *alike);
                EXPECT_FALSE(span->trimmed);
                EXPECT_TRUE(span->openings.empty());
                ++movedAlikeSeen;
            }
            // The empty case must be tested first, since the length reads the span. The limit of
            // 50 ms is the one the remnant rows of the first test probe from both sides.
            if (!span || span->endMs - span->startMs < 50) {
                EXPECT_FALSE(out);
                continue;
            }
            ASSERT_TRUE(out);
            // Both ends must agree, so an item that keeps its start but loses its tail counts as
            // moved.
            const bool inPlace = std::abs(span->startMs - clip->timelineStartMs) < 0.5 &&
                                 std::abs(span->endMs - clip->timelineEndMs) < 0.5;
            if (inPlace) {
                EXPECT_EQ(out, clip) << "an item left in place is passed on as it is";
                ++keptInPlaceSeen;
            } else {
                EXPECT_DOUBLE_EQ(out->timelineStartMs, span->startMs);
                EXPECT_DOUBLE_EQ(out->timelineEndMs, span->endMs);
                ++movedSeen;
            }
        }
        for (const auto& clip : gps) {
            SCOPED_TRACE(clip->clipId);
            // A GPS clip holds a start and a source range but no end, so its end on the timeline
            // is the start plus its length.
            const auto span = map.mapSpan(clip->timelineStartMs, clip->timelineStartMs + clip->lengthMs(), anchorMs);
            const auto out = keptById(result.gpsStagingClips, clip->clipId);
            if (!span || span->endMs - span->startMs < 50) {
                EXPECT_FALSE(out);
                continue;
            }
            ASSERT_TRUE(out);
            // An item whose mapped place is under half a millisecond away may be passed on as it
            // was, hence the tolerance instead of equality.
            EXPECT_NEAR(out->timelineStartMs, span->startMs, 0.5);
            if (span->openings.empty()) {
                EXPECT_NEAR(out->timelineStartMs + out->lengthMs(), span->endMs, 0.5);
            } else {
                // Time opened between parts kept whole gives the clip no source; it never ends
                // past where its last part lands.
                EXPECT_LE(out->timelineStartMs + out->lengthMs(), span->endMs + 0.5);
            }
        }
        for (const auto& clip : audio) {
            SCOPED_TRACE(clip->id);
            // Empty audio meets no footage, so it gets no pieces and must be removed. There is no
            // 50 ms minimum for audio: one surviving piece of any length keeps the clip.
            const auto pieces = clip->durationMs > 0
                                    ? map.piecesIn(clip->timelineStartMs, clip->timelineStartMs + clip->durationMs)
                                    : std::vector<MappedPiece>{};
            const auto out = keptById(result.audioClips, clip->id);
            if (pieces.empty()) {
                EXPECT_FALSE(out);
                continue;
            }
            ASSERT_TRUE(out);
            // The whole clip takes the shift of its first surviving piece, held at 0: audio at 100
            // whose first piece moves by -300 starts at 0.
            EXPECT_NEAR(out->timelineStartMs, std::max(0.0, clip->timelineStartMs + pieces.front().shiftMs()), 0.5);
        }
    }
    // Both kinds of item were met often, so both ways through the ripple were compared.
    EXPECT_GT(keptInPlaceSeen, 500);
    EXPECT_GT(movedSeen, 500);
    EXPECT_GT(movedAlikeSeen, 500);
}

// What the map puts between groups of pieces, read from the segments that land near them, is
// what a walk over every segment adds up, to the last bit: over random edits with gaps, long and
// short clips, upper clips landing over moved footage and dropped clips, for the groups real spans
// make and for groups anywhere in new time.
TEST(RippleEngine, FootageBetweenGroupsIsEverySegmentsShare) {
    std::mt19937 random(20261222);
    const auto uniform = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    // The reference calculation. For each pair of neighbouring groups it takes the stretch of new
    // time between them and adds what every segment lands there. If one group ends at 3000, the
    // next starts at 6000 and a segment from 6000 to 9000 has the shift -3000, that segment lands
    // on 3000 to 6000 and adds 3000.
    const auto everySegment = [](const VideoTimeMap& map, const std::vector<std::vector<MappedPiece>>& groups) {
        const auto startOf = [](const std::vector<MappedPiece>& group) {
            double ms = std::numeric_limits<double>::infinity();
            for (const MappedPiece& piece : group) ms = std::min(ms, piece.mappedStartMs);
            return ms;
        };
        const auto endOf = [](const std::vector<MappedPiece>& group) {
            double ms = -std::numeric_limits<double>::infinity();
            for (const MappedPiece& piece : group) ms = std::max(ms, piece.mappedEndMs);
            return ms;
        };
        double sumMs = 0.0;
        for (std::size_t g = 0; g + 1 < groups.size(); ++g) {
            const double lo = endOf(groups[g]);
            const double hi = startOf(groups[g + 1]);
            // Groups that touch or overlap have nothing between them.
            if (lo >= hi) continue;
            for (const MapSegment& segment : map.segments()) {
                // A segment without a shift has no place in new time, so it adds nothing.
                if (!segment.shiftMs) continue;
                // The overlap comes out negative for a segment that lands outside the stretch,
                // hence the floor at 0.
                sumMs += std::max(0.0, std::min(hi, segment.endMs + *segment.shiftMs) -
                                           std::max(lo, segment.startMs + *segment.shiftMs));
            }
        }
        return sumMs;
    };
    int spansWithGroups = 0;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        std::vector<VideoClip::Ptr> before;
        double endMs = 0;
        for (int i = uniform(2, 30); i > 0; --i) {
            // About one clip in ten is 2530 ms or longer, so a segment can start far before the
            // stretch it reaches into. The fractional steps make the sums round, which whole
            // milliseconds would hide.
            const double lengthMs = uniform(0, 9) == 0 ? uniform(100, 400) * 25.3 : uniform(1, 40) * 25.7;
            before.push_back(videoClip("m" + std::to_string(i), endMs, lengthMs, 0, uniform(0, 40) * 25));
            endMs += lengthMs + (uniform(0, 3) == 0 ? uniform(1, 80) * 12.5 : 0);
        }
        for (int i = uniform(0, 6); i > 0; --i) {
            before.push_back(videoClip("u" + std::to_string(i), uniform(0, static_cast<int>(endMs / 10)) * 10.1,
                                       uniform(1, 60) * 20, uniform(1, 2)));
        }
        std::vector<VideoClip::Ptr> after;
        double packedMs = 0;
        for (const auto& clip : before) {
            // 0 drops the clip, 1 cuts it to a third but no less than 25 ms, and 2 moves an upper
            // clip. The remaining main clips are packed from 0, which also closes the old gaps.
            const int choice = uniform(0, 6);
            if (choice == 0) continue;
            VideoClip::Ptr now = clip;
            if (choice == 1) now = now->copyWith({.sourceOutMs = now->sourceInMs + std::max(25.0, now->durationMs() / 3)});
            if (choice == 2 && now->trackIndex > 0) now = now->copyWith({.timelineStartMs = uniform(0, 400) * 7.7});
            if (now->trackIndex == 0) {
                now = now->copyWith({.timelineStartMs = packedMs});
                packedMs += now->durationMs();
            }
            after.push_back(now);
        }
        const VideoTimeMap map = VideoTimeMap::fromLayouts(clips(after), clips(before));
        for (int span = 0; span < 40; ++span) {
            const double a = uniform(0, static_cast<int>(endMs)) * 1.0;
            const auto groups = groupMappedPieces(map.piecesIn(a, a + uniform(1, 8000)));
            // One group has no neighbour, so there is no stretch to measure.
            if (groups.size() < 2) continue;
            ++spansWithGroups;
            // Equality to the last bit holds only if both sides add the same shares in the same
            // order, since floating-point sums depend on it. A faster way to find the segments
            // must still visit them in the order of segments().
            EXPECT_EQ(map.contentBetweenGroups(groups), everySegment(map, groups));
        }
        for (int pairs = 0; pairs < 20; ++pairs) {
            std::vector<std::vector<MappedPiece>> groups;
            // These groups are made up and need not match any footage. They may begin before 0,
            // run past the end of the layout, have no length, or touch when the distance drawn is
            // 0.
            double at = uniform(-100, static_cast<int>(packedMs)) * 1.0;
            for (int g = uniform(2, 4); g > 0; --g) {
                const double length = uniform(0, 3000) * 0.9;
                // A single piece is enough, because the reference reads just the earliest mapped
                // start and the latest mapped end of a group.
                groups.push_back({MappedPiece{at, at + length, at, at + length}});
                at += length + uniform(0, 5000) * 1.1;
            }
            EXPECT_EQ(map.contentBetweenGroups(groups), everySegment(map, groups));
        }
    }
    // Real spans did fall apart into groups, so the map's own case was compared.
    EXPECT_GT(spansWithGroups, 100);
}
