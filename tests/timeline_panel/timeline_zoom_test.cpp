#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "state/model/project_state.h"
#include "support/timeline_builders.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/panel_test_values.h"

namespace orvelle {
namespace {

using testing::timelineOf;
using testing::videoClip;

// A panel whose after-frame work waits until the test runs it.
class TimelineZoomTest : public ::testing::Test {
protected:
    void runFrameEnd() {
        auto tasks = std::exchange(afterFrame, {});
        for (auto& task : tasks) task();
    }
    // A layout pass of `timeline` offered `width` px, taken by the panel, with the view attached.
    TimelineLayout pass(const Timeline::Ptr& timeline, double width = 1236.0) {
        TimelineLayout layout(timeline, {.projectPxPerMs = project.timelinePxPerMs(), .maxWidthPx = width});
        panel.takeLayoutPass(layout, width);
        panel.attachHorizontalScroll(layout.contentWidth(), width - kTimelineHeaderWidthPx);
        return layout;
    }
    double viewXOf(double ms) const {
        return ms * project.timelinePxPerMs() + kTimelineHeaderWidthPx - panel.horizontalScroll().offset;
    }

    ProjectState project{nullptr};
    std::vector<std::function<void()>> afterFrame;
    TimelinePanelState panel{project, {.afterThisFrame = [this](QObject*, std::function<void()> task) {
                                 afterFrame.push_back(std::move(task));
                             }}};
};

TEST_F(TimelineZoomTest, ButtonsStepTheZoomWithinItsLimits) {
    QSignalSpy revisions(&project, &ProjectState::zoomRevisionChanged);
    panel.zoomIn();
    EXPECT_DOUBLE_EQ(project.timelinePxPerMs(), 0.052);
    project.setTimelinePxPerMs(0.04);
    panel.zoomOut();
    EXPECT_DOUBLE_EQ(project.timelinePxPerMs(), 0.028);

    project.setTimelinePxPerMs(2.0);
    revisions.clear();
    panel.zoomIn();
    EXPECT_EQ(project.timelinePxPerMs(), 2.0);
    EXPECT_EQ(revisions.count(), 0);  // already at the top: no second notification

    // 560 s in 1,236 px: the whole timeline in a tenth of the 1,120 px right of the headers.
    const TimelineLayout layout = pass(timelineOf({videoClip("v", 0, 560000)}));
    EXPECT_DOUBLE_EQ(layout.minimumPxPerMs(), 0.0002);
    project.setTimelinePxPerMs(0.00025);
    panel.zoomOut();
    EXPECT_DOUBLE_EQ(project.timelinePxPerMs(), 0.0002);
}

TEST_F(TimelineZoomTest, ZoomKeepsTheAnchorInPlace) {
    project.setTimelinePxPerMs(0.04);
    pass(timelineOf({videoClip("v", 0, 200000)}));
    project.setPlayheadMs(4600.0);  // at 300 px in the view
    ASSERT_DOUBLE_EQ(viewXOf(4600.0), 300.0);
    panel.zoomIn();
    EXPECT_NEAR(viewXOf(4600.0), 300.0, 1e-9);

    panel.setHorizontalScrollOffset(2000.0);
    panel.zoomTo(0.1, panel.lastMinimumPxPerMs(), 30000.0, 300.0);
    EXPECT_NEAR(viewXOf(30000.0), 300.0, 1e-9);

    // Near the start the scroll range ends first: the offset stops at 0.
    panel.zoomTo(0.01, panel.lastMinimumPxPerMs(), 30000.0, 1000.0);
    EXPECT_EQ(panel.horizontalScroll().offset, 0.0);
}

TEST_F(TimelineZoomTest, FirstClipsFitAQuarterOfTheWidthOnce) {
    pass(timelineOf({}));
    pass(timelineOf({videoClip("late", 90000, 10000), videoClip("first", 0, 40000)}));
    ASSERT_EQ(afterFrame.size(), 1u);
    runFrameEnd();
    EXPECT_DOUBLE_EQ(project.timelinePxPerMs(), 0.007);  // 1,120 px × 0.25 over 40 s
    EXPECT_EQ(panel.horizontalScroll().offset, 0.0);

    // More clips later, or the clips gone and back, leave the chosen zoom alone.
    pass(timelineOf({videoClip("first", 0, 40000), videoClip("more", 40000, 5000)}));
    pass(timelineOf({}));
    pass(timelineOf({videoClip("again", 0, 1000)}));
    runFrameEnd();
    EXPECT_DOUBLE_EQ(project.timelinePxPerMs(), 0.007);
}

TEST_F(TimelineZoomTest, AZoomBelowTheMinimumIsRaisedAfterTheFrame) {
    project.setTimelinePxPerMs(0.04);
    pass(timelineOf({videoClip("v", 0, 1000)}));
    runFrameEnd();
    project.setTimelinePxPerMs(0.00001);
    pass(timelineOf({videoClip("v", 0, 1000), videoClip("w", 1000, 559000)}));
    runFrameEnd();
    EXPECT_DOUBLE_EQ(project.timelinePxPerMs(), 0.0002);
}

TEST_F(TimelineZoomTest, WheelScrollsRowsWhenTheyOverflowElseTime) {
    pass(timelineOf({videoClip("v", 0, 200000)}));
    panel.attachVerticalScroll(400.0, 300.0);
    panel.handleWheel(0.0, 120.0);
    EXPECT_EQ(panel.verticalScroll().offset, 100.0);  // clamped to the 100 px overflow
    EXPECT_EQ(panel.horizontalScroll().offset, 0.0);

    panel.attachVerticalScroll(200.0, 300.0);
    panel.handleWheel(0.0, 120.0);
    EXPECT_EQ(panel.horizontalScroll().offset, 120.0);
    panel.handleWheel(-50.0, 10.0);
    EXPECT_EQ(panel.horizontalScroll().offset, 70.0);

    for (double bad : {testing::kPanelNaN, testing::kPanelInf}) {
        panel.handleWheel(bad, 0.0);
        panel.handleWheel(0.0, bad);
    }
    EXPECT_EQ(panel.horizontalScroll().offset, 70.0);
    EXPECT_EQ(project.timelinePxPerMs(), 0.04);  // a wheel never zooms
}

TEST_F(TimelineZoomTest, PinchZoomsAroundThePointerAndSmallStepsPan) {
    project.setTimelinePxPerMs(0.04);
    pass(timelineOf({videoClip("v", 0, 200000)}));
    panel.setHorizontalScrollOffset(500.0);
    const double anchorMs = (300.0 + 500.0 - kTimelineHeaderWidthPx) / 0.04;

    panel.beginPinch(300.0);
    panel.updatePinch(1.0005, 10.0, 0.0);  // under the step: a pan
    EXPECT_EQ(panel.horizontalScroll().offset, 490.0);
    EXPECT_FALSE(panel.isPinching());
    panel.updatePinch(0.0, -20.0, 0.0);  // no scale: a pan too
    EXPECT_EQ(panel.horizontalScroll().offset, 510.0);

    panel.updatePinch(1.5, 0.0, 0.0);
    EXPECT_TRUE(panel.isPinching());
    EXPECT_DOUBLE_EQ(project.timelinePxPerMs(), 0.06);
    EXPECT_NEAR(viewXOf(anchorMs), 300.0, 1e-9);
    panel.updatePinch(3.0, 0.0, 0.0);  // relative to the previous update
    EXPECT_DOUBLE_EQ(project.timelinePxPerMs(), 0.12);
    panel.updatePinch(testing::kPanelNaN, 0.0, 0.0);
    EXPECT_DOUBLE_EQ(project.timelinePxPerMs(), 0.12);
    panel.endPinch();
    EXPECT_FALSE(panel.isPinching());
}

}  // namespace
}  // namespace orvelle
