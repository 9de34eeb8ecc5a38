#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <vector>

#include "state/model/project_state.h"
#include "theme/paint/studio_theme.h"
#include "support/event_loop.h"
#include "support/golden_image.h"
#include "support/paint_recorder.h"
#include "support/region_colours.h"
#include "support/timeline_builders.h"
#include "timeline/model/overlay_timeline_drag_payload.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/panel_test_values.h"
#include "timeline_panel/view/timeline_track_view.h"

namespace orvelle {
namespace {

using testing::PaintRecorder;

// The body of a panel over a 10 s timeline at 0.04 px per ms (it ends at x = 516), shown
// offscreen, with the workspace's seeks recorded.
class TimelineTrackViewTest : public ::testing::Test {
protected:
    TimelineTrackViewTest() {
        ProjectWorkspaceHooks hooks;
        hooks.seekTimelineMs = [this](double ms) {
            seeks.push_back(ms);
            return QtFuture::makeReadyFuture();
        };
        hooks.requestTimelinePreviewSeek = [this](double ms) {
            previewSeeks.push_back(ms);
            return QtFuture::makeReadyFuture();
        };
        project.setWorkspaceHooks(std::move(hooks));
        // A zoom of the user's: the first-clip fit leaves it alone.
        project.setTimelinePxPerMs(0.05);
        project.setTimelinePxPerMs(0.04);
        project.applyTimeline(testing::timelineOf({testing::videoClip("v", 0, 10000)}));
        view.resize(900, 320);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        testing::drainEvents();
    }

    QWidget* viewport() { return view.viewport(); }

    ProjectState project{nullptr};
    TimelinePanelState panel{project};
    TimelineTrackView view{project, panel};
    std::vector<double> seeks;
    std::vector<double> previewSeeks;
};

TEST_F(TimelineTrackViewTest, MovingThePlayheadRepaintsOnlyItsStrip) {
    PaintRecorder recorder;
    viewport()->installEventFilter(&recorder);
    const QRect before = view.hitRegion("timeline-playhead-handle");
    project.setPlayheadMs(2000.0);
    const QRect after = view.hitRegion("timeline-playhead-handle");
    ASSERT_TRUE(testing::waitUntil([&] { return !recorder.rects.empty(); }));
    testing::drainEvents();
    const QRect allowed = before | after;
    for (const QRect& rect : recorder.rects) EXPECT_TRUE(allowed.contains(rect)) << rect.x() << "+" << rect.width();
    EXPECT_LT(allowed.width(), 120);
    EXPECT_EQ(QRectF(after).center().x(), 196.0);  // 2000 ms × 0.04 + 116
    viewport()->removeEventFilter(&recorder);
}

TEST_F(TimelineTrackViewTest, TheGrabZoneFollowsThePlayheadWithEightPixelsSlop) {
    project.setPlayheadMs(5000.0);
    const double x = 5000.0 * 0.04 + 116.0;
    struct Case {
        double dx;
        bool grabs;
    };
    for (const Case& c : {Case{8.0, true}, Case{-8.0, true}, Case{8.01, false}, Case{-8.01, false}}) {
        EXPECT_EQ(view.playheadGrabsAt(QPointF(x + c.dx, 100.0)), c.grabs) << c.dx;
    }
}

TEST_F(TimelineTrackViewTest, RulerTapsSeekWithinTheTimeline) {
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, QPoint(50, 10));
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, QPoint(800, 10));
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, QPoint(216, 10));
    // An empty spot of the stack seeks too.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, QPoint(316, 290));
    EXPECT_EQ(seeks, (std::vector<double>{0.0, 10000.0, 2500.0, 5000.0}));
    EXPECT_EQ(project.playheadMs(), 5000.0);
    EXPECT_TRUE(previewSeeks.empty());
}

