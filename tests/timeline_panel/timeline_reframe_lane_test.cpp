/*
 * Checks the keyframe lane that lies over a reframed video clip: first the data reframeLaneFor
 * builds from the project, then the rail widget inside a shown track view, and last the view
 * direction a 360 clip's filmstrip gets. The helpers build clip "k" with 360 or flat keyframes and
 * load it into a project. The view tests send presses, drags and edits, drain the event loop and
 * then read the project or the rail. Two of them also render the live rail and a newly built one
 * and compare the images. The lane clips start at source 1000 ms, so a keyframe at source 2000
 * lies at timeline 1000.
 */
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "editors/view/reframe_rail.h"
#include "editors/view/reframe_rail_layers.h"
#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/menu_steps.h"
#include "support/paint_recorder.h"
#include "support/studio_state_fixture.h"
#include "support/timeline_builders.h"
#include "timeline_panel/model/reframe_lane.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/model/video_clip_filmstrip.h"
#include "timeline_panel/view/cut_point_affordance.h"
#include "timeline_panel/view/timeline_reframe_lanes.h"
#include "timeline_panel/view/timeline_track_view.h"

namespace orvelle {
namespace {

using namespace testing;

// Clip "k": timeline 0–10 s from source 1000 ms on, with 360 keyframes at these source times
// (yaw = the time ÷ 100); 360 reframing on unless `sphericalOn` is false.
VideoClip::Ptr laneClip(std::vector<double> timesMs, bool sphericalOn = true) {
    auto settings = std::make_shared<Insta360ClipSettings>();
    settings->enabled = sphericalOn;
    std::vector<ReframeKeyframe::Ptr> keyframes;
    // The times are kept in the order given, so a test can pass them unsorted and see whether the
    // lane sorts them.
    for (const double time : timesMs) {
        auto keyframe = std::make_shared<ReframeKeyframe>();
        keyframe->sourceTimeMs = time;
        // The yaw differs from keyframe to keyframe, which lets the filmstrip test tell which one
        // was used: source 2000 gives 20 degrees.
        keyframe->viewport.yawDeg = time / 100.0;
        keyframes.push_back(keyframe);
    }
    settings->keyframes = makeSharedList<ReframeKeyframe::Ptr>(keyframes);
    auto clip = std::make_shared<VideoClip>(*videoClip("k", 0, 10000, 0, 1000));
    clip->insta360 = settings;
    return clip;
}

// The flat counterpart of laneClip, with the same span and source start. Its keyframes go into the
// clip's flat settings and carry nothing but their time, so the same lists of times can be run
// through both kinds of reframing.
VideoClip::Ptr flatLaneClip(std::vector<double> timesMs) {
    auto clip = std::make_shared<VideoClip>(*videoClip("k", 0, 10000, 0, 1000));
    FlatClipReframeSettings flat;
    for (const double time : timesMs) flat.keyframes.push_back(FlatReframeKeyframe{.sourceTimeMs = time});
    clip->flatReframe = flat;
    return clip;
}

// Replaces the loaded project, so clips must be looked up by id again afterwards and not kept from
// before.
void loadLaneProject(ProjectState& project, const VideoClip::Ptr& clip) {
    Project loaded;
    loaded.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("asset-1", 1920, 1080)});
    // A plain clip "p" follows on the main track.
    loaded.timeline = timelineOf({clip, videoClip("p", 10000, 5000)});
    project.loadProject(loaded);
}

// Keeps the order of its input, so comparing the result with a list checks the sorting as well as
// the times.
std::vector<double> laneTimes(const std::vector<ReframeKeyframe::Ptr>& keyframes) {
    std::vector<double> times;
    for (const auto& keyframe : keyframes) times.push_back(keyframe->sourceTimeMs);
    return times;
}

