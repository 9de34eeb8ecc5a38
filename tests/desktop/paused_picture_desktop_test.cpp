// Playback paused in the real `orvelle` on a private X server with openbox: the clip shows its
// own frame number as ten black or white blocks across the top of each picture, the timeline is
// zoomed in as far as it goes (two pixels a millisecond), and play is pressed and pressed again. Once the screen
// is still, the playhead (the time every readout over the picture reads) stands on the frame the
// picture holds, within the frame by which the compositor's choice may lie off its clock, and
// not on a position the session had left a tick or two before it stopped. Where things lie is read
// from the offscreen twin, brought to the same zoom.
#include <gtest/gtest.h>

#include <QToolButton>

#include <cmath>
#include <optional>
#include <string>

#include "desktop/numbered_frames.h"
#include "desktop/screen_checks.h"
#include "desktop/served_studio.h"
#include "desktop/studio_process.h"
#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/ffmpeg_clip.h"
#include "support/test_http_server.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/view/timeline_panel.h"
#include "timeline_panel/view/timeline_toolbar.h"
#include "timeline_panel/view/timeline_track_view.h"
#include "workspace/view/playback_controls_bar.h"
#include "workspace/view/preview_area.h"
#include "workspace/view/video_workspace.h"

namespace orvelle::testing {
namespace {

constexpr QSize kScreen{1600, 900};
constexpr double kFrameMs = 1001.0 / 30.0;
// Enough steps to reach the closest zoom (2 pixels a millisecond) on the screen and in the twin
// alike, however each step is sized.
constexpr int kZoomSteps = 30;
// The playhead's line colour.
const QColor kPlayheadColour(0x22, 0xD3, 0xEE);

// The playhead's x on the screen along `row`; none when it is not there.
std::optional<int> playheadX(const QImage& shot, const QRect& row) {
    for (int x = row.left(); x <= row.right(); ++x) {
        const QColor c(shot.pixel(x, row.center().y()));
        if (std::abs(c.red() - kPlayheadColour.red()) + std::abs(c.green() - kPlayheadColour.green()) +
                std::abs(c.blue() - kPlayheadColour.blue()) <
            40) {
            return x;
        }
    }
    return std::nullopt;
}

}  // namespace

TEST(PausedPictureDesktop, APausedPlayheadStandsOnTheFrameThePictureHolds) {
    TempFolder media;
    const QString clip = QString::fromStdString(makeNumberedFrames(media, "30000/1001", 4));

    TestHttpServer service;
    service.setHandler([](const TestHttpServer::Request&) { return TestHttpServer::Reply{}; });
    ServedStudio studio(service.baseUrl(), kScreen, QStringLiteral("paused_picture"));
    ASSERT_NO_FATAL_FAILURE(studio.startProgram());
    ASSERT_NO_FATAL_FAILURE(studio.startTwin());
    XSession& session = studio.session();
    StudioProgram& twin = studio.twin();
    ASSERT_NO_FATAL_FAILURE(studio.openVideoInBoth(clip));

    QToolButton* zoomIn = twin.timeline().toolbar()->button(QStringLiteral("Zoom in"));
    ASSERT_NE(zoomIn, nullptr);
    const QPoint zoomAt = studio.onScreen(zoomIn).center();
    for (int step = 0; step < kZoomSteps; ++step) {
        session.click(zoomAt);
        zoomIn->click();
        waitForStillScreen(session, studio.onScreen(&twin.timeline()));
    }
    drainEvents();
    TimelineTrackView* track = twin.timeline().trackView();
    const QRect viewport = studio.onScreen(track->viewport());
    const double pxPerMs = track->layout().pxPerMs();
    ASSERT_DOUBLE_EQ(pxPerMs, ProjectState::kMaxTimelinePxPerMs) << "the twin is not at the closest zoom";
    const QRect playheadRow(viewport.left(), viewport.bottom() - 12, viewport.width(), 1);
    // The playhead stands at the start: its line there is where 0 ms lies.
    ASSERT_DOUBLE_EQ(twin.project().playheadMs(), 0.0);
    const std::optional<int> startX = playheadX(session.screenshot(), playheadRow);
    ASSERT_TRUE(startX) << "no playhead on the screen";

    const QRect picture = studio.onScreen(twin.workspace().preview()->surfaceWidget());
    const QPoint play = studio.onScreen(twin.workspace().preview()->controlsBar()->playButton()).center();
    {
        session.click(play);
        // Played on for some frames, paused while the playhead is still in view (650 ms).
        ASSERT_TRUE(waitUntil(
            [&] {
                const std::optional<int> frame = shownFrame(session.screenshot(), picture);
                return frame && *frame >= 6;
            },
            30000))
            << "the picture never played on";
        session.click(play);
        waitForStillScreen(session, picture.united(playheadRow));
        const QImage shot = session.screenshot();
        studio.keep(QStringLiteral("paused"));
        const std::optional<int> frame = shownFrame(shot, picture);
        const std::optional<int> x = playheadX(shot, playheadRow);
        ASSERT_TRUE(frame && x) << "no picture or no playhead once paused";
        const double playheadMs = (*x - *startX) / pxPerMs;
        const double frameMs = *frame * kFrameMs;
        // The compositor holds the frame nearest its clock (half a frame either way), or, on a
        // busy machine, the one before while the nearest is still being decoded; a playhead left
        // on the last position sent while playing stood two frames before the picture.
        EXPECT_LE(std::abs(playheadMs - frameMs), kFrameMs + 2.0 / pxPerMs)
            << "the playhead stands at " << playheadMs << " ms, the picture holds frame " << *frame << " ("
            << frameMs << " ms)";
    }
}

}  // namespace orvelle::testing