TEST_F(TimelineTrackViewTest, APressThatTravelsOnTheEmptyAreaIsNoTap) {
    QTest::mousePress(viewport(), Qt::LeftButton, {}, QPoint(316, 290));
    QTest::mouseMove(viewport(), QPoint(340, 290));
    QTest::mouseMove(viewport(), QPoint(380, 290));
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, QPoint(380, 290));
    EXPECT_TRUE(seeks.empty());
    EXPECT_EQ(project.playheadMs(), 0.0);
}

// Under the hint of an empty timeline there is no ruler or track: presses, drags and wheels do
// nothing (without an end, a press would otherwise seek past it).
TEST_F(TimelineTrackViewTest, AnEmptyTimelineTakesNoPointer) {
    project.applyTimeline(testing::timelineOf({}));
    testing::drainEvents();
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, QPoint(800, 10));
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, QPoint(600, 200));
    QTest::mousePress(viewport(), Qt::LeftButton, {}, QPoint(300, 10));
    QTest::mouseMove(viewport(), QPoint(500, 10));
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, QPoint(500, 10));
    QWheelEvent wheel(QPointF(400, 200), viewport()->mapToGlobal(QPointF(400, 200)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport(), &wheel);
    EXPECT_TRUE(seeks.empty());
    EXPECT_TRUE(previewSeeks.empty());
    EXPECT_EQ(project.playheadMs(), 0.0);
    EXPECT_EQ(panel.horizontalScroll().offset, 0.0);
}

// The rows of a 100 s timeline fit the view; its time axis does not.
TEST_F(TimelineTrackViewTest, AVerticalWheelScrollsTimeAndAVerticalTrackpadPanDoesNot) {
    project.applyTimeline(testing::timelineOf({testing::videoClip("v", 0, 100000)}));
    testing::drainEvents();
    const auto wheel = [&](QPoint pixelDelta, QPoint angleDelta, Qt::ScrollPhase phase) {
        QWheelEvent event(QPointF(400, 200), viewport()->mapToGlobal(QPointF(400, 200)), pixelDelta, angleDelta,
                          Qt::NoButton, Qt::NoModifier, phase, false);
        QApplication::sendEvent(viewport(), &event);
        return panel.horizontalScroll().offset;
    };
    EXPECT_EQ(wheel(QPoint(), QPoint(0, -120), Qt::NoScrollPhase), 120.0) << "a notch towards the user: later";
    EXPECT_EQ(wheel(QPoint(0, -30), QPoint(0, -30), Qt::ScrollUpdate), 120.0) << "a vertical pan";
    EXPECT_EQ(wheel(QPoint(-40, 5), QPoint(-40, 5), Qt::ScrollUpdate), 160.0) << "fingers to the left: later";
    EXPECT_EQ(panel.verticalScroll().offset, 0.0);
}

// Scrolled sideways, the ruler slides under the corner above the track-header column: neither a
// tick nor a label shows there, while right of the column the ruler goes on.
TEST_F(TimelineTrackViewTest, ScrolledSidewaysTheRulerStaysRightOfTheHeaderColumn) {
    project.setTimelinePxPerMs(0.2);
    testing::drainEvents();
    const auto ink = [](const QColor& colour) { return testing::colourDistance(colour, QColor(theme::kSurface)) > 30; };
    const QRect corner(0, 0, 116, 22);
    const QRect ruler(116, 0, 300, 22);
    // Ticks 200 px apart: at 250 one stands at x 66 with its label after it; at 333.5 one stands
    // just left of the view, its label reaching into the corner.
    for (double offset : {250.0, 333.5}) {
        panel.setHorizontalScrollOffset(offset);
        testing::drainEvents();
        ASSERT_EQ(panel.horizontalScroll().offset, offset);
        const QImage shown = viewport()->grab().toImage();
        EXPECT_TRUE(testing::boundsWhere(shown, corner, ink).isEmpty())
            << offset << ": ruler ink over the header column at " << testing::boundsWhere(shown, corner, ink).x();
        EXPECT_FALSE(testing::boundsWhere(shown, ruler, ink).isEmpty()) << offset << ": no ruler right of the column";
    }
}