// Builds the lane data with no widget at all. A clip with usable keyframes has a lane whether or
// not the panel is open, one with 360 reframing on but no keyframes has it only with the panel
// open, and one without active reframing has none.
TEST(ReframeLane, ShownForKeyframesAndForReframingWhileThePanelIsOpen) {
    struct Case {
        const char* name;
        VideoClip::Ptr clip;
        bool panelOpen;
        std::optional<QString> label;  // none: no lane
        std::vector<double> times;
    };
    // Two cases give their keyframes latest first, such as 6000 before 2000, and expect them back
    // in ascending order.
    const std::vector<Case> cases{
        {"360 without keyframes, panel closed", laneClip({}), false, std::nullopt, {}},
        {"360 without keyframes, panel open", laneClip({}), true, QStringLiteral("360 keyframe"), {}},
        {"360 keyframes", laneClip({6000, 2000}), false, QStringLiteral("360 keyframe"), {2000, 6000}},
        {"360 off, its keyframes unused", laneClip({2000}, false), true, std::nullopt, {}},
        {"flat keyframes", flatLaneClip({5000, 3000}), false, QStringLiteral("Reframe keyframe"), {3000, 5000}},
        {"no reframing", videoClip("k", 0, 10000), true, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        ProjectState project(nullptr);
        loadLaneProject(project, c.clip);
        const VideoClip::Ptr clip = project.videoClipById("k");
        const auto lane = reframeLaneFor(project, {clip, clip->timelineStartMs, clip->durationMs()}, c.panelOpen, 0.1);
        // This comes before the label is read because both optionals may be empty. For the cases
        // without a lane it is the whole check, and the loop moves on.
        ASSERT_EQ(lane.has_value(), c.label.has_value()) << c.name;
        if (!lane) continue;
        EXPECT_EQ(lane->label, *c.label) << c.name;
        EXPECT_EQ(laneTimes(lane->keyframes), c.times) << c.name;
        // The view tests read keyframe times through this function, so it has to agree with the
        // lane on content and order, for 360 and flat clips alike.
        EXPECT_EQ(laneTimes(laneReframeKeyframes(*clip)), c.times) << c.name;
    }
}

TEST(ReframeLane, TheSelectionFollowsThePlayheadOnlyWhileThePanelIsOpen) {
    ProjectState project(nullptr);
    loadLaneProject(project, laneClip({2000, 6000}));
    // Selects 2000 by hand without moving the playhead, so that the selected keyframe and the one
    // in effect under the playhead differ in what follows.
    project.selectReframeKeyframe("k", 2000, KeyframeSeek::stay);
    project.setPlayheadMs(5500);  // source 6500: the keyframe at 6000 is in effect
    const VideoClip::Ptr clip = project.videoClipById("k");
    const VideoClipVisualLayout placed{clip, 0, 10000};

    const auto open = reframeLaneFor(project, placed, true, 0.1);
    EXPECT_TRUE(open->playheadInClip);
    EXPECT_EQ(open->selectedTimeMs, std::optional(6000.0));
    // The flag stays set for the closed panel below, so the lane not adjusting there comes from
    // the panel being closed and not from the drag having ended.
    project.setViewportDragActive(true);
    EXPECT_TRUE(reframeLaneFor(project, placed, true, 0.1)->adjusting);

    const auto closed = reframeLaneFor(project, placed, false, 0.1);
    EXPECT_FALSE(closed->playheadInClip);
    EXPECT_FALSE(closed->adjusting);
    EXPECT_EQ(closed->selectedTimeMs, std::optional(2000.0)) << "the project's selected keyframe";
}

// The body of a panel at 0.1 px per ms over clip "k" (box from viewport x 116, row y 36–108 under
// the 22 px ruler), shown offscreen with the studio's right-hand panel.
class ReframeLaneViewTest : public ::testing::Test {
protected:
    // Puts the clip into a laid-out, visible view. A test that calls this again must reset the
    // view first, because the panel state is replaced before the view is, and the old view would
    // be left with a state that is gone.
    void show(const VideoClip::Ptr& clip) {
        loadLaneProject(project, clip);
        // The zoom is settled before the view exists. At the final 0.1 px per ms a 10 s clip is
        // 1000 px wide and a second is 100 px.
        project.setTimelinePxPerMs(0.2);
        project.setTimelinePxPerMs(0.1);
        panel = std::make_unique<TimelinePanelState>(project);
        view = std::make_unique<TimelineTrackView>(project, *panel);
        view->setStudio(&studioFixture.studio());
        view->resize(1200, 300);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // Qt Test remembers buttons an earlier test left pressed.
        for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
            QTest::mouseRelease(view->viewport(), button, {}, QPoint(1, 1));
        }
        drainEvents();
    }

    QWidget* viewport() const { return view->viewport(); }
    // Null while clip "k" has no lane, which some tests check for. It is looked up on each call
    // because a layout may replace or remove the rail.
    ReframeRail* rail() const { return view->reframeLanes()->railFor("k"); }
    // Finds the hit area of the keyframe at exactly this source time, or null. Exact comparison
    // works because the tests ask for the same whole numbers that the keyframes were given. The
    // rail must exist.
    ReframeRailHitArea* nodeAt(double timeMs) const {
        for (ReframeRailHitArea* area : rail()->hitAreas()) {
            if (area->keyframe() && area->keyframe()->sourceTimeMs == timeMs) return area;
        }
        return nullptr;
    }
    // Drags the node by `dx` px; Qt Test hands events to the widget given, placed by its current
    // position, so points are kept in rail coordinates.
    void dragNode(double timeMs, int dx, bool cancel = false) {
        ReframeRailHitArea* hit = nodeAt(timeMs);
        ASSERT_NE(hit, nullptr);
        const QPoint start = hit->rect().center();
        // The start is fixed in rail coordinates because the hit area may travel with its node
        // during the drag. If it has moved 50 px when the pointer should be 100 px along,
        // subtracting its new position gives a local point only 50 px from the start, which is the
        // right place on the rail.
        const QPoint railStart = hit->pos() + start;
        QTest::mousePress(hit, Qt::LeftButton, {}, start);
        for (const int step : {dx / 2, dx}) QTest::mouseMove(hit, railStart + QPoint(step, 0) - hit->pos());
        // Escape goes to the view while the button is still down. The release follows even after a
        // cancel, so that no pressed button is carried into the next action.
        if (cancel) {
            QTest::keyClick(view.get(), Qt::Key_Escape);
            QTest::mouseRelease(hit, Qt::LeftButton, {}, railStart + QPoint(dx, 0) - hit->pos());
        } else {
            QTest::mouseRelease(hit, Qt::LeftButton, {}, railStart + QPoint(dx, 0) - hit->pos());
        }
    }
    // Read from the project and not from the rail, so a drag counts only once it has been stored.
    std::vector<double> keyframeTimes() const { return laneTimes(laneReframeKeyframes(*project.videoClipById("k"))); }
    // A press routed by the window, as a real pointer's is: the widget under it takes it first.
    void pressThroughWindow(Qt::MouseButton button, QPoint viewportPoint) {
        // The window takes positions in its own coordinates, so the viewport point is mapped
        // first. Sending the press straight to the viewport would skip any lane or control lying
        // on top of it.
        const QPoint inWindow = view->viewport()->mapTo(view->window(), viewportPoint);
        QTest::mousePress(view->window()->windowHandle(), button, {}, inWindow);
        QTest::mouseRelease(view->window()->windowHandle(), button, {}, inWindow);
    }

    // The view is declared last and therefore destroyed first, before the panel state, project and
    // studio it was given.
    StudioFixture studioFixture;
    ProjectState project{nullptr};
    std::unique_ptr<TimelinePanelState> panel;
    std::unique_ptr<TimelineTrackView> view;
};

