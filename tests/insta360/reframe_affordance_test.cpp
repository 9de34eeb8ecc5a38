/*
 * Checks how the keyframes of a reframed clip are turned into the state that shows what an edit
 * would affect. A time is first matched to a keyframe close by; the active keyframe, or the gap
 * around the time, then gives the bounds of the edit, and the clip is cut at its keyframes into
 * stretches that change, glide or are locked. The tests take these steps one at a time and then
 * together through reframeAffordanceFor. All viewports stay at their defaults, because the results
 * depend on times, interpolation and locks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "insta360/model/reframe_affordance.h"

using namespace orvelle;

namespace {

// The lock holds the view after this keyframe, whereas the interpolation "hold" holds the stretch
// that leads up to it.
ReframeKeyframe::Ptr keyframe(double timeMs, std::string interpolation = "smooth", bool lockAfter = false) {
    return std::make_shared<const ReframeKeyframe>(
        ReframeKeyframe{timeMs, SphericalViewport{}, std::move(interpolation), lockAfter});
}

// Keeps the order of the list, so an expected index is simply the position in the braces.
std::vector<ReframeKeyframe::Ptr> timesOnly(std::initializer_list<double> times) {
    std::vector<ReframeKeyframe::Ptr> keyframes;
    for (double time : times) {
        keyframes.push_back(keyframe(time));
    }
    return keyframes;
}

constexpr auto changing = ReframeSpanKind::changing;
constexpr auto glide = ReframeSpanKind::glide;
constexpr auto locked = ReframeSpanKind::locked;

}  // namespace

TEST(ReframeAffordance, NearestKeyframeWithin80Ms) {
    struct Case {
        std::vector<ReframeKeyframe::Ptr> keyframes;
        double timeMs;
        std::optional<std::size_t> index;
    };
    // The limit of 80 ms is inclusive: a distance of 80 matches and 80.5 doesn't. It works on both
    // sides of the keyframe, so time -80 still finds the one at 0. At 140 both keyframes are 40 ms
    // away and index 1 wins; at 110 the distances are 10 and 70, so index 0 does.
    const Case cases[] = {
        {timesOnly({100, 180}), 140, 1},  // equally near: the later one
        {timesOnly({100, 180}), 110, 0}, {timesOnly({0}), 80, 0},          {timesOnly({0}), 80.5, std::nullopt},
        {timesOnly({0, 1000}), -80, 0},  {timesOnly({}), 0, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nearestReframeKeyframeIndex(c.keyframes, c.timeMs), c.index) << c.timeMs;
    }
}

TEST(ReframeAffordance, ActiveKeyframeBoundsAndSpans) {
    // Clip 0..4000 with keyframes at 1000 (locks after itself), 2000, 3000 ("hold") and 3500.
    const std::vector<ReframeKeyframe::Ptr> keyframes{keyframe(1000, "smooth", true), keyframe(2000),
                                                      keyframe(3000, "hold"), keyframe(3500)};
    // The kinds stand for the five stretches 0..1000, 1000..2000, 2000..3000, 3000..3500 and
    // 3500..4000, in this order.
    struct Case {
        std::size_t index;
        double boundsStart, boundsEnd;
        bool head, tail, lockOwner;
        std::vector<ReframeSpanKind> kinds;
    };
    // The keyframe at 2000 owns a lock without locking after itself, since "hold" on the one at
    // 3000 freezes 2000..3000. For the same reason an edit at 3000 starts at 3000 and reaches only
    // forward to 3500. The last keyframe has a gliding stretch before it, so its edit runs from
    // 3000 to the clip's end at 4000.
    const Case cases[] = {
        // The first keyframe's view shapes the head and the stretch after it, which it holds.
        {0, 0, 2000, true, false, true, {changing, changing, locked, glide, glide}},
        // After a held stretch the edit starts at the keyframe itself, and that stretch stays.
        {1, 2000, 3000, false, false, true, {glide, locked, changing, glide, glide}},
        {2, 3000, 3500, false, false, false, {glide, locked, locked, changing, glide}},
        {3, 3000, 4000, false, true, false, {glide, locked, locked, changing, changing}},
    };
    for (const auto& c : cases) {
        const auto state = buildReframeAffordance(c.index, "clip-7", keyframes, 4000, 0);
        EXPECT_EQ(state.clip, "clip-7");
        EXPECT_EQ(state.active, keyframes[c.index]->sourceTimeMs);
        // With several keyframes and one of them active, these three stay false, even next to a
        // locked stretch.
        EXPECT_FALSE(state.pending);
        EXPECT_FALSE(state.whole);
        EXPECT_FALSE(state.inLocked);
        EXPECT_EQ(state.boundsStart, c.boundsStart) << c.index;
        EXPECT_EQ(state.boundsEnd, c.boundsEnd) << c.index;
        EXPECT_EQ(state.head, c.head) << c.index;
        EXPECT_EQ(state.tail, c.tail) << c.index;
        EXPECT_EQ(state.lockOwner, c.lockOwner) << c.index;
        std::vector<ReframeSpanKind> kinds;
        for (const auto& span : *state.spans) {
            kinds.push_back(span.kind);
        }
        EXPECT_EQ(kinds, c.kinds) << c.index;
    }

    // The three flags are locked, head and tail. The stretch 1000..2000 is of kind changing and
    // still has its locked flag set: the edit decides the kind, and the flag goes on telling that
    // the view is held there.
    const std::vector<ReframeSpanState> spans{
        {0, 1000, changing, false, true, false},  {1000, 2000, changing, true, false, false},
        {2000, 3000, locked, true, false, false}, {3000, 3500, glide, false, false, false},
        {3500, 4000, glide, false, false, true},
    };
    EXPECT_EQ(*buildReframeAffordance(0, "clip-7", keyframes, 4000, 0).spans, spans);
}

TEST(ReframeAffordance, SpansAtTheClipEnds) {
    // A lone keyframe: the edit covers the whole clip.
    const auto lone = buildReframeAffordance(0, "c", timesOnly({500}), 1000, 0);
    EXPECT_TRUE(lone.whole);
    EXPECT_EQ(lone.boundsStart, 0.0);
    EXPECT_EQ(lone.boundsEnd, 1000.0);
    // The edit covers everything, yet the keyframe at 500 still cuts the clip into 0..500 and
    // 500..1000.
    EXPECT_EQ(lone.spans->size(), 2u);

    // Keyframes on the clip's ends leave no head or tail stretch; none at all leaves no stretch.
    const auto onEnds = buildReframeSpans(
        true, [](std::size_t) { return false; }, true, timesOnly({0, 1000}), 1000, 0);
    ASSERT_EQ(onEnds->size(), 1u);
    // The function passed in answers false for each index, so the stretch between the two
    // keyframes glides.
    EXPECT_EQ((*onEnds)[0], (ReframeSpanState{0, 1000, glide, false, false, false}));
    // Building the spans from no keyframes gives an empty list, whereas reframeAffordanceFor gives
    // one stretch over the whole clip, as the next test shows.
    EXPECT_TRUE(buildReframeSpans(
                    true, [](std::size_t) { return true; }, true, {}, 1000, 0)
                    ->empty());
}

TEST(ReframeAffordance, AffordanceAtTheActiveTime) {
    // Clip 0..4000; the stretch 1000..2000 holds (the first keyframe locks after itself).
    const std::vector<ReframeKeyframe::Ptr> keyframes{keyframe(2000), keyframe(1000, "smooth", true), keyframe(3000)};
    // The selection is optional and is tried first; activeMs is the playhead, used when there is
    // no selection or no keyframe lies within 80 ms of it.
    struct Case {
        const char* name;
        std::vector<ReframeKeyframe::Ptr> keyframes;
        std::optional<double> selectedMs;
        double activeMs;
        double active, boundsStart, boundsEnd;
        bool pending, whole, head, tail, inLocked;
        std::vector<ReframeSpanKind> kinds;
    };
    // Each ordered comparison with NaN is false, so such a keyframe could not be sorted or placed
    // between others.
    const double nan = std::nan("");
    // The keyframes are passed out of order, yet the stretches come out by time. Without a
    // keyframe nearby the state is pending, and active is the playhead itself. Inside the held gap
    // the bounds shrink to 1500..1500, as an edit there has nothing to change. The selection at
    // 1960 is 40 ms from 2000 and wins; the one at 500 is 500 ms from the nearest keyframe, so the
    // playhead at 3050 picks 3000. Dropping the NaN keyframe leaves the two stretches 0..2000 and
    // 2000..4000.
    const Case cases[] = {
        {"no keyframes", {}, std::nullopt, 700, 700, 0, 4000, true, true, true, true, false, {changing}},
        {"held gap", keyframes, std::nullopt, 1500, 1500, 1500, 1500, true, false, false, false, true,
         {glide, locked, glide, glide}},
        {"head gap", keyframes, std::nullopt, 400, 400, 0, 1000, true, false, true, false, false,
         {changing, locked, glide, glide}},
        {"tail gap", keyframes, std::nullopt, 3600, 3600, 3000, 4000, true, false, false, true, false,
         {glide, locked, glide, changing}},
        {"gliding gap", keyframes, std::nullopt, 2500, 2500, 2000, 3000, true, false, false, false, false,
         {glide, locked, changing, glide}},
        // A keyframe near the selection wins over one near the playhead.
        {"selected", keyframes, 1960.0, 3050, 2000, 2000, 3000, false, false, false, false, false,
         {glide, locked, changing, glide}},
        {"near the playhead", keyframes, 500.0, 3050, 3000, 2000, 4000, false, false, false, true, false,
         {glide, locked, changing, changing}},
        // A keyframe without a finite time takes no part.
        {"non-finite keyframe", {keyframe(nan), keyframe(2000)}, std::nullopt, 500, 500, 0, 2000, true, false,
         true, false, false, {changing, glide}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto state = reframeAffordanceFor("c", c.keyframes, c.selectedMs, 4000, 0, c.activeMs);
        EXPECT_EQ(state.clip, "c");
        EXPECT_EQ(state.active, c.active);
        EXPECT_EQ(state.boundsStart, c.boundsStart);
        EXPECT_EQ(state.boundsEnd, c.boundsEnd);
        EXPECT_EQ(state.pending, c.pending);
        EXPECT_EQ(state.whole, c.whole);
        EXPECT_EQ(state.head, c.head);
        EXPECT_EQ(state.tail, c.tail);
        EXPECT_EQ(state.inLocked, c.inLocked);
        // The one keyframe that owns a lock, at 1000, is not the active one in any row.
        EXPECT_FALSE(state.lockOwner);
        std::vector<ReframeSpanKind> kinds;
        for (const auto& span : *state.spans) {
            kinds.push_back(span.kind);
        }
        EXPECT_EQ(kinds, c.kinds);
    }
    // Without keyframes the one stretch is both head and tail.
    EXPECT_EQ(*reframeAffordanceFor("c", {}, std::nullopt, 4000, 0, 0).spans,
              (std::vector<ReframeSpanState>{{0, 4000, changing, false, true, true}}));
}

TEST(ReframeAffordance, DebugTexts) {
    // The first keyframe is active and locks after itself, so the bounds run from the clip's start
    // to the next keyframe at 750, and the middle stretch prints both changing and locked=true.
    const auto state = buildReframeAffordance(0, "clip-1", {keyframe(250, "smooth", true), keyframe(750)}, 1000, 0);
    // Whole numbers keep one decimal in the text, as 250.0, and the arrow is written as an escape.
    EXPECT_EQ((*state.spans)[0].debugText(),
              "ReframeSpanState(0.0\u2192250.0, changing, locked=false, head=true, tail=false)");
    EXPECT_EQ(state.debugText(),
              "ReframeAffordanceState(clip=clip-1, active=250.0, pending=false, whole=false, bounds=0.0\u2192750.0, "
              "head=true, tail=false, lockOwner=true, inLocked=false, spans=["
              "ReframeSpanState(0.0\u2192250.0, changing, locked=false, head=true, tail=false), "
              "ReframeSpanState(250.0\u2192750.0, changing, locked=true, head=false, tail=false), "
              "ReframeSpanState(750.0\u21921000.0, glide, locked=false, head=false, tail=true)])");
}
