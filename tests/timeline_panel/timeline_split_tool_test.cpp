#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "state/model/project_state.h"
#include "support/timeline_builders.h"
#include "text/model/text_overlay_data.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"

namespace orvelle {
namespace {

using namespace testing;

constexpr double kSplitZoom = 0.05;  // 20 ms a pixel: the playhead pulls from 200 ms

// Footage "v" 0–20 s under a text overlay "t" 0–3 s on the one overlay row; the playhead at 10 s.
class SplitToolTest : public ::testing::Test {
protected:
    SplitToolTest() {
        Project loaded;
        loaded.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("asset-1", 1920, 1080)});
        loaded.timeline = timelineOf(
            {videoClip("v", 0, 20000)},
            {overlayClip("t", 0, 0, 3000, "textOverlay")->copyWith({.text = TextOverlayData::defaultOverlay()})});
        project.loadProject(loaded);
        ProjectWorkspaceHooks hooks;
        hooks.pausePlayback = [this] {
            ++pauses;
            return QtFuture::makeReadyFuture();
        };
        hooks.requestTimelinePreviewSeek = [this](double ms) {
            previewSeeks.push_back(ms);
            return QtFuture::makeReadyFuture();
        };
        hooks.seekTimelineMs = [](double) { return QtFuture::makeReadyFuture(); };
        project.setWorkspaceHooks(std::move(hooks));
        project.setPlayheadMs(10000);
    }
    TimelineLayout layout() const {
        return TimelineLayout(project.timeline(), {.projectPxPerMs = kSplitZoom, .maxWidthPx = 1200});
    }
    // A content point at a time over a stack y (the ruler is the content's top 22 px).
    QPointF at(double ms, double stackY) const { return QPointF(layout().xForMs(ms), stackY + 22.0); }
    double videoRowMiddle() const { return layout().videoRowTop(0) + 36.0; }
    double overlayRowMiddle() const { return layout().overlayRowTop(0) + 20.0; }
    // One click of the armed tool: press at one point, release at another.
    void click(QPointF press, QPointF release) {
        panel.enterSplitTool();
        panel.pressSplitLayer(layout(), press);
        panel.commitSplitAt(layout(), release);
    }
    std::vector<double> videoEnds() const {
        std::vector<double> ends;
        for (const auto& clip : *project.timeline()->videoClips)
            ends.push_back(clip->timelineStartMs + clip->durationMs());
        return ends;
    }

    ProjectState project{nullptr};
    int pauses = 0;
    std::vector<double> previewSeeks;
    std::vector<std::function<void()>> afterFrame;
    TimelinePanelState panel{project, {.afterThisFrame = [this](QObject*, std::function<void()> task) {
                                 afterFrame.push_back(std::move(task));
                             }}};
};

TEST_F(SplitToolTest, TheLineSnapsToThePlayheadWithin10Px) {
    struct Case {
        double pointerMs;
        std::vector<double> ends;
    };
    // 7.5 px from the playhead splits on it; 12.5 px away splits under the pointer.
    for (const Case& c : {Case{10150, {10000, 20000}}, Case{10250, {10250, 20000}}}) {
        SCOPED_TRACE(c.pointerMs);
        click(at(c.pointerMs, videoRowMiddle()), at(c.pointerMs, videoRowMiddle()));
        EXPECT_EQ(videoEnds(), c.ends);
        EXPECT_FALSE(panel.splitToolActive()) << "one click disarms the tool";
        project.undo();
    }
}

TEST_F(SplitToolTest, AReleaseOverAnotherClipCutsTheClipUnderThePress) {
    click(at(12000, videoRowMiddle()), at(2000, overlayRowMiddle()));
    EXPECT_EQ(videoEnds(), (std::vector<double>{12000, 20000}));
    EXPECT_EQ(project.timeline()->overlayClips->size(), 1u);
}

TEST_F(SplitToolTest, ClicksThatCutNothingDisarmWithoutPausing) {
    struct Case {
        const char* what;
        QPointF point;
    };
    const double gapBelowOverlayRow = layout().overlayRowTop(0) + 42.0;
    const std::vector<Case> cases = {
        {"on the ruler", QPointF(layout().xForMs(12000), 10.0)},
        {"in the gap under the overlay row", at(12000, gapBelowOverlayRow)},
        {"where no clip lies", at(2000, layout().videoRowTop(0) + 90.0)},
        {"50 ms from a clip's end", at(19950, videoRowMiddle())},
        // The panel lets a cut 600 ms into a text overlay through; the project refuses it.
        {"600 ms into a text overlay", at(600, overlayRowMiddle())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        panel.enterSplitTool();
        const int pausesBefore = pauses;
        panel.pressSplitLayer(layout(), c.point);
        panel.commitSplitAt(layout(), c.point);
        EXPECT_EQ(pauses, pausesBefore);
        EXPECT_FALSE(panel.splitToolActive());
        EXPECT_EQ(project.timeline()->videoClips->size(), 1u);
        EXPECT_EQ(project.timeline()->overlayClips->size(), 1u);
    }
    // A cut that happens pauses.
    panel.enterSplitTool();
    const int pausesBefore = pauses;
    panel.pressSplitLayer(layout(), at(1500, overlayRowMiddle()));
    panel.commitSplitAt(layout(), at(1500, overlayRowMiddle()));
    EXPECT_EQ(pauses, pausesBefore + 1);
    EXPECT_EQ(project.timeline()->overlayClips->size(), 2u);
}

TEST_F(SplitToolTest, TheLineFollowsThePointerOverClipsAndThePreviewReturnsOnExit) {
    panel.enterSplitTool();
    EXPECT_FALSE(panel.splitHoverMs());
    panel.updateSplitHover(layout(), at(14000, videoRowMiddle()));
    EXPECT_EQ(panel.splitHoverMs(), 14000);
    EXPECT_EQ(project.previewPlayheadMs(), 14000);
    EXPECT_EQ(previewSeeks, (std::vector<double>{14000}));
    // The frame under the line is asked for, with no tile to grow from.
    ASSERT_TRUE(panel.pendingHoverRequest().has_value());
    EXPECT_EQ(panel.pendingHoverRequest()->sourceTimeMs, 14000);
    EXPECT_FALSE(panel.pendingHoverRequest()->previewRect.has_value());
    // Off the clips the line and its frame go.
    panel.updateSplitHover(layout(), QPointF(layout().xForMs(14000), 5.0));
    EXPECT_FALSE(panel.splitHoverMs());
    EXPECT_FALSE(project.previewPlayheadMs());
    EXPECT_FALSE(panel.pendingHoverRequest().has_value());
    panel.updateSplitHover(layout(), at(15000, videoRowMiddle()));
    panel.exitSplitTool();
    EXPECT_FALSE(panel.splitToolActive());
    EXPECT_FALSE(project.previewPlayheadMs());
    EXPECT_EQ(project.playheadMs(), 10000) << "the split tool never moves the playhead";
}

}  // namespace
}  // namespace orvelle