TEST_F(ReframeLaneViewTest, ANodeDragIsOneUndoStepACancelNoneAndThePlayheadFollows) {
    show(laneClip({2000, 6000}));
    ASSERT_NE(rail(), nullptr);
    EXPECT_EQ(rail()->objectName(), QStringLiteral("insta360-reframe-overlay-k"));
    // The lane lies exactly over the clip box.
    EXPECT_EQ(rail()->mapTo(view->viewport(), QPoint(0, 0)), QPoint(116, 36));
    EXPECT_EQ(rail()->height(), 72);
    // The spy has to be listening before the drag, as it records only signals sent after it is
    // made.
    QSignalSpy panelRequests(view.get(), &TimelineTrackView::insta360PanelRequested);
    const std::size_t undoBefore = project.undoStack().size();

    dragNode(2000, 100);  // 100 px at 0.1 px per ms: 1 s later
    EXPECT_EQ(keyframeTimes(), (std::vector<double>{3000, 6000}));
    EXPECT_EQ(project.undoStack().size(), undoBefore + 1);
    EXPECT_FALSE(project.isEditTransactionOpen());
    EXPECT_DOUBLE_EQ(project.playheadMs(), 2000.0) << "source 3000 on a clip from source 1000";
    EXPECT_EQ(project.selectedKeyframeSourceMs(), std::optional(3000.0));
    EXPECT_GE(panelRequests.count(), 1);

    // Let go normally, 150 px to the left would mean 1.5 s earlier, source 4500. Cancelled, the
    // keyframe stays at 6000, no undo step is added and the edit transaction is closed.
    dragNode(6000, -150, true);
    EXPECT_EQ(keyframeTimes(), (std::vector<double>{3000, 6000}));
    EXPECT_EQ(project.undoStack().size(), undoBefore + 1);
    EXPECT_FALSE(project.isEditTransactionOpen());

    // A tap selects the keyframe and moves the playhead to it.
    QTest::mouseClick(nodeAt(6000), Qt::LeftButton, {}, nodeAt(6000)->rect().center());
    // The playhead is in timeline time: source 6000 less the clip's source start of 1000.
    EXPECT_DOUBLE_EQ(project.playheadMs(), 5000.0);
    EXPECT_EQ(project.undoStack().size(), undoBefore + 1);
}