TEST_F(TimelineTrackViewTest, DraggingTheRulerScrubsAndCommits) {
    QTest::mousePress(viewport(), Qt::LeftButton, {}, QPoint(216, 10));
    QTest::mouseMove(viewport(), QPoint(266, 10));
    QTest::mouseMove(viewport(), QPoint(316, 10));
    EXPECT_TRUE(project.scrubbing());
    EXPECT_EQ(project.playheadMs(), 5000.0);
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, QPoint(316, 10));
    EXPECT_FALSE(project.scrubbing());
    ASSERT_FALSE(previewSeeks.empty());
    EXPECT_EQ(previewSeeks.front(), 2500.0);
    EXPECT_EQ(seeks, std::vector<double>{5000.0});
}

TEST_F(TimelineTrackViewTest, TheHoverMarkerFollowsThePointerAndRepaintsOnlyItsStrip) {
    QTest::mouseMove(viewport(), QPoint(300, 150));
    ASSERT_EQ(panel.hoverX(), 300.0);
    testing::drainEvents();
    EXPECT_EQ(panel.hoverMs(), 4600.0);  // (300 - 116) / 0.04, taken after the frame

    PaintRecorder recorder;
    viewport()->installEventFilter(&recorder);
    QTest::mouseMove(viewport(), QPoint(340, 150));
    ASSERT_TRUE(testing::waitUntil([&] { return !recorder.rects.empty(); }));
    const QRect strip = view.hitRegion("timeline-hover-marker");
    EXPECT_TRUE(strip.contains(340, 150));
    for (const QRect& rect : recorder.rects) EXPECT_LT(rect.width(), 40) << "only the marker's old and new strip";
    viewport()->removeEventFilter(&recorder);

    // Over the header column the hover ends; so it does when the pointer leaves.
    QTest::mouseMove(viewport(), QPoint(115, 150));
    EXPECT_FALSE(panel.hoverX().has_value());
    EXPECT_TRUE(view.hitRegion("timeline-hover-marker").isNull());
    QTest::mouseMove(viewport(), QPoint(116, 150));
    testing::drainEvents();
    EXPECT_EQ(panel.hoverMs(), 0.0);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(viewport(), &leave);
    EXPECT_FALSE(panel.hoverMs().has_value());
}

TEST_F(TimelineTrackViewTest, TheSnapGuideRepaintsOnlyItsStrip) {
    PaintRecorder recorder;
    viewport()->installEventFilter(&recorder);
    panel.setSnapGuide(5000.0);
    ASSERT_TRUE(testing::waitUntil([&] { return !recorder.rects.empty(); }));
    const QRect guide = view.hitRegion("timeline-snap-guide");
    EXPECT_EQ(QRectF(guide).center().x(), 316.0);  // 5000 ms × 0.04 + 116
    for (const QRect& rect : recorder.rects) EXPECT_TRUE(guide.contains(rect));
    viewport()->removeEventFilter(&recorder);
    panel.clearDragState();
    testing::drainEvents();
    EXPECT_TRUE(view.hitRegion("timeline-snap-guide").isNull());
}

