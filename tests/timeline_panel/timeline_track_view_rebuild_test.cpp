#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/paint_recorder.h"
#include "support/timeline_builders.h"
#include "theme/paint/studio_theme.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/view/timeline_track_view.h"

namespace orvelle {
namespace {

using namespace testing;

// The body of a panel at 0.04 px per ms (a clip at t ms starts at x = 116 + 0.04 t), shown
// offscreen, over clips of two assets, with the workspace's seeks recorded.
class TimelineTrackViewRebuildTest : public ::testing::Test {
protected:
    TimelineTrackViewRebuildTest() {
        ProjectWorkspaceHooks hooks;
        hooks.seekTimelineMs = [this](double ms) {
            seeks.push_back(ms);
            return QtFuture::makeReadyFuture();
        };
        project.setWorkspaceHooks(std::move(hooks));
        Project loaded;
        loaded.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("asset-a", 1920, 1080, 0, "/media/a.mp4"),
                                                         mediaAsset("asset-b", 1920, 1080, 0, "/media/b.mp4")});
        loaded.timeline = timelineOf({videoClip("a1", 0, 3000, 0, 0.0, "asset-a"),
                                      videoClip("b1", 3000, 3000, 0, 0.0, "asset-b"),
                                      videoClip("a2", 6000, 3000, 0, 0.0, "asset-a")});
        project.loadProject(loaded);
        // A zoom of the user's: the first-clip fit leaves it alone.
        project.setTimelinePxPerMs(0.05);
        project.setTimelinePxPerMs(0.04);
        view.resize(900, 320);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        drainEvents();
    }

    // Where a clip's box starts in the view, within a pixel of `ms` on the ruler.
    bool boxStartsAt(const char* clipId, double ms) {
        const QRect box = view.hitRegion(QStringLiteral("video-clip-") + QLatin1String(clipId));
        return !box.isEmpty() && std::abs(box.left() - (kTimelineHeaderWidthPx + 0.04 * ms)) <= 1.0;
    }

    ProjectState project{nullptr};
    TimelinePanelState panel{project};
    TimelineTrackView view{project, panel};
    std::vector<double> seeks;
};

TEST_F(TimelineTrackViewRebuildTest, ChangesToldInOneTurnCostOneRebuildThatShowsTheLast) {
    int told = 0;
    QObject::connect(&project, &ProjectState::changed, [&told] { ++told; });
    const int before = view.rebuildCount();
    project.applyTimeline(timelineOf({videoClip("a1", 0, 3000, 0, 0.0, "asset-a")}));
    project.applyTimeline(timelineOf(
        {videoClip("a1", 0, 3000, 0, 0.0, "asset-a"), videoClip("w", 3000, 4000, 0, 0.0, "asset-b")}));
    project.selectVideoClip("w");
    ASSERT_GE(told, 3);
    drainEvents();
    EXPECT_EQ(view.rebuildCount(), before + 1);

    EXPECT_TRUE(boxStartsAt("w", 3000.0));
    EXPECT_TRUE(view.hitRegion(QStringLiteral("video-clip-b1")).isEmpty());
    // Painted as well: the box of the new clip is no longer the bare surface.
    const QRect box = view.hitRegion(QStringLiteral("video-clip-w"));
    const QImage picture = view.viewport()->grab().toImage();
    EXPECT_NE(picture.pixelColor(box.center()).rgb(), QColor(theme::kSurface).rgb());
}

TEST_F(TimelineTrackViewRebuildTest, WhatReadsTheViewBeforeTheQueuedRebuildSeesTheNewProject) {
    const int before = view.rebuildCount();
    project.applyTimeline(timelineOf(
        {videoClip("a1", 0, 3000, 0, 0.0, "asset-a"), videoClip("b1", 5000, 3000, 0, 0.0, "asset-b")}));
    project.applyTimeline(timelineOf(
        {videoClip("a1", 0, 3000, 0, 0.0, "asset-a"), videoClip("b1", 6000, 3000, 0, 0.0, "asset-b")}));
    EXPECT_TRUE(boxStartsAt("b1", 6000.0));
    EXPECT_EQ(view.rebuildCount(), before + 1);
    drainEvents();
    EXPECT_EQ(view.rebuildCount(), before + 1) << "the queued rebuild had nothing left to do";

    // A zoom changed and a tap on the ruler in the same turn: the tap reads the new scale.
    project.setTimelinePxPerMs(0.02);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(216, 10));
    EXPECT_EQ(seeks, std::vector<double>{5000.0});
}

// A thumbnail that arrives repaints the clips of its asset in view and nothing else: no rebuild of
// the whole timeline.
TEST_F(TimelineTrackViewRebuildTest, AThumbnailRepaintsOnlyTheClipsOfItsAsset) {
    const int before = view.rebuildCount();
    const int64_t saveRevision = project.saveRevision();
    PaintRecorder recorder;
    view.viewport()->installEventFilter(&recorder);
    project.setAssetThumbnailPath("asset-b", "/thumbnails/b.jpg");
    ASSERT_TRUE(waitUntil([&] { return !recorder.rects.empty(); }));
    drainEvents();
    view.viewport()->removeEventFilter(&recorder);

    EXPECT_EQ(view.rebuildCount(), before);
    EXPECT_EQ(project.saveRevision(), saveRevision + 1) << "the new thumbnail is saved";
    const QRect box = view.hitRegion(QStringLiteral("video-clip-b1")).adjusted(-2, -2, 2, 2);
    for (const QRect& rect : recorder.rects) {
        EXPECT_TRUE(box.contains(rect)) << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
    }
}

}  // namespace
}  // namespace orvelle