TEST_F(ReframeLaneViewTest, ASecondaryPressOnANodeOpensTheKeyframeMenuAndTheBodyStillTakesTheRest) {
    show(laneClip({2000, 6000}));
    // Node 2000 sits 100 px into the box: viewport x 216.
    QStringList offered;
    // Set up before the press, so that it is ready when the menu appears. It notes the entries and
    // then triggers the first with Return, which is why the keyframe is locked afterwards.
    whenMenuShows([&offered](QMenu& menu) {
        for (QAction* action : menu.actions()) offered << action->text();
        menu.setActiveAction(menu.actions()[0]);
        QTest::keyClick(&menu, Qt::Key_Return);
    });
    // Node 2000 is 1000 ms into the clip, 100 px at this zoom, and the box starts at 116. The y of
    // 72 is the middle of the box, which runs from 36 to 108.
    pressThroughWindow(Qt::RightButton, QPoint(216, 72));
    ASSERT_TRUE(waitUntil([&] { return !offered.isEmpty(); }));
    EXPECT_EQ(offered, (QStringList{"Lock position", "Delete keyframe"}));
    drainEvents();
    EXPECT_TRUE(project.videoClipById("k")->insta360->keyframes->front()->lockAfter);

    // Away from the nodes a press goes through the lane to the clip body, and so does a hover.
    project.selectVideoClip("p");
    // At x 500 the press is 384 px into the box, source 4840, well away from the nodes at x 216
    // and x 616. The plain clip was selected just before, so finding "k" selected shows that the
    // press reached the clip body.
    pressThroughWindow(Qt::LeftButton, QPoint(500, 72));
    EXPECT_EQ(project.selectedClipId(), std::optional<std::string>("k"));
    QTest::mouseMove(view->window()->windowHandle(), view->viewport()->mapTo(view->window(), QPoint(400, 72)));
    EXPECT_TRUE(waitUntil([&] { return panel->hoverX() == std::optional(400.0); }));
}

