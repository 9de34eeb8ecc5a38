/*
 * Adds, changes and removes transitions through ProjectState and reads them back from its
 * timeline. A cut joins an outgoing and an incoming clip that touch on one track, while a fade
 * belongs to one edge of a single clip. The fixture's load opens a new project with the given
 * clips and transitions, and the table tests rely on it to begin each row with an empty undo
 * history. Refused edits must leave the transitions and the undo stack as they were, and accepted
 * ones add one step each.
 */
#include <gtest/gtest.h>

#include <limits>

#include "state/model/project_state.h"
#include "support/timeline_builders.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

class Transitions : public ::testing::Test {
protected:
    // Transitions are put in as given, without going through addTransition, so a test can start
    // from any combination it needs.
    void load(std::vector<VideoClip::Ptr> video, std::vector<TimelineTransition::Ptr> transitions = {}) {
        Project project;
        project.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("asset-1", 1920, 1080)});
        project.timeline =
            timelineOf(std::move(video))->copyWith({.transitions = makeSharedList(std::move(transitions))});
        state.loadProject(project);
    }

    // Reads the list from the timeline of the moment. Call it again after an edit instead of
    // keeping the reference, since an edit can put another timeline in place.
    const TimelineTransitionList& transitions() const { return state.timeline()->transitions; }

    ProjectState state{nullptr};
};

TEST_F(Transitions, AddNeedsTouchingClipsOnOneTrackAndRoom) {
    struct Case {
        const char* name;
        std::vector<VideoClip::Ptr> clips;
        TimelineTransitionKind kind;
        std::optional<int64_t> expectedDurationMs;  // none: refused
    };
    // Long clips get the default of 500 ms. Short ones limit it: 125 is half of 150 plus half of
    // 100. The same sum for clips of 100 and 80 is 50 + 40 = 90, and that row is refused. The fade
    // kind is refused although its clips touch, because this call takes only kinds that join two
    // clips.
    const Case cases[] = {
        {"two long clips",
         {videoClip("a", 0, 10000), videoClip("b", 10000, 10000)},
         TimelineTransitionKind::crossDissolve,
         500},
        {"0.5 ms gap still touches",
         {videoClip("a", 0, 10000), videoClip("b", 10000.5, 10000)},
         TimelineTransitionKind::crossDissolve,
         500},
        {"0.6 ms gap does not",
         {videoClip("a", 0, 10000), videoClip("b", 10000.6, 10000)},
         TimelineTransitionKind::crossDissolve,
         std::nullopt},
        {"different tracks",
         {videoClip("a", 0, 10000), videoClip("b", 10000, 10000, 1)},
         TimelineTransitionKind::crossDissolve,
         std::nullopt},
        {"90 ms of room",
         {videoClip("a", 0, 100), videoClip("b", 100, 80)},
         TimelineTransitionKind::crossDissolve,
         std::nullopt},
        {"125 ms of room",
         {videoClip("a", 0, 150), videoClip("b", 150, 100)},
         TimelineTransitionKind::crossDissolve,
         125},
        {"fade kind",
         {videoClip("a", 0, 10000), videoClip("b", 10000, 10000)},
         TimelineTransitionKind::fadeIn,
         std::nullopt},
    };
    for (const auto& c : cases) {
        load(c.clips);
        // The incoming clip comes first and the outgoing one second, the reverse of their order on
        // the timeline.
        const auto id = state.addTransition("b", "a", c.kind);
        // Stops the test on a mismatch, because the expected duration is dereferenced further down
        // whenever an id came back.
        ASSERT_EQ(id.has_value(), c.expectedDurationMs.has_value()) << c.name;
        if (!id) {
            EXPECT_TRUE(transitions()->empty()) << c.name;
            // Rows that succeeded ran before this one on the same state, so this also depends on
            // load having emptied the history.
            EXPECT_FALSE(state.canUndo()) << c.name;
            continue;
        }
        ASSERT_EQ(transitions()->size(), 1u) << c.name;
        const auto& added = *transitions()->front();
        EXPECT_EQ(added.transitionId, *id);
        EXPECT_EQ(added.durationMs, *c.expectedDurationMs) << c.name;
        EXPECT_EQ(added.outgoingClipId, "a");
        EXPECT_EQ(added.incomingClipId, "b");
        EXPECT_EQ(added.curve, TimelineTransitionCurve::smoothstep);
        EXPECT_EQ(added.softness, 0.25);
        // A dissolve has no direction, while a wipe or push gets left unless told otherwise.
        EXPECT_FALSE(added.direction);
        EXPECT_EQ(state.undoStack().size(), 1u) << c.name;
    }
}

TEST_F(Transitions, AWipeReplacesTheDissolveOfItsPairAndKeepsFades) {
    // Both transitions name "a" as outgoing, but only the dissolve joins the pair "a" and "b".
    // Replacing by outgoing clip alone would lose the fade too.
    load({videoClip("a", 0, 10000), videoClip("b", 10000, 10000)},
         {transition("fade", TimelineTransitionKind::fadeOut, "a", std::nullopt),
          transition("old", TimelineTransitionKind::crossDissolve, "a", "b")});
    const auto id = state.addTransition("b", "a", TimelineTransitionKind::wipe);
    ASSERT_TRUE(id);
    ASSERT_EQ(transitions()->size(), 2u);
    EXPECT_EQ((*transitions())[0]->transitionId, "fade");
    // The list still has two entries and the second is the new one, so "old" is gone.
    EXPECT_EQ((*transitions())[1]->transitionId, *id);
    EXPECT_EQ((*transitions())[1]->kind, TimelineTransitionKind::wipe);
    EXPECT_EQ((*transitions())[1]->direction, TimelineTransitionDirection::left);
}

