/*
 * Checks the steps that bring an edited timeline back into shape: renumbering tracks and rows
 * without gaps, moving overlapping clips apart, handing row policies to clips and dropping
 * transitions whose clips no longer meet. Overlay clips are moved along the time axis, while
 * overlapping video clips change track. A timeline that needs no change must come back as the same
 * object, which many tests check by comparing pointers. Two tests go further and compare the
 * results with a plain pairwise or brute-force answer on generated rows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include <map>

#include "support/timeline_builders.h"
#include "timeline/model/timeline_normalization.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// Keyed by clip id, so a test using this must give its clips distinct ids; a repeated id would
// hide the earlier clip.
std::map<std::string, int64_t> videoTracks(const Timeline& timeline) {
    std::map<std::string, int64_t> tracks;
    for (const auto& clip : *timeline.videoClips) {
        tracks[clip->clipId] = clip->trackIndex;
    }
    return tracks;
}

// Spans are given in list order, not in time order. The tests can thus tell which clip was moved
// and see that the list itself was not reordered.
std::vector<std::pair<double, double>> overlaySpans(const Timeline& timeline) {
    std::vector<std::pair<double, double>> spans;
    for (const auto& clip : *timeline.overlayClips) {
        spans.emplace_back(clip->timelineStartMs, clip->timelineEndMs);
    }
    return spans;
}

std::vector<std::string> transitionIds(const Timeline& timeline) {
    std::vector<std::string> ids;
    for (const auto& transition : *timeline.transitions) {
        ids.push_back(transition->transitionId);
    }
    return ids;
}

}  // namespace

TEST(TimelineNormalization, ATimelineInShapeComesBackAsTheSameObject) {
    auto timeline = timelineOf({videoClip("a", 0, 1000), videoClip("b", 1000, 1000), videoClip("u", 0, 500, 1)},
                               {overlayClip("o1", 0, 0, 1000), overlayClip("o2", 0, 1000, 2000)});
    timeline = timeline->copyWith({.transitions = makeSharedList<TimelineTransition::Ptr>(
                                       {transition("t", TimelineTransitionKind::crossDissolve, "a", "b")})});
    std::set<int64_t> hidden{0};
    // Both sides are shared pointers, so this demands the very same timeline and not just an equal
    // one. The set of hidden rows is passed in to be updated, and is checked afterwards for the
    // same reason.
    EXPECT_EQ(normalizeTimeline(timeline, hidden), timeline);
    EXPECT_EQ(hidden, std::set<int64_t>{0});
    EXPECT_EQ(separateOverlappingVideoClips(timeline), timeline);
    const auto empty = Timeline::empty();
    EXPECT_EQ(normalizeTimeline(empty, hidden), empty);
}

TEST(TimelineNormalization, VideoTracksAreRenumberedWithoutGaps) {
    const auto spread = timelineOf(
        {videoClip("a", 0, 100, 0), videoClip("b", 0, 100, 3), videoClip("c", 0, 100, 7), videoClip("n", 0, 100, -1)});
    const auto compacted = compactVideoTrackIndices(spread);
    // Tracks 0, 3 and 7 become 0, 1 and 2, and -1 joins track 0. That puts "n" on top of "a" in
    // time, which shows that this step only renumbers and leaves overlaps alone.
    EXPECT_EQ(videoTracks(*compacted), (std::map<std::string, int64_t>{{"a", 0}, {"b", 1}, {"c", 2}, {"n", 0}}));
    EXPECT_EQ(compacted->videoClips->at(0), spread->videoClips->at(0)) << "untouched clips stay the same objects";

    const auto upperOnly = compactVideoTrackIndices(timelineOf({videoClip("a", 0, 100, 2)}));
    // Track 0 is kept for the main track even when it has no clips. A lone clip on track 2
    // therefore moves to 1, not to 0, and the list of tracks still names 0.
    EXPECT_EQ(upperOnly->videoClips->at(0)->trackIndex, 1);
    EXPECT_EQ(videoTrackIndices(*upperOnly), (std::vector<int64_t>{0, 1}));
}

TEST(TimelineNormalization, OverlayRowsAreRenumberedAndHiddenRowsFollow) {
    const auto timeline = timelineOf({}, {overlayClip("a", 2, 0, 100), overlayClip("b", 5, 0, 100)});
    std::set<int64_t> hidden{5, 9};
    const auto compacted = compactOverlayTracks(timeline, hidden);
    // Overlay rows have no reserved first row, unlike video tracks: rows 2 and 5 become 0 and 1.
    EXPECT_EQ(compacted->overlayClips->at(0)->trackIndex, 0);
    EXPECT_EQ(compacted->overlayClips->at(1)->trackIndex, 1);
    EXPECT_EQ(compacted->overlayTrackCount, 2);
    // Hidden rows take the same new numbers as their clips, so 5 turns into 1. Row 9 holds no clip
    // and is forgotten; otherwise it could later hide an unrelated row.
    EXPECT_EQ(hidden, std::set<int64_t>{1});

    // A hidden row without clips is dropped even when nothing is renumbered.
    std::set<int64_t> stale{0, 4};
    const auto inShape = timelineOf({}, {overlayClip("a", 0, 0, 100)});
    EXPECT_EQ(compactOverlayTracks(inShape, stale), inShape);
    EXPECT_EQ(stale, std::set<int64_t>{0});

    std::set<int64_t> none;
    // Without clips the count of 4 shrinks, but not below one row.
    EXPECT_EQ(compactOverlayTracks(Timeline::empty()->copyWith({.overlayTrackCount = 4}), none)->overlayTrackCount, 1);
}

TEST(TimelineNormalization, OverlappingOverlayClipsMoveApart) {
    std::set<int64_t> hidden;
    const auto overlapping = timelineOf({}, {overlayClip("a", 0, 0, 1000), overlayClip("b", 0, 500, 1500)});
    // The later clip gives way and keeps its length: "b" slides from 500 to the end of "a" at 1000
    // and still lasts 1000.
    EXPECT_EQ(overlaySpans(*compactOverlayTracks(overlapping, hidden)),
              (std::vector<std::pair<double, double>>{{0, 1000}, {1000, 2000}}));

    // Equal spans: the greater id moves, whatever the list order.
    const auto same = timelineOf({}, {overlayClip("z", 0, 0, 1000), overlayClip("m", 0, 0, 1000)});
    EXPECT_EQ(overlaySpans(*compactOverlayTracks(same, hidden)),
              (std::vector<std::pair<double, double>>{{1000, 2000}, {0, 1000}}));

    // Clips that share an id never count against each other: "e" moves past the first "d", then
    // the second "d" takes the free start nearest its own even over its namesake.
    const auto shared =
        timelineOf({}, {overlayClip("d", 0, 0, 1000), overlayClip("d", 0, 500, 1500), overlayClip("e", 0, 200, 700)});
    // Clips are placed in order of their start. "e" cannot stay at 200 and goes to 1000, ending at
    // 1500. The second "d" then collides with "e"; of the starts 0 and 1500, the first is nearer
    // to its wanted 500.
    EXPECT_EQ(overlaySpans(*compactOverlayTracks(shared, hidden)),
              (std::vector<std::pair<double, double>>{{0, 1000}, {0, 1000}, {1000, 1500}}));

    // A clip of zero length is never moved; other rows do not count.
    const auto zero = makeSharedList<OverlayClip::Ptr>(
        {overlayClip("a", 0, 0, 1000), overlayClip("b", 0, 500, 500), overlayClip("c", 1, 0, 1000)});
    EXPECT_EQ(separateOverlappingOverlayClips(zero), zero);
}

// Rows as an edit leaves them: clips in any list order, on three rows, with equal starts, clips
// of zero or negative length and ends that are not numbers among them. A list in which no two
// clips of a row overlap (checked pair by pair) comes back as the same object; one in which clips
// of some length overlap comes back with every such pair apart.
TEST(TimelineNormalization, OverlapsFoundInAnyRowAreThoseOfEveryPair) {
    // The comparisons are strict, so clips that merely touch do not overlap. An end that is not a
    // number makes a comparison false, and such a clip never overlaps. A clip of zero length
    // inside another one does count.
    const auto overlap = [](const OverlayClip& a, const OverlayClip& b) {
        return a.trackIndex == b.trackIndex && a.timelineStartMs < b.timelineEndMs &&
               b.timelineStartMs < a.timelineEndMs;
    };
    // Clips without length are not moved, so only pairs in which both clips pass this test must
    // end up apart.
    const auto lasting = [](const OverlayClip& clip) { return clip.timelineEndMs > clip.timelineStartMs; };
    // The fixed seed repeats the same rounds on every run with the same standard library, and the
    // traced round number then leads back to a failing list.
    std::mt19937 generator(20261220);
    const auto uniform = [&generator](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(generator);
    };
    int separated = 0;
    int keptAsTheyWere = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<OverlayClip::Ptr> clips;
        double at = 0.0;
        for (int i = uniform(1, 12); i > 0; --i) {
            // Mostly end to end, now and then over the clip before or back at its start.
            const int kind = uniform(0, 9);
            // One time in ten the clip starts 100 to 500 ms early, but not before 0. It overlaps
            // its predecessor only if both also land on the same row.
            const double start = kind == 0 ? std::max(0.0, at - 100.0 * uniform(1, 5)) : at;
            double end = start + 100.0 * uniform(1, 8);
            if (kind == 1) end = start;
            if (kind == 2) end = start - 100.0;
            if (kind == 3) end = std::numeric_limits<double>::quiet_NaN();
            clips.push_back(overlayClip("c" + std::to_string(i), uniform(0, 2), start, end));
            // A clip of zero or negative length, or without a usable end, leaves the position
            // where it was. The next clip then begins at the same start, which is how equal starts
            // arise.
            at = std::isnan(end) ? start : std::max(at, end);
        }
        // The ids were given before the shuffle and stay unique, so a clip is not taken for
        // another one while the list order says nothing about time.
        std::shuffle(clips.begin(), clips.end(), generator);
        // Two flags are needed because a pair may overlap without both clips having length. A
        // round with only such pairs makes no claim about the result.
        bool anyPair = false;
        bool lastingPair = false;
        for (std::size_t i = 0; i < clips.size(); ++i) {
            for (std::size_t j = i + 1; j < clips.size(); ++j) {
                if (!overlap(*clips[i], *clips[j])) continue;
                anyPair = true;
                lastingPair = lastingPair || (lasting(*clips[i]) && lasting(*clips[j]));
            }
        }
        const OverlayClipList list = makeSharedList(clips);
        const OverlayClipList result = separateOverlappingOverlayClips(list);
        SCOPED_TRACE(round);
        if (!anyPair) {
            EXPECT_TRUE(result == list) << "a list without overlaps is passed on as it is";
            ++keptAsTheyWere;
        }
        if (lastingPair) {
            ASSERT_TRUE(result != list) << "overlapping clips were left as they were";
            for (std::size_t i = 0; i < result->size(); ++i) {
                for (std::size_t j = i + 1; j < result->size(); ++j) {
                    const OverlayClip& a = *(*result)[i];
                    const OverlayClip& b = *(*result)[j];
                    EXPECT_FALSE(lasting(a) && lasting(b) && overlap(a, b)) << a.clipId << " over " << b.clipId;
                }
            }
            ++separated;
        }
    }
    // Both answers were met often.
    EXPECT_GT(separated, 50);
    EXPECT_GT(keptAsTheyWere, 100);
}

TEST(TimelineNormalization, FreeOverlayStartPrefersTheNearestEarlierCandidate) {
    const std::vector<OverlayClip::Ptr> clips{overlayClip("x", 0, 2000, 3000), overlayClip("y", 0, 3200, 4000),
                                              overlayClip("other-row", 1, 0, 9000)};
    // A start of 2500 lies inside "x". The free starts 1000 (just before "x") and 4000 (after "y")
    // are both 1500 away, and the tie goes to the earlier candidate. The gap from 3000 to 3200 is
    // too short.
    EXPECT_EQ(freeOverlayStartMs("new", 0, 1000, 2500, clips), 1000);
    // 500 to 1500 is free, so the wanted start is returned unchanged.
    EXPECT_EQ(freeOverlayStartMs("new", 0, 1000, 500, clips), 500);
    EXPECT_EQ(freeOverlayStartMs("new", 0, 1000, -300, clips), 0);
    // A clip without length takes up no room and may sit inside "x".
    EXPECT_EQ(freeOverlayStartMs("new", 0, 0, 2500, clips), 2500);
    // The clip's own entry does not block it.
    EXPECT_EQ(freeOverlayStartMs("x", 0, 1000, 2100, clips), 2100);
    // A clip of 3000 ms fits neither before "x" nor between the two, so it goes behind the last
    // clip of the row.
    EXPECT_EQ(freeOverlayStartMs("new", 0, 3000, 2500, clips), 4000);
}

// The free start as documented, by brute force: every candidate (0, the wanted start, then each
// other clip's start minus the duration and its end, in list order) checked against every clip.
double freeStartByEveryCandidate(const std::string& clipId, int64_t row, double durationMs, double wantedMs,
                                 const std::vector<OverlayClip::Ptr>& clips) {
    const double wanted = std::max(0.0, wantedMs);
    // The order matters: the search below replaces its best only for a strictly smaller distance,
    // so of two equally near starts the one listed first wins.
    std::vector<double> candidates{0.0, wanted};
    double latestEnd = -std::numeric_limits<double>::infinity();
    for (const auto& clip : clips) {
        if (clip->trackIndex != row || clip->clipId == clipId) continue;
        // Starting one duration before another clip makes the new clip end exactly where that one
        // begins. Near the start of the row the result is raised to 0 and may then turn out not to
        // be free.
        candidates.push_back(std::max(0.0, clip->timelineStartMs - durationMs));
        candidates.push_back(clip->timelineEndMs);
        latestEnd = std::max(latestEnd, clip->timelineEndMs);
    }
    const auto free = [&](double start) {
        return std::none_of(clips.begin(), clips.end(), [&](const OverlayClip::Ptr& clip) {
            return clip->trackIndex == row && clip->clipId != clipId && clip->timelineStartMs < start + durationMs &&
                   clip->timelineEndMs > start;
        });
    };
    // The wanted start is returned without a search when it is free or when the clip has no
    // length. This also covers a row without other clips, so the initial minus infinity is not
    // returned for it.
    if (durationMs <= 0.0 || free(wanted)) return wanted;
    std::optional<double> best;
    for (const double candidate : candidates) {
        if (free(candidate) && (!best || std::abs(candidate - wanted) < std::abs(*best - wanted))) best = candidate;
    }
    return best.value_or(latestEnd);
}

TEST(TimelineNormalization, FreeOverlayStartsOnLongRowsAreThoseOfEveryCandidateTried) {
    // Rows of sixty clips with gaps of every size (some too small for any clip, some the
    // same size on both sides of the wanted start, so ties are decided by the candidates' order),
    // clips on another row over all of it, and wanted starts all along the row and past it.
    std::mt19937 generator(11);
    std::uniform_int_distribution<int> length(1, 40);
    std::uniform_int_distribution<int> gap(0, 12);
    for (int round = 0; round < 12; ++round) {
        // This clip covers the whole stretch on another row. If rows were mixed up, it would block
        // nearly every start.
        std::vector<OverlayClip::Ptr> clips{overlayClip("other-row", 1, 0, 1e6)};
        double at = 100.0 * gap(generator);
        for (int i = 0; i < 60; ++i) {
            const double end = at + 100.0 * length(generator);
            clips.push_back(overlayClip("c" + std::to_string(i), 0, at, end));
            at = end + 100.0 * gap(generator);
        }
        // Odd rounds shuffle the clips, which changes the order of the candidates and so the
        // winner of a tie. Both functions receive the same list and must still agree.
        if (round % 2 == 1) std::shuffle(clips.begin(), clips.end(), generator);
        // The gaps run from 0 to 1200 ms in steps of 100, so the longest duration can fit only a
        // gap of the full size, exactly.
        for (const double durationMs : {50.0, 300.0, 700.0, 1200.0}) {
            for (double wantedMs = -500.0; wantedMs < at + 2000.0; wantedMs += 1377.0) {
                ASSERT_EQ(freeOverlayStartMs("new", 0, durationMs, wantedMs, clips),
                          freeStartByEveryCandidate("new", 0, durationMs, wantedMs, clips))
                    << "round " << round << ", " << durationMs << " ms wanted at " << wantedMs;
                // Here the moved clip is itself in the list, and its own entry must not block it
                // or offer candidates.
                ASSERT_EQ(freeOverlayStartMs("c7", 0, durationMs, wantedMs, clips),
                          freeStartByEveryCandidate("c7", 0, durationMs, wantedMs, clips))
                    << "round " << round << ", c7 moved, " << durationMs << " ms wanted at " << wantedMs;
            }
        }
    }
}

TEST(TimelineNormalization, RowPoliciesMoveOntoAutomaticClips) {
    const auto preferred = OverlayTelemetryPolicy::preferred(OverlayTelemetrySourceKind::gpsAsset, "gps-1");
    const auto own = OverlayTelemetryPolicy::preferred(OverlayTelemetrySourceKind::videoAsset, "video-1");
    // This clip already prefers a source of its own, which the policy of its row must not
    // overwrite.
    auto mine = overlayClip("b", 0, 1000, 2000)->copyWith({.telemetryPolicy = own});
    const auto timeline = timelineOf({}, {overlayClip("a", 0, 0, 1000), mine, overlayClip("c", 1, 0, 1000)})
                              ->copyWith({.overlayTelemetryPolicies = OverlayTelemetryPolicyMap{{0, preferred}}});
    std::set<int64_t> hidden;
    const auto moved = compactOverlayTracks(timeline, hidden);
    // The row's entry is used up by the move. The clips now carry the choice themselves, so it
    // stays with them when rows are renumbered.
    EXPECT_TRUE(moved->overlayTelemetryPolicies.empty());
    EXPECT_EQ(moved->overlayClips->at(0)->telemetryPolicy, preferred);
    EXPECT_EQ(moved->overlayClips->at(1)->telemetryPolicy, own);
    EXPECT_FALSE(moved->overlayClips->at(2)->telemetryPolicy.isPreferred());
}

TEST(TimelineNormalization, TransitionsOnlyWhereTheirClipsMeet) {
    using Kind = TimelineTransitionKind;
    const auto timeline = timelineOf({videoClip("a", 0, 1000), videoClip("b", 1000.5, 1000),
                                      videoClip("c", 2000.5 + 0.6, 1000), videoClip("u", 1000, 500, 1)})
                              ->copyWith({.transitions = makeSharedList<TimelineTransition::Ptr>({
                                              transition("fade-1", Kind::fadeIn, std::nullopt, "a"),
                                              transition("fade-2", Kind::fadeIn, std::nullopt, "a"),
                                              transition("fade-out", Kind::fadeOut, "a", std::nullopt),
                                              transition("fade-gone", Kind::fadeOut, "missing", std::nullopt),
                                              transition("cut-0.5", Kind::crossDissolve, "a", "b"),
                                              transition("same-pair", Kind::wipe, "a", "b"),
                                              transition("cut-0.6", Kind::crossDissolve, "b", "c"),
                                              transition("tracks", Kind::push, "a", "u"),
                                              transition("no-incoming", Kind::dipToBlack, "a", std::nullopt),
                                          })});
    // "a" ends at 1000 and "b" starts at 1000.5, and a gap of 0.5 ms still counts as meeting; 0.6
    // ms between "b" and "c" does not. The second transition on the same edge or pair is dropped,
    // as are those with a missing clip or with clips on different tracks.
    EXPECT_EQ(transitionIds(*pruneTransitions(timeline)), (std::vector<std::string>{"fade-1", "fade-out", "cut-0.5"}));
}

TEST(TimelineNormalization, OverlappingVideoClipsOfATrackMoveUp) {
    const auto overlapping = timelineOf({videoClip("a", 0, 5000), videoClip("b", 2000, 4000),
                                         videoClip("upper", 0, 1000, 1), videoClip("touch", 6000, 1000)});
    // "b" runs into "a" and gets a new track 1 directly above. "upper" shifts from 1 to 2 to make
    // room instead of sharing it. "touch" starts at 6000, after "a" has ended, and stays on track
    // 0.
    EXPECT_EQ(videoTracks(*separateOverlappingVideoClips(overlapping)),
              (std::map<std::string, int64_t>{{"a", 0}, {"b", 1}, {"upper", 2}, {"touch", 0}}));

    const auto sameStart = timelineOf({videoClip("m", 0, 1000), videoClip("z", 0, 1000)});
    // With equal starts the clip with the greater id keeps its track here, the reverse of the
    // overlay rows, where the greater id moves.
    EXPECT_EQ(videoTracks(*separateOverlappingVideoClips(sameStart)),
              (std::map<std::string, int64_t>{{"m", 1}, {"z", 0}}));

    const auto touching = timelineOf({videoClip("a", 0, 1000), videoClip("b", 1000, 1000)});
    // Clips placed end to end do not overlap, so the timeline is passed on as the same object.
    EXPECT_EQ(separateOverlappingVideoClips(touching), touching);
}

TEST(TimelineNormalization, SeparationSaturatesAtTheLargestTrackIndex) {
    // One track above this would overflow the integer. The index stays at the limit, so the two
    // clips remain on the same track although they overlap.
    constexpr int64_t top = std::numeric_limits<int64_t>::max();
    const auto timeline = timelineOf({videoClip("a", 0, 1000, top), videoClip("b", 0, 1000, top)});
    const auto separated = separateOverlappingVideoClips(timeline);
    ASSERT_EQ(separated->videoClips->size(), 2u);
    EXPECT_EQ(separated->videoClips->at(0)->trackIndex, top);
    EXPECT_EQ(separated->videoClips->at(1)->trackIndex, top);
}