// The project is never edited here: the rail comes and goes with the studio's right-hand panel
// alone, since the clip has 360 reframing on but no keyframes.
TEST_F(ReframeLaneViewTest, AnEmptyLaneShowsOnlyWhileTheReframePanelIsOpen) {
    show(laneClip({}));
    EXPECT_EQ(rail(), nullptr);
    studioFixture.studio().openInsta360Panel();
    drainEvents();
    ASSERT_NE(rail(), nullptr);
    studioFixture.studio().closeRightPanel();
    drainEvents();
    EXPECT_EQ(rail(), nullptr);
}

TEST_F(ReframeLaneViewTest, ThePlusAtACutBetweenTwoLanesTakesThePointerAfterScrollsAndEdits) {
    // Two 360 clips with lanes touch at 10 s: the plus at their cut lies half over each lane.
    auto second = std::make_shared<VideoClip>(*laneClip({1500}));
    second->clipId = "k2";
    second->timelineStartMs = 10000;
    // With its source start at 1000 this makes the second clip 5 s long, and its keyframe at 1500
    // lies inside it.
    second->sourceOutMs = 6000;
    Project loaded;
    loaded.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("asset-1", 1920, 1080)});
    loaded.timeline = timelineOf({laneClip({2000, 6000}), second});
    // This sets up the view with the usual project. The two-clip project is loaded over it
    // afterwards, so the shown view has to lay its lanes out again.
    show(laneClip({2000, 6000}));
    project.loadProject(loaded);
    drainEvents();
    ASSERT_NE(view->reframeLanes()->railFor("k2"), nullptr);

    // Checks the plus in its current place, first by asking which widget lies on top at two points
    // and then by pressing it and waiting for its menu. It runs after each kind of update, because
    // a lane that is laid out or raised again could end up above the plus and take its presses.
    // The plus is looked up anew each time, as an update may replace it.
    const auto plusTakesThePointer = [&](const char* after) {
        SCOPED_TRACE(after);
        auto* plus = viewport()->findChild<CutPointAffordance*>(QStringLiteral("transition-affordance-k>k2"));
        ASSERT_NE(plus, nullptr);
        ASSERT_TRUE(plus->isVisible());
        // Both halves, each over one of the lanes: the widget a real pointer reaches there.
        for (const int x : {4, CutPointAffordance::kSizePx - 4}) {
            const QPoint inWindow = plus->mapTo(view->window(), QPoint(x, CutPointAffordance::kSizePx / 2));
            EXPECT_EQ(view->window()->childAt(inWindow), plus) << "at x " << x << " of the plus";
        }
        QString opened;
        // The menu is closed as soon as its name is noted, so it does not stay open over the next
        // check.
        whenMenuShows([&opened](QMenu& menu) {
            opened = menu.objectName();
            menu.close();
        });
        pressThroughWindow(Qt::LeftButton, plus->mapTo(viewport(), QPoint(4, CutPointAffordance::kSizePx / 2)));
        EXPECT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
        drainEvents();
        EXPECT_EQ(opened, QStringLiteral("transitionKindMenu"));
    };
    plusTakesThePointer("the first layout");
    panel->setHorizontalScrollOffset(40);
    drainEvents();
    plusTakesThePointer("a scroll");
    project.setReframeKeyframeLockAfter("k2", true, 1500);
    drainEvents();
    plusTakesThePointer("an edit");
    project.setPlayheadMs(12000);
    drainEvents();
    plusTakesThePointer("a playhead move");
}

