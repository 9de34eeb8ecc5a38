#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "state/model/project_state.h"
#include "support/timeline_builders.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/model/transition_layer.h"
#include "timeline_panel/panel_test_values.h"

namespace orvelle {
namespace {

using namespace testing;

constexpr double kBadgeZoom = 0.1;  // 10 ms a pixel

// Main track: "a" 0–4 s, "b" 4–8 s, "c" 8–8.4 s, "e" 8.4–10 s, all touching. A 300 ms cross
// dissolve "x" joins a and b, a 5 s one "y" joins b and c (c is too short to give it all), the cut
// c>e is free; "a" fades in ("f", 5 s), "c" fades out ("o", 50 ms).
class TransitionBadgesTest : public ::testing::Test {
protected:
    TransitionBadgesTest() {
        Project loaded;
        loaded.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("asset-1", 1920, 1080)});
        Timeline::Ptr timeline = timelineOf({videoClip("a", 0, 4000), videoClip("b", 4000, 4000),
                                             videoClip("c", 8000, 400), videoClip("e", 8400, 1600)});
        auto x = withDuration(transition("x", TimelineTransitionKind::crossDissolve, "a", "b"), 300);
        auto y = withDuration(transition("y", TimelineTransitionKind::crossDissolve, "b", "c"), 5000);
        auto f = withDuration(transition("f", TimelineTransitionKind::fadeIn, std::nullopt, "a"), 5000);
        auto o = withDuration(transition("o", TimelineTransitionKind::fadeOut, "c", std::nullopt), 50);
        loaded.timeline = timeline->copyWith({.transitions = makeSharedList<TimelineTransition::Ptr>({x, y, f, o})});
        project.loadProject(loaded);
    }
    static TimelineTransition::Ptr withDuration(TimelineTransition::Ptr made, int64_t durationMs) {
        auto copy = std::make_shared<TimelineTransition>(*made);
        copy->durationMs = durationMs;
        return copy;
    }
    TimelineTransition::Ptr stored(const std::string& id) const {
        for (const auto& transition : *project.timeline()->transitions) {
            if (transition->transitionId == id) return transition;
        }
        return nullptr;
    }
    TimelineLayout layout() const {
        return TimelineLayout(project.timeline(), {.projectPxPerMs = kBadgeZoom, .maxWidthPx = 1200});
    }
    TransitionLayer layer() const { return buildTransitionLayer(project, panel, layout()); }
    const TransitionBadgeItem* badge(const TransitionLayer& built, const std::string& id) const {
        for (const auto& item : built.badges) {
            if (item.transitionId == id) return &item;
        }
        return nullptr;
    }

    ProjectState project{nullptr};
    std::vector<std::function<void()>> afterFrame;
    TimelinePanelState panel{project, {.afterThisFrame = [this](QObject*, std::function<void()> task) {
                                 afterFrame.push_back(std::move(task));
                             }}};
};

