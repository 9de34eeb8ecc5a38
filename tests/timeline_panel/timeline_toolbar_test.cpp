/*
 * Drives a whole timeline panel with button clicks and checks that the toolbar, the empty hint and
 * the zoom follow the project. After a change of the timeline the pending events are drained
 * before the widgets are read.
 */
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/timeline_builders.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/view/timeline_panel.h"
#include "timeline_panel/view/timeline_toolbar.h"
#include "timeline_panel/view/timeline_track_view.h"

namespace orvelle {
namespace {

// 9,600 ms round up to 10 s, and 4,500,000 ms stay 75 minutes instead of turning into hours.
TEST(TimelineToolbar, SummaryCountsVideoClipsAndTheLength) {
    EXPECT_EQ(TimelineToolbar::summaryText(0, 0.0), QStringLiteral("0 clips · 0:00"));
    EXPECT_EQ(TimelineToolbar::summaryText(1, 9600.0), QStringLiteral("1 clip · 0:10"));
    EXPECT_EQ(TimelineToolbar::summaryText(3, 4500000.0), QStringLiteral("3 clips · 75:00"));
}

TEST(TimelinePanel, ToolbarFollowsTheProjectAndZooms) {
    ProjectState project(nullptr);
    TimelinePanelState state(project);
    TimelinePanel panel(project, state);
    panel.resize(900, 300);
    panel.show();
    // isVisible() is false for a child of a window that is not shown, so the panel must be up
    // before the hint is checked.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    TimelineToolbar& toolbar = *panel.toolbar();

    EXPECT_TRUE(panel.emptyHint()->isVisible());
    EXPECT_FALSE(toolbar.button("Undo")->isEnabled());
    EXPECT_FALSE(toolbar.button("Split tool")->isEnabled());

    // A quarter of 784 px is 196, and 196 px / 100,000 ms gives the 0.00196 expected below.
    project.applyTimeline(testing::timelineOf({testing::videoClip("v", 0, 100000)}));
    testing::drainEvents();
    EXPECT_FALSE(panel.emptyHint()->isVisible());
    EXPECT_TRUE(toolbar.button("Undo")->isEnabled());
    EXPECT_TRUE(toolbar.button("Split tool")->isEnabled());
    // The first clip spans a quarter of the 784 px right of the headers.
    EXPECT_DOUBLE_EQ(project.timelinePxPerMs(), 0.00196);

    const double before = project.timelinePxPerMs();
    QTest::mouseClick(toolbar.button("Zoom in"), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(project.timelinePxPerMs(), before * 1.3);
    QTest::mouseClick(toolbar.button("Zoom out"), Qt::LeftButton);
    // The steps are not inverses: in and then out leaves 0.91 of the zoom.
    EXPECT_DOUBLE_EQ(project.timelinePxPerMs(), before * 1.3 * 0.7);

    // One undo empties the timeline, so the zoom clicks left no undo steps of their own.
    QTest::mouseClick(toolbar.button("Undo"), Qt::LeftButton);
    testing::drainEvents();
    EXPECT_TRUE(panel.emptyHint()->isVisible());
    EXPECT_TRUE(toolbar.button("Redo")->isEnabled());
}

}  // namespace
}  // namespace orvelle