// A one-hour 360 clip with 500 keyframes, 7.2 s apart from source 1000 ms on (the first at
// source 1000, the clip's start).
VideoClip::Ptr hourLongLaneClip() {
    // The last keyframe is at 1000 + 7200 × 499 = 3,594,800 − 1,000 = 3,593,800 ms, before the
    // clip's source end at 3,601,000. At 0.1 px per ms neighbours are 720 px apart, so few nodes
    // are in view at once.
    std::vector<double> times;
    for (int i = 0; i < 500; ++i) times.push_back(1000.0 + 7200.0 * i);
    auto clip = std::make_shared<VideoClip>(*laneClip(times));
    clip->sourceOutMs = 1000.0 + 3'600'000.0;
    return clip;
}

TEST_F(ReframeLaneViewTest, APlayheadMoveOverALongLaneRepaintsOnlyWhatMoved) {
    // With the reframe panel closed the lane draws the same at every playhead time; open, the
    // ghost node follows the playhead. Either way the view repaints the playhead's strips and the
    // ghost's old and new places, never the lane across the view.
    for (const bool panelOpen : {false, true}) {
        SCOPED_TRACE(panelOpen ? "the reframe panel open" : "the reframe panel closed");
        show(hourLongLaneClip());
        if (panelOpen) studioFixture.studio().openInsta360Panel();
        // Timeline 3000 is source 4000, between the keyframes at 1000 and 8200. The four small
        // steps below stay in that stretch, so the keyframe in effect does not change.
        project.setPlayheadMs(3000.0);
        drainEvents();
        ASSERT_NE(rail(), nullptr);
        const int laneWidthInView = viewport()->width() - 116;
        // Makes sure that the limit below means something. Repainting the lane across the view
        // would cover over 1000 × 72 = 72,000 square px, while 80 px times the height of a view at
        // most 300 px high is no more than 24,000.
        ASSERT_GT(laneWidthInView, 1000);

        for (int step = 1; step <= 4; ++step) {
            // A new recorder for each step, so the areas do not add up over the steps. It is
            // removed from the viewport before it goes out of scope.
            PaintRecorder recorder;
            viewport()->installEventFilter(&recorder);
            project.setPlayheadMs(3000.0 + 40.0 * step);
            ASSERT_TRUE(waitUntil([&] { return !recorder.rects.empty(); }));
            drainEvents();
            viewport()->removeEventFilter(&recorder);
            // 4 px of playhead travel, and the nodes whose selection blends meanwhile (a node's
            // picture reaches 17 px either side of it): far less than the lane's 72 px rows.
            int64_t paintedArea = 0;
            for (const QRect& rect : recorder.painted()) paintedArea += int64_t{rect.width()} * rect.height();
            EXPECT_LE(paintedArea, 80 * viewport()->height()) << "step " << step;
        }
        // The new rail below is drawn with its selection settled, so the live one must have
        // finished blending before the images can match.
        ASSERT_TRUE(waitUntil([&] {
            return rail()->nodeLayer()->selectionAnimation()->state() == QAbstractAnimation::Stopped;
        }));
        drainEvents();

        // What the lane shows after those partial repaints is what a fresh lane draws.
        ReframeRail fresh(rail()->fields());
        fresh.resize(rail()->size());
        // A widget never shown lays its children out at its first render.
        (void)fresh.grab(QRect(0, 0, 1, 1));
        // Only the part in view is compared. The whole rail is 3,600,000 ms × 0.1 = 360,000 px
        // wide, far too large to render as an image.
        const QRect inView = rail()->visibleRegion().boundingRect();
        ASSERT_FALSE(inView.isEmpty());
        EXPECT_EQ(rail()->nodeLayer()->grab(inView).toImage(), fresh.nodeLayer()->grab(inView).toImage());
        EXPECT_EQ(rail()->spanLayer()->grab(inView).toImage(), fresh.spanLayer()->grab(inView).toImage());
        if (panelOpen) studioFixture.studio().closeRightPanel();
        // The view goes before the next round, as show replaces the panel state it was built on.
        view.reset();
        drainEvents();
    }
}