TEST_F(Transitions, UpdateClampsRoundsAndGuardsTheKind) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        TimelineTransitionKind startKind;
        TransitionUpdate update;
        bool expectedResult;
        TimelineTransitionKind expectedKind;
        int64_t expectedDurationMs;
        std::optional<TimelineTransitionDirection> expectedDirection;
    };
    // Durations are held between 100 and 5000 and rounded to whole milliseconds, so 750.6 is
    // stored as 751. NaN leaves the 500 in place but still returns true: the result says that the
    // update was accepted, not that something changed. A change of kind also settles the
    // direction, which is dropped for a dissolve and set to left for a push that names none.
    const Case cases[] = {
        {"short duration",
         TimelineTransitionKind::crossDissolve,
         {.durationMs = 20},
         true,
         TimelineTransitionKind::crossDissolve,
         100,
         std::nullopt},
        {"long duration",
         TimelineTransitionKind::crossDissolve,
         {.durationMs = 9000},
         true,
         TimelineTransitionKind::crossDissolve,
         5000,
         std::nullopt},
        {"fraction rounds",
         TimelineTransitionKind::crossDissolve,
         {.durationMs = 750.6},
         true,
         TimelineTransitionKind::crossDissolve,
         751,
         std::nullopt},
        {"NaN keeps the old duration",
         TimelineTransitionKind::crossDissolve,
         {.durationMs = nan},
         true,
         TimelineTransitionKind::crossDissolve,
         500,
         std::nullopt},
        {"wipe to dissolve clears the direction",
         TimelineTransitionKind::wipe,
         {.kind = TimelineTransitionKind::crossDissolve},
         true,
         TimelineTransitionKind::crossDissolve,
         500,
         std::nullopt},
        {"dissolve to push sets left",
         TimelineTransitionKind::crossDissolve,
         {.kind = TimelineTransitionKind::push},
         true,
         TimelineTransitionKind::push,
         500,
         TimelineTransitionDirection::left},
        {"push keeps a given direction",
         TimelineTransitionKind::crossDissolve,
         {.kind = TimelineTransitionKind::push, .direction = TimelineTransitionDirection::up},
         true,
         TimelineTransitionKind::push,
         500,
         TimelineTransitionDirection::up},
        {"cut to fade refused",
         TimelineTransitionKind::crossDissolve,
         {.kind = TimelineTransitionKind::fadeOut},
         false,
         TimelineTransitionKind::crossDissolve,
         500,
         std::nullopt},
    };
    for (const auto& c : cases) {
        // The builder's transition is copied so that its direction can be set before it is loaded.
        auto start =
            std::make_shared<TimelineTransition>(*transition("t", c.startKind, std::string("a"), std::string("b")));
        // The wipe starts with a direction, otherwise finding none after the change to a dissolve
        // would prove nothing.
        if (c.startKind == TimelineTransitionKind::wipe) {
            start->direction = TimelineTransitionDirection::right;
        }
        load({videoClip("a", 0, 10000), videoClip("b", 10000, 10000)}, {start});
        EXPECT_EQ(state.updateTransition("t", c.update), c.expectedResult) << c.name;
        const auto& stored = *transitions()->front();
        EXPECT_EQ(stored.kind, c.expectedKind) << c.name;
        EXPECT_EQ(stored.durationMs, c.expectedDurationMs) << c.name;
        EXPECT_EQ(stored.direction, c.expectedDirection) << c.name;
        // The clips of the pair must survive each update, the refused one included.
        EXPECT_EQ(stored.incomingClipId, "b") << c.name;
    }
    EXPECT_FALSE(state.updateTransition("unknown", {.durationMs = 300}));
}

TEST_F(Transitions, RemoveAndClipFades) {
    load({videoClip("a", 0, 10000), videoClip("b", 10000, 10000)},
         {transition("cut", TimelineTransitionKind::crossDissolve, "a", "b")});
    state.removeTransition("unknown");
    // Removing an unknown id adds no undo step, so the count at the end starts from zero.
    EXPECT_FALSE(state.canUndo());
    EXPECT_EQ(transitions()->size(), 1u);

    const auto fadeOut = state.addClipFade(ClipFadeEdge::end, "a");
    const auto firstIn = state.addClipFade(ClipFadeEdge::start, "a");
    // A clip has one fade per edge: this second start fade replaces the first, while the end fade
    // of the same clip stays.
    const auto secondIn = state.addClipFade(ClipFadeEdge::start, "a");
    EXPECT_FALSE(state.addClipFade(ClipFadeEdge::start, "missing"));
    // All three calls return an id, including the one whose fade has been replaced since. The ids
    // are dereferenced below, hence the ASSERT.
    ASSERT_TRUE(fadeOut && firstIn && secondIn);
    ASSERT_EQ(transitions()->size(), 3u);
    EXPECT_EQ((*transitions())[0]->transitionId, "cut");
    EXPECT_EQ((*transitions())[1]->transitionId, *fadeOut);
    EXPECT_EQ((*transitions())[1]->outgoingClipId, "a");
    // The list holds the cut, the end fade and the second start fade, in that order; the id in
    // firstIn is no longer there.
    EXPECT_EQ((*transitions())[2]->transitionId, *secondIn);
    EXPECT_EQ((*transitions())[2]->kind, TimelineTransitionKind::fadeIn);
    EXPECT_EQ((*transitions())[2]->incomingClipId, "a");
    EXPECT_EQ((*transitions())[2]->durationMs, 500);

    state.removeTransition("cut");
    EXPECT_EQ(transitions()->size(), 2u);
    // Three added fades and the removal of "cut" make four steps. The replacement counts as one
    // step, and the two calls with unknown ids as none.
    EXPECT_EQ(state.undoStack().size(), 4u);
}

}  // namespace
