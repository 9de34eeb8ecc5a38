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

using namespace testing;

// A panel state over a 10 s timeline whose frame ends when the test says.
class TimelineGuidesTest : public ::testing::Test {
protected:
    TimelineGuidesTest() {
        project.applyTimeline(timelineOf({videoClip("v", 0, 10000)}));
        panel.takeLayoutPass(TimelineLayout(project.timeline(), {.projectPxPerMs = 0.04, .maxWidthPx = 900}), 0.0);
        QObject::connect(&panel, &TimelinePanelState::hoverChanged, [this] { ++hoverNotices; });
        QObject::connect(&panel, &TimelinePanelState::snapGuideChanged, [this] { ++guideNotices; });
    }
    void endFrame() {
        auto tasks = std::exchange(afterFrame, {});
        for (auto& task : tasks) task();
    }

    ProjectState project{nullptr};
    std::vector<std::function<void()>> afterFrame;
    TimelinePanelState panel{project, {.afterThisFrame = [this](QObject*, std::function<void()> task) {
                                 afterFrame.push_back(std::move(task));
                             }}};
    int hoverNotices = 0;
    int guideNotices = 0;
};

TEST_F(TimelineGuidesTest, HoverTakesOneTimeAFrameAndDropsTinyMoves) {
    panel.handleHover(200.0, 0.04, false);
    panel.handleHover(300.0, 0.04, false);
    EXPECT_EQ(panel.hoverX(), 300.0) << "the marker follows at once";
    EXPECT_FALSE(panel.hoverMs().has_value());
    ASSERT_EQ(afterFrame.size(), 1u) << "one update a frame";
    endFrame();
    EXPECT_EQ(panel.hoverMs(), 4600.0);

    // 0.3 ms of time either way is the same instant.
    panel.handleHover(300.0 + 0.3 * 0.04, 0.04, false);
    endFrame();
    panel.handleHover(300.0 - 0.3 * 0.04, 0.04, false);
    endFrame();
    EXPECT_EQ(hoverNotices, 1);
    // Past the end the time stays at the end.
    panel.handleHover(5000.0, 0.04, false);
    endFrame();
    EXPECT_EQ(panel.hoverMs(), 10000.0);

    for (const double bad : {kPanelNaN, kPanelInf}) {
        panel.handleHover(bad, 0.04, false);
        EXPECT_EQ(panel.hoverX(), 5000.0);
    }
    panel.handleHover(400.0, 0.04, true);
    EXPECT_EQ(panel.hoverX(), 5000.0) << "an empty timeline has no hover";
    panel.handleHover(115.0, 0.04, false);
    EXPECT_FALSE(panel.hoverX().has_value());
    EXPECT_FALSE(panel.hoverMs().has_value());
    endFrame();
    EXPECT_FALSE(panel.hoverMs().has_value()) << "a cleared hover takes no late time";
}

TEST_F(TimelineGuidesTest, TheSnapGuideTakesTheLastValueOfAFrame) {
    panel.setSnapGuide(1000.0);
    panel.setSnapGuide(2000.0);
    EXPECT_FALSE(panel.snapGuideMs().has_value());
    endFrame();
    EXPECT_EQ(panel.snapGuideMs(), 2000.0);
    EXPECT_EQ(guideNotices, 1);

    panel.setSnapGuide(2000.0);  // the same anchor again: nothing
    EXPECT_TRUE(afterFrame.empty());
    panel.clearDragState();
    endFrame();
    EXPECT_FALSE(panel.snapGuideMs().has_value());

    panel.setSnapGuide(3000.0);
    panel.dispose();
    endFrame();
    EXPECT_FALSE(panel.snapGuideMs().has_value()) << "a panel gone by the frame's end shows nothing";
}

TEST_F(TimelineGuidesTest, TheDeletePreviewMarksWhatTheDeleteWouldTakeAlong) {
    // "b" alone lies under overlay "onB" and audio "aB"; "trimmed" reaches past it onto "a".
    project.applyTimeline(
        timelineOf({videoClip("a", 0, 3000), videoClip("b", 3000, 3000)},
                   {overlayClip("onB", 0, 3500, 4500), overlayClip("trimmed", 1, 2000, 4000)})
            ->copyWith({.audioTracks = makeSharedList<AudioTrack::Ptr>({panelAudioTrack("t1")}),
                        .audioClips = makeSharedList<AudioClip::Ptr>({audioClip("aB", 3200, 2000, "t1")})}));
    panel.refreshDeletePreview();
    EXPECT_TRUE(panel.deletePreviewIds().empty()) << "nothing selected";
    project.selectVideoClip("b");
    panel.refreshDeletePreview();
    EXPECT_EQ(panel.deletePreviewIds(), (std::set<std::string>{"onB", "aB"}));
    project.selectVideoClip("a");
    panel.refreshDeletePreview();
    EXPECT_TRUE(panel.deletePreviewIds().empty());
    project.selectVideoClip("b");
    panel.refreshDeletePreview();
    EXPECT_EQ(panel.deletePreviewIds(), (std::set<std::string>{"onB", "aB"})) << "selected again";
    // An edit with the same selection: the overlay moved over "a" is no longer taken along.
    project.applyTimeline(project.timeline()->copyWith(
        {.overlayClips = makeSharedList<OverlayClip::Ptr>(
             {overlayClip("onB", 0, 500, 1500), overlayClip("trimmed", 1, 2000, 4000)})}));
    panel.refreshDeletePreview();
    EXPECT_EQ(panel.deletePreviewIds(), (std::set<std::string>{"aB"})) << "read again after the edit";
}

}  // namespace
}  // namespace orvelle