// After each step the lane over "k" shows what a lane made afresh from the project shows: a
// playhead move hands the lane only what it changed, an edit lays the lanes out again.
TEST_F(ReframeLaneViewTest, TheLaneShowsWhatAFreshOneDoesAfterPlayheadMovesAndEdits) {
    // One step of a script played on a single project, so the order counts. The keyframe added
    // with the playhead at 3140 lands at source 4140, and that is the time the later move names
    // when it takes it to 4600. Holding the stretch after 2000 covers timeline 1000 to 3000, where
    // the playhead goes next.
    struct Step {
        const char* name;
        std::function<void(ProjectState&, StudioState&)> run;
    };
    const auto playheadAt = [](double ms) {
        // The time is captured by value because the returned function runs long after this call
        // has ended.
        return [ms](ProjectState& project, StudioState&) { project.setPlayheadMs(ms); };
    };
    // Clip "k" plays source 1000–11000 over timeline 0–10 s; its keyframes sit at source 2000,
    // 4000, 6000 and 8000.
    const Step steps[] = {
        {"before the first keyframe", playheadAt(500)},
        {"on the first keyframe", playheadAt(1000)},
        {"between two keyframes", playheadAt(2300)},
        {"a little further", playheadAt(2340)},
        {"past the last keyframe", playheadAt(8500)},
        {"on the next clip", playheadAt(12000)},
        {"the reframe panel opened", [](ProjectState&, StudioState& studio) { studio.openInsta360Panel(); }},
        {"back in the clip with the panel open", playheadAt(3100)},
        {"a little further with the panel open", playheadAt(3140)},
        {"a drag of the picture begins", [](ProjectState& project, StudioState&) { project.setViewportDragActive(true); }},
        {"and ends", [](ProjectState& project, StudioState&) { project.setViewportDragActive(false); }},
        {"a keyframe added at the playhead",
         [](ProjectState& project, StudioState&) { project.addReframeKeyframeAtPlayhead("k"); }},
        {"moved off it", playheadAt(4700)},
        {"the keyframe in effect moved",
         [](ProjectState& project, StudioState&) { project.moveReframeKeyframe("k", 4140, 4600); }},
        {"the stretch after the first keyframe held",
         [](ProjectState& project, StudioState&) { project.setReframeKeyframeLockAfter("k", true, 2000); }},
        {"inside the held stretch", playheadAt(1500)},
        {"further inside it", playheadAt(1600)},
        {"the reframe panel closed", [](ProjectState&, StudioState& studio) { studio.closeRightPanel(); }},
        {"inside it with the panel closed", playheadAt(1700)},
        {"the selected keyframe deleted",
         [](ProjectState& project, StudioState&) { project.deleteReframeKeyframe("k"); }},
        {"moved after the delete", playheadAt(6100)},
    };
    // The full script runs for both kinds of reframing, each round with its own project load and
    // its own view.
    for (const bool flat : {false, true}) {
        SCOPED_TRACE(flat ? "flat reframing" : "360 reframing");
        const std::vector<double> times{2000, 4000, 6000, 8000};
        show(flat ? flatLaneClip(times) : laneClip(times));
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            step.run(project, studioFixture.studio());
            drainEvents();
            // The lane must be there after every step, even with the playhead on the next clip or
            // the panel closed, because "k" has keyframes throughout.
            ASSERT_NE(rail(), nullptr);
            ASSERT_TRUE(waitUntil([&] {
                return rail()->nodeLayer()->selectionAnimation()->state() == QAbstractAnimation::Stopped;
            }));
            drainEvents();
            const VideoClip::Ptr clip = project.videoClipById("k");
            const bool panelOpen = studioFixture.studio().rightPanelId() == std::string("insta360");
            // The expected lane is worked out anew from the project, with the clip fetched again
            // after the step, so it owes nothing to what the view has kept.
            const auto lane = reframeLaneFor(project, {clip, clip->timelineStartMs, clip->durationMs()}, panelOpen, 0.1);
            ASSERT_TRUE(lane);
            // Taken again in each step, since laying the lanes out may have replaced the rail that
            // an earlier reference belonged to.
            const ReframeRailFields& shown = rail()->fields();
            EXPECT_EQ(laneTimes(shown.keyframes), laneTimes(lane->keyframes));
            EXPECT_EQ(shown.playheadInClip, lane->playheadInClip);
            EXPECT_EQ(shown.adjusting, lane->adjusting);
            EXPECT_EQ(shown.selectedTimeMs, lane->selectedTimeMs);
            ReframeRail fresh({.clip = lane->clip,
                               .keyframes = lane->keyframes,
                               .label = lane->label,
                               .pxPerMs = lane->pxPerMs,
                               .affordance = lane->affordance,
                               .playheadInClip = lane->playheadInClip,
                               .adjusting = lane->adjusting,
                               .selectedTimeMs = lane->selectedTimeMs});
            fresh.resize(rail()->size());
            // A widget never shown lays its children out at its first render.
            (void)fresh.grab(QRect(0, 0, 1, 1));
            // This rail is only 1000 px wide, so all of it can be compared, including parts
            // outside the view.
            const QRect whole = rail()->rect();
            EXPECT_EQ(rail()->spanLayer()->grab(whole).toImage(), fresh.spanLayer()->grab(whole).toImage());
            EXPECT_EQ(rail()->nodeLayer()->grab(whole).toImage(), fresh.nodeLayer()->grab(whole).toImage());
            // The images do not show where a press would land, so the order and times of the hit
            // areas are compared on their own.
            std::vector<double> hitTimes;
            for (ReframeRailHitArea* area : rail()->hitAreas()) hitTimes.push_back(area->keyframe()->sourceTimeMs);
            std::vector<double> freshHitTimes;
            for (ReframeRailHitArea* area : fresh.hitAreas()) freshHitTimes.push_back(area->keyframe()->sourceTimeMs);
            EXPECT_EQ(hitTimes, freshHitTimes);
        }
        // The script closes the panel itself. This keeps the next round starting with it closed if
        // the steps are changed to end with it open.
        if (studioFixture.studio().rightPanelId() == std::string("insta360")) studioFixture.studio().closeRightPanel();
        view.reset();
        drainEvents();
    }
}