TEST_F(TimelineTrackViewTest, AnOverlayDragLightsTheContentAndOtherDragsDoNot) {
    const auto dragOver = [&](QMimeData& mime) {
        QDragEnterEvent enter(QPoint(300, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &enter);
        return enter.isAccepted();
    };
    QMimeData text;
    text.setText(QStringLiteral("not ours"));
    EXPECT_FALSE(dragOver(text));
    EXPECT_FALSE(view.dragHighlighted());

    QMimeData overlay;
    writeOverlayTimelineDragPayload(overlay, OverlayTimelineDragPayload{.overlayId = "stopwatch"});
    EXPECT_TRUE(dragOver(overlay));
    EXPECT_TRUE(view.dragHighlighted());
    QDragLeaveEvent leave;
    QApplication::sendEvent(viewport(), &leave);
    EXPECT_FALSE(view.dragHighlighted());

    project.applyTimeline(testing::timelineOf({}));
    EXPECT_FALSE(dragOver(overlay)) << "an overlay needs footage under it";
}

// The clip "v" lies at x 116–514 of the viewport, its row at y 36–108.
TEST_F(TimelineTrackViewTest, ClipBoxesSelectTrimAndClose) {
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, QPoint(300, 70));
    EXPECT_EQ(project.selectedClipId(), std::optional<std::string>("v"));
    EXPECT_TRUE(seeks.empty()) << "a click on a clip does not seek";

    // The end handle pulled 40 px left: 1 s shorter, one undo step.
    const std::size_t undoBefore = project.undoStack().size();
    QTest::mousePress(viewport(), Qt::LeftButton, {}, QPoint(510, 70));
    QTest::mouseMove(viewport(), QPoint(490, 70));
    QTest::mouseMove(viewport(), QPoint(470, 70));
    testing::drainEvents();
    EXPECT_DOUBLE_EQ(project.videoClipById("v")->sourceOutMs, 10000.0) << "the project waits for the release";
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, QPoint(470, 70));
    EXPECT_DOUBLE_EQ(project.videoClipById("v")->sourceOutMs, 9000.0);
    EXPECT_EQ(project.undoStack().size(), undoBefore + 1);

    // The close button of the selected clip: 14 px, 5 px from the top and 10 px from the right.
    testing::drainEvents();
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, QPoint(474 - 17, 36 + 12));
    EXPECT_TRUE(project.timeline()->videoClips->empty());
}

// "s" lasts 200 ms, 8 px at this zoom: its box is still 28 px wide (x 516–544), and even selected
// it has no close button, so a click where the button would sit only selects.
TEST_F(TimelineTrackViewTest, AShortClipKeepsTwentyEightPixelsAndNoCloseButton) {
    using namespace testing;
    project.applyTimeline(timelineOf({videoClip("v", 0, 10000), videoClip("s", 10000, 200)}));
    project.selectVideoClip("s");
    testing::drainEvents();
    const QImage shown = viewport()->grab().toImage();
    const QColor background = shown.pixelColor(560, 70);
    EXPECT_NE(shown.pixelColor(540, 70), background) << "the box reaches 28 px";
    EXPECT_EQ(shown.pixelColor(548, 70), background);

    QTest::mouseClick(viewport(), Qt::LeftButton, {}, QPoint(544 - 17, 36 + 12));
    EXPECT_NE(project.videoClipById("s"), nullptr);
    EXPECT_EQ(project.selectedClipId(), std::optional<std::string>("s"));
}

TEST_F(TimelineTrackViewTest, MovingAClipUpShowsItsGhostAndCreatesTheRow) {
    using namespace testing;
    project.applyTimeline(timelineOf({videoClip("a", 0, 4000), videoClip("b", 4000, 6000)}));
    testing::drainEvents();
    // "b" lies at x 276–514 of the main row (y 36–108); above y 36 a new row.
    QTest::mousePress(viewport(), Qt::LeftButton, {}, QPoint(400, 70));
    QTest::mouseMove(viewport(), QPoint(404, 60));
    QTest::mouseMove(viewport(), QPoint(440, 30));
    testing::drainEvents();
    ASSERT_TRUE(panel.videoDragPreview().has_value());
    EXPECT_EQ(panel.videoDragPreview()->label, QStringLiteral("Create V2"));
    EXPECT_TRUE(matchesGolden(view.grab().toImage(), "timeline_track_view_video_move", 12, 0.01));
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, QPoint(440, 30));
    EXPECT_EQ(project.videoClipById("b")->trackIndex, 1);
    EXPECT_DOUBLE_EQ(project.videoClipById("b")->timelineStartMs, 5000.0);  // 40 px later
    EXPECT_FALSE(panel.videoDragPreview().has_value());
}

