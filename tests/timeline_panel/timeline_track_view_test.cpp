#include <QPaintEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/golden_image.h"
#include "support/timeline_builders.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/panel_test_values.h"
#include "timeline_panel/view/timeline_track_view.h"

namespace orvelle {
namespace {

// Records the regions a widget paints.
class PaintRecorder : public QObject {
public:
    std::vector<QRect> rects;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            for (const QRect& rect : static_cast<QPaintEvent*>(event)->region()) rects.push_back(rect);
        }
        return false;
    }
};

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

// Overlay rows 0 and 1, a GPS clip, video tracks 0 and 1, one audio track, the playhead at 3 s.
TEST_F(TimelineTrackViewTest, MixedProjectLooksRight) {
    using namespace testing;
    project.applyTimeline(
        timelineOf({videoClip("main", 0, 6000), videoClip("next", 6000, 4000), videoClip("upper", 1000, 2000, 1)},
                   {overlayClip("o", 0, 0, 3000), overlayClip("p", 1, 2000, 9000)})
            ->copyWith({.gpsStagingClips = makeSharedList<GpsStagingClip::Ptr>({stagingClip("g", "gps", 0, 0, 4000)}),
                        .audioTracks = makeSharedList<AudioTrack::Ptr>({panelAudioTrack("t1")}),
                        .audioClips = makeSharedList<AudioClip::Ptr>({audioClip("a", 500, 2500, "t1")})}));
    project.setPlayheadMs(3000.0);
    view.resize(700, 420);
    testing::drainEvents();
    EXPECT_TRUE(matchesGolden(view.grab().toImage(), "timeline_track_view_mixed", 12, 0.01));
}

}  // namespace
}  // namespace orvelle