// The filmstrip of a clip on a spherical asset comes with a function giving the view direction at
// a source time, and that of a clip on a flat asset comes without one. No view or panel is needed.
TEST(VideoClipFilmstrip, A360ClipHandsItsViewAtEachSourceTime) {
    ProjectState project(nullptr);
    Project loaded;
    auto asset = std::make_shared<MediaAsset>(*mediaAsset("asset-1", 5760, 2880, 0, "/media/ride.mp4"));
    asset->spherical = SphericalAssetInfo{};
    loaded.assets = makeSharedList<MediaAsset::Ptr>({asset, mediaAsset("flat", 1920, 1080)});
    auto flat = std::make_shared<VideoClip>(*videoClip("f", 10000, 1000, 0, 0, "flat"));
    loaded.timeline = timelineOf({laneClip({2000, 6000}), flat});
    project.loadProject(loaded);
    const VisibleContentWindow window{.left = 116, .right = 1300};
    const auto spherical = buildVideoClipFilmstrip(project, *project.videoClipById("k"), 0.1, false, window, {});
    // Must hold before the calls below, since an empty function cannot be called.
    ASSERT_TRUE(spherical.viewportAtSourceMs);
    // The argument is source time, not timeline time, and the helper's yaw is that time divided by
    // 100, so 2000 gives 20 and 6000 gives 60.
    EXPECT_DOUBLE_EQ(spherical.viewportAtSourceMs(2000).yawDeg, 20.0);
    EXPECT_DOUBLE_EQ(spherical.viewportAtSourceMs(6000).yawDeg, 60.0);
    EXPECT_FALSE(
        buildVideoClipFilmstrip(project, *project.videoClipById("f"), 0.1, false, window, {}).viewportAtSourceMs);
}

}  // namespace
}  // namespace orvelle