// Deleting "b" would take the overlay "onB" and the audio clip "aB" along, which then have a red
// border until the selection moves on.
TEST_F(TimelineTrackViewTest, WhatDeletingTheSelectedClipTakesAlongIsRed) {
    using namespace testing;
    project.applyTimeline(
        timelineOf({videoClip("a", 0, 3000), videoClip("b", 3000, 3000)},
                   {overlayClip("onB", 0, 3500, 4500, "airspeed")})
            ->copyWith({.audioTracks = makeSharedList<AudioTrack::Ptr>({panelAudioTrack("t1")}),
                        .audioClips = makeSharedList<AudioClip::Ptr>({audioClip("aB", 3200, 2000, "t1")})}));
    testing::drainEvents();
    // Viewport points: the left edges of "onB" (x 256, y 31–65) and "aB" (x 244, y 163–201).
    const QPoint overlayEdge(256, 48);
    const QPoint overlayInside(275, 48);
    const QPoint audioEdge(244, 182);
    // The audio clip's red, or the overlay clip's light red.
    const auto isRed = [](QColor colour) { return colour.red() > 200 && colour.red() - colour.green() > 60; };

    QImage shown = viewport()->grab().toImage();
    EXPECT_FALSE(isRed(shown.pixelColor(overlayEdge)));
    EXPECT_FALSE(isRed(shown.pixelColor(audioEdge)));

    project.selectVideoClip("b");
    // The marks follow the selection once the delete's ripple, worked out beside the UI thread, is in.
    ASSERT_TRUE(testing::waitUntil([&] { return panel.deletePreviewIds().size() == 2; }));
    testing::drainEvents();
    shown = viewport()->grab().toImage();
    EXPECT_TRUE(isRed(shown.pixelColor(overlayEdge)));
    EXPECT_TRUE(isRed(shown.pixelColor(audioEdge)));
    EXPECT_FALSE(isRed(shown.pixelColor(overlayInside))) << "only the border";

    project.selectVideoClip("a");
    testing::drainEvents();
    shown = viewport()->grab().toImage();
    EXPECT_FALSE(isRed(shown.pixelColor(overlayEdge)));
    EXPECT_FALSE(isRed(shown.pixelColor(audioEdge)));
}

// Overlay rows 0 and 1, a GPS clip, video tracks 0 and 1, one audio track, the playhead at 3 s.
TEST_F(TimelineTrackViewTest, MixedProjectLooksRight) {
    using namespace testing;
    project.applyTimeline(
        timelineOf({videoClip("main", 0, 6000), videoClip("next", 6000, 4000), videoClip("upper", 1000, 2000, 1)},
                   {overlayClip("o", 0, 0, 3000, "airspeed"), overlayClip("p", 1, 2000, 9000, "map")})
            ->copyWith({.gpsStagingClips = makeSharedList<GpsStagingClip::Ptr>({stagingClip("g", "gps", 0, 0, 4000)}),
                        .audioTracks = makeSharedList<AudioTrack::Ptr>({panelAudioTrack("t1")}),
                        .audioClips = makeSharedList<AudioClip::Ptr>({audioClip("a", 500, 2500, "t1")})}));
    project.setPlayheadMs(3000.0);
    view.resize(700, 420);
    testing::drainEvents();
    EXPECT_TRUE(matchesGolden(view.grab().toImage(), "timeline_track_view_mixed", 12, 0.01));

    // Scrolled, the header column stays at the left edge over the clips; the hover marker, the
    // snap guide and an overlay drag's highlight lie over everything.
    project.setTimelinePxPerMs(0.1);
    testing::drainEvents();
    panel.setHorizontalScrollOffset(300.0);
    QTest::mouseMove(viewport(), QPoint(560, 200));
    panel.setSnapGuide(6000.0);
    QMimeData overlay;
    writeOverlayTimelineDragPayload(overlay, OverlayTimelineDragPayload{.overlayId = "stopwatch"});
    QDragEnterEvent enter(QPoint(300, 100), Qt::CopyAction, &overlay, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport(), &enter);
    testing::drainEvents();
    EXPECT_EQ(view.hitRegion("timeline-track-headers").left(), 0);
    EXPECT_TRUE(matchesGolden(view.grab().toImage(), "timeline_track_view_scrolled_layers", 12, 0.01));
}

}  // namespace
}  // namespace orvelle
