#include <gtest/gtest.h>

#include <vector>

#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/manual_delays.h"
#include "timeline_panel/model/timeline_panel_state.h"

namespace orvelle {
namespace {

// A panel over a project whose workspace hooks record what reaches the player, on a clock and
// timers the test moves by hand.
class TimelineScrubTest : public ::testing::Test {
protected:
    TimelineScrubTest() {
        ProjectWorkspaceHooks hooks;
        hooks.requestTimelinePreviewSeek = [this](double ms) {
            previewSeeks.push_back(ms);
            return QtFuture::makeReadyFuture();
        };
        hooks.seekTimelineMs = [this](double ms) {
            seeks.push_back(ms);
            return QtFuture::makeReadyFuture();
        };
        hooks.pausePlayback = [this] {
            ++pauses;
            return QtFuture::makeReadyFuture();
        };
        project.setWorkspaceHooks(std::move(hooks));
    }

    void fireTimers() {
        for (const auto& entry : std::vector(delays.pending)) delays.fire(entry.delayMs);
        testing::drainEvents();
    }

    ProjectState project{nullptr};
    int64_t nowUs = 1'000'000;
    testing::ManualDelays delays;
    TimelinePanelState panel{project, {[this] { return nowUs; }, delays.delay()}};
    std::vector<double> previewSeeks;
    std::vector<double> seeks;
    int pauses = 0;
};

TEST_F(TimelineScrubTest, DragThrottlesPreviewSeeksAndReleaseCommits) {
    panel.beginScrub(1000.0);
    EXPECT_EQ(previewSeeks, std::vector<double>{1000.0});  // the first at once
    EXPECT_EQ(pauses, 1);
    EXPECT_TRUE(project.scrubbing());

    nowUs += 5000;
    panel.previewScrub(1100.0);
    nowUs += 5000;
    panel.previewScrub(1200.0);
    EXPECT_EQ(project.playheadMs(), 1200.0);  // the playhead moves at once
    ASSERT_EQ(delays.pending.size(), 1u);     // one trailing timer for the rest of the 16 ms
    EXPECT_EQ(delays.pending[0].delayMs, 11);

    nowUs += 6000;
    fireTimers();
    EXPECT_EQ(previewSeeks, (std::vector<double>{1000.0, 1200.0}));  // the newest time only

    nowUs += 4000;
    panel.previewScrub(1300.0);  // within 16 ms of the trailing seek: held
    EXPECT_TRUE(panel.previewSeekPending());
    panel.commitScrub();
    fireTimers();
    EXPECT_EQ(previewSeeks.size(), 2u);  // the release cancelled it
    EXPECT_EQ(seeks, std::vector<double>{1300.0});
    EXPECT_EQ(project.playheadMs(), 1300.0);
    EXPECT_FALSE(project.scrubbing());
    EXPECT_FALSE(panel.scrubMs());

    // A later drag starts over with a seek at once.
    nowUs += 1000;
    panel.beginScrub(400.0);
    EXPECT_EQ(previewSeeks.back(), 400.0);
}

TEST_F(TimelineScrubTest, CancelKeepsThePlayheadAndSeeksThere) {
    panel.beginScrub(2000.0);
    nowUs += 1000;
    panel.previewScrub(2500.0);
    project.setPreviewPlayheadMs(2600.0);
    panel.cancelScrub();
    fireTimers();
    EXPECT_EQ(project.playheadMs(), 2500.0);
    EXPECT_FALSE(project.previewPlayheadMs());
    EXPECT_EQ(seeks, std::vector<double>{2500.0});
    EXPECT_EQ(previewSeeks, std::vector<double>{2000.0});
    EXPECT_FALSE(project.scrubbing());

    panel.cancelScrub();  // nothing running: nothing happens
    EXPECT_EQ(seeks.size(), 1u);
}

TEST_F(TimelineScrubTest, ScrubDuringPlaybackAndTapSeekDoNotPause) {
    project.setPlaying(true);
    panel.beginScrub(300.0);
    panel.commitScrub();
    panel.commitScrub(900.0);  // a tap seek
    EXPECT_EQ(pauses, 0);
    EXPECT_TRUE(project.playing());
    EXPECT_EQ(seeks, (std::vector<double>{300.0, 900.0}));

    panel.commitScrub();  // no time and no scrub: only the state is cleared
    EXPECT_EQ(seeks.size(), 2u);
}

TEST_F(TimelineScrubTest, TrailingSeekAfterDisposeSendsNothing) {
    panel.beginScrub(100.0);
    nowUs += 2000;
    panel.previewScrub(200.0);
    panel.dispose();
    fireTimers();
    EXPECT_EQ(previewSeeks, std::vector<double>{100.0});
}

TEST(TimelineScrubWithoutWorkspace, PlayheadStillMoves) {
    ProjectState project(nullptr);
    TimelinePanelState panel(project);
    panel.beginScrub(700.0);
    panel.commitScrub();
    EXPECT_EQ(project.playheadMs(), 700.0);
}

}  // namespace
}  // namespace orvelle