TEST_F(TransitionBadgesTest, DraggingABadgeEdgeSetsTwiceItsDistanceFromTheCutWithinItsRange) {
    struct Case {
        const char* what;
        double pointerMs;
        double durationMs;
    };
    const std::vector<Case> cases = {
        {"300 ms right of the cut", 4300, 600},
        {"300 ms left of it, mirrored", 3700, 600},
        {"close to the cut", 4010, 100},
        {"far out", 0, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        panel.beginTransitionDurationDrag("x");
        panel.updateTransitionDurationDrag(c.pointerMs, 4000);
        EXPECT_EQ(panel.transitionDurationDragMs(), c.durationMs);
        EXPECT_EQ(panel.effectiveTransitionDurationMs(*stored("x")), c.durationMs);
        panel.cancelTransitionDurationDrag();
        EXPECT_EQ(panel.effectiveTransitionDurationMs(*stored("x")), 300);
    }
    // Before the content is laid out, and for a pointer that is no number, nothing moves.
    panel.beginTransitionDurationDrag("x");
    panel.updateTransitionDurationDrag(std::nullopt, 4000);
    panel.updateTransitionDurationDrag(kPanelNaN, 4000);
    EXPECT_EQ(panel.transitionDurationDragMs(), 300);
    panel.updateTransitionDurationDrag(4300, 4000);
    panel.finishTransitionDurationDrag();
    EXPECT_EQ(stored("x")->durationMs, 600);
    EXPECT_EQ(project.undoStack().size(), 1u);
}

TEST_F(TransitionBadgesTest, ADragEndingWithinOneMsOfTheStoredDurationChangesNothing) {
    panel.beginTransitionDurationDrag("x");
    panel.updateTransitionDurationDrag(4150.4, 4000);  // 300.8 ms
    panel.finishTransitionDurationDrag();
    EXPECT_EQ(stored("x")->durationMs, 300);
    EXPECT_TRUE(project.undoStack().empty());
}

TEST_F(TransitionBadgesTest, FadeHandlesLengthenTowardsTheClipMiddle) {
    // A fade out's handle dragged left (towards the clip's middle) lengthens it.
    panel.beginTransitionDurationDrag("o");
    panel.updateFadeDurationDrag(-10, kBadgeZoom, true);
    EXPECT_EQ(panel.transitionDurationDragMs(), 150);
    panel.updateFadeDurationDrag(-1000, kBadgeZoom, true);
    EXPECT_EQ(panel.transitionDurationDragMs(), 5000);
    panel.updateFadeDurationDrag(kPanelInf, kBadgeZoom, true);
    EXPECT_EQ(panel.transitionDurationDragMs(), 5000);
    panel.cancelTransitionDurationDrag();
    EXPECT_EQ(stored("o")->durationMs, 50);
}

TEST_F(TransitionBadgesTest, APullOfMoreThan26PxRemovesTheTransition) {
    struct Case {
        double dy;
        bool removed;
    };
    for (const Case c : {Case{26, false}, Case{-26, false}, Case{27, true}}) {
        SCOPED_TRACE(c.dy);
        panel.beginTransitionRemoveDrag("x");
        panel.updateTransitionRemoveDrag(c.dy / 2);
        panel.updateTransitionRemoveDrag(c.dy / 2);
        // The badge fades while a release would remove it.
        EXPECT_EQ(badge(layer(), "x")->opacity, c.removed ? 0.45 : 1.0);
        panel.finishTransitionRemoveDrag();
        EXPECT_EQ(stored("x") == nullptr, c.removed);
    }
    // A cancelled pull removes nothing.
    panel.beginTransitionRemoveDrag("y");
    panel.updateTransitionRemoveDrag(80);
    panel.cancelTransitionRemoveDrag();
    EXPECT_TRUE(stored("y"));
}

TEST_F(TransitionBadgesTest, TheLayerDrawsBadgesFadesAndFreeCuts) {
    const TransitionLayer built = layer();
    const double rowTop = layout().videoRowTop(0);
    // x: 300 ms is 30 px, the narrowest a badge gets: centred on the cut, icon only.
    const TransitionBadgeItem* x = badge(built, "x");
    ASSERT_TRUE(x);
    EXPECT_EQ(x->box, QRectF(116 + 400 - 15, rowTop + 3, 30, 66));
    EXPECT_FALSE(x->showsText);
    EXPECT_FALSE(x->shortOfMedia);
    EXPECT_EQ(x->tooltip, "Cross dissolve · 300 ms");
    // y: 5 s over a 400 ms clip: amber, with what plays.
    const TransitionBadgeItem* y = badge(built, "y");
    ASSERT_TRUE(y);
    EXPECT_TRUE(y->shortOfMedia);
    EXPECT_EQ(y->playableMs, 2200);
    EXPECT_EQ(y->tooltip, "Cross dissolve — not enough trailing media: playing 2200 ms of 5000 ms");
    EXPECT_TRUE(y->showsText);
    EXPECT_EQ(y->durationText, "5 s");
    EXPECT_TRUE(built.readouts.empty());
    // The fade in of a 4 s clip stops at half the clip; the 50 ms fade out keeps 10 px.
    ASSERT_EQ(built.fades.size(), 2u);
    EXPECT_EQ(built.fades[0].ramp, QRectF(116, rowTop + 3, 200, 66));
    EXPECT_EQ(built.fades[1].ramp, QRectF(116 + 840 - 10, rowTop + 3, 10, 66));
    EXPECT_EQ(built.fades[1].handle.left(), 116 + 840 - 10 - 9);
    // The free cut c>e has the add affordance, unless the split tool is armed.
    ASSERT_EQ(built.affordances.size(), 1u);
    EXPECT_EQ(built.affordances[0].key, "transition-affordance-c>e");
    EXPECT_EQ(built.affordances[0].box, QRectF(116 + 840 - 11, rowTop + 3, 22, 22));
    panel.enterSplitTool();
    EXPECT_TRUE(layer().affordances.empty());
    panel.exitSplitTool();
}

TEST_F(TransitionBadgesTest, TheTransitionsPanelSliderShowsOnTheBadgeWithAReadout) {
    project.setTransitionDurationPreview("x", 1234);
    const TransitionLayer built = layer();
    EXPECT_EQ(badge(built, "x")->durationMs, 1234);
    EXPECT_EQ(badge(built, "x")->durationText, "1.2 s");
    ASSERT_EQ(built.readouts.size(), 1u);
    EXPECT_EQ(built.readouts[0].text, "1.23 s");
    // The panel's own drag wins over the slider's value.
    panel.beginTransitionDurationDrag("x");
    panel.updateTransitionDurationDrag(4500, 4000);
    EXPECT_EQ(badge(layer(), "x")->durationMs, 1000);
    EXPECT_EQ(badge(layer(), "x")->durationText, "1 s");
}

TEST_F(TransitionBadgesTest, ATransitionLandsOnTheNearestCutOrShowsWhyNot) {
    QSignalSpy tooShort(&panel, &TimelinePanelState::transitionTooShortRequested);
    QSignalSpy focus(&panel, &TimelinePanelState::focusRequested);
    // 80 px from the free cut c>e (8.4 s): too far, nothing happens.
    panel.dropTransition(TimelineTransitionKind::wipe, 9200, kBadgeZoom);
    EXPECT_EQ(project.timeline()->transitions->size(), 4u);
    // Over it: a wipe joins c and e, selected, with the focus asked for.
    panel.updateTransitionDropCut(8450, kBadgeZoom);
    ASSERT_TRUE(panel.transitionDropCut());
    EXPECT_EQ(panel.transitionDropCut()->outgoing->clipId, "c");
    EXPECT_TRUE(layer().dropHighlight);
    panel.dropTransition(TimelineTransitionKind::wipe, 8450, kBadgeZoom);
    EXPECT_FALSE(panel.transitionDropCut());
    ASSERT_EQ(project.timeline()->transitions->size(), 5u);
    const auto& added = project.timeline()->transitions->back();
    EXPECT_EQ(added->kind, TimelineTransitionKind::wipe);
    EXPECT_EQ(project.selectedTransitionId(), added->transitionId);
    EXPECT_EQ(focus.count(), 1);
    EXPECT_EQ(tooShort.count(), 0);

    // Clips with no room at the cut: refused with the notice, nothing changed.
    Project cramped;
    cramped.timeline = timelineOf({videoClip("p", 0, 80), videoClip("q", 80, 80)});
    project.loadProject(cramped);
    panel.dropTransition(TimelineTransitionKind::push, 80, kBadgeZoom);
    EXPECT_EQ(tooShort.count(), 1);
    EXPECT_TRUE(project.timeline()->transitions->empty());
}

}  // namespace
}  // namespace orvelle
