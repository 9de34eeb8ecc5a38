// A paused click a little ahead on the ruler of the real `orvelle`, on a private X server with
// openbox: the clip shows its own frame number as ten black or white blocks across the top of
// each picture. Parked at 2 s, a click 750 ms ahead changes the picture once, to the clicked
// time's frame, and the picture never shows the frames the decoder passes on its way there.
// Where things lie is read from the offscreen twin.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "desktop/numbered_frames.h"
#include "desktop/screen_checks.h"
#include "desktop/served_studio.h"
#include "desktop/studio_process.h"
#include "support/event_loop.h"
#include "support/ffmpeg_clip.h"
#include "support/test_http_server.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/view/timeline_panel.h"
#include "timeline_panel/view/timeline_track_view.h"
#include "workspace/view/preview_area.h"
#include "workspace/view/video_workspace.h"

namespace orvelle::testing {
namespace {

constexpr QSize kScreen{1600, 900};
constexpr double kFrameMs = 1000.0 / 30.0;

}  // namespace

TEST(PausedClickDesktop, AClickJustAheadShowsTheClickedFrameOnly) {
    TempFolder media;
    const QString clip = QString::fromStdString(makeNumberedFrames(media, "30", 6));

    TestHttpServer service;
    service.setHandler([](const TestHttpServer::Request&) { return TestHttpServer::Reply{}; });
    ServedStudio studio(service.baseUrl(), kScreen, QStringLiteral("paused_click"));
    ASSERT_NO_FATAL_FAILURE(studio.startProgram());
    ASSERT_NO_FATAL_FAILURE(studio.startTwin());
    XSession& session = studio.session();
    StudioProgram& twin = studio.twin();
    ASSERT_NO_FATAL_FAILURE(studio.openVideoInBoth(clip));

    TimelineTrackView* track = twin.timeline().trackView();
    const QRect viewport = studio.onScreen(track->viewport());
    const auto xOnScreen = [&](double ms) {
        return viewport.left() +
               int(std::lround(track->layout().xForMs(ms) - twin.timeline().state().horizontalScroll().offset));
    };
    // The time a click at screen column `x` asks for.
    const auto msAt = [&](int x) {
        return track->layout().msForContentX(x - viewport.left() + twin.timeline().state().horizontalScroll().offset);
    };
    const int rulerY = viewport.top() + int(kTimelineRulerHeightPx / 2);
    ASSERT_TRUE(waitUntil([&] { return twin.workspace().preview()->surfaceWidget() != nullptr; }, 30000));
    const QRect picture = studio.onScreen(twin.workspace().preview()->surfaceWidget());

    // Parked at 2 s; the preview decodes ahead while the person looks.
    const int parkedX = xOnScreen(2000.0);
    session.click(QPoint(parkedX, rulerY));
    const int parkedFrame = int(std::lround(msAt(parkedX) / kFrameMs));
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::optional<int> frame = shownFrame(session.screenshot(), picture);
            return frame && std::abs(*frame - parkedFrame) <= 1;
        },
        30000))
        << "the picture never showed the parked frame " << parkedFrame;
    waitForStillScreen(session, picture);

    // 750 ms ahead: every picture shown until the screen stands still again.
    const int clickX = xOnScreen(2750.0);
    const int clickedFrame = int(std::lround(msAt(clickX) / kFrameMs));
    const std::optional<int> before = shownFrame(session.screenshot(), picture);
    ASSERT_TRUE(before);
    session.click(QPoint(clickX, rulerY));
    std::vector<int> shown;
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::optional<int> frame = shownFrame(session.screenshot(), picture);
            if (frame && *frame != *before && (shown.empty() || shown.back() != *frame)) {
                shown.push_back(*frame);
            }
            return frame && std::abs(*frame - clickedFrame) <= 1;
        },
        30000))
        << "the picture never showed the clicked frame " << clickedFrame;
    waitForStillScreen(session, picture);
    const std::optional<int> settled = shownFrame(session.screenshot(), picture);
    studio.keep(QStringLiteral("clicked"));
    std::string seen;
    for (const int frame : shown) {
        seen += std::to_string(frame) + " ";
    }
    std::printf("parked on %d, clicked frame %d, pictures shown: %s\n", *before, clickedFrame, seen.c_str());
    ASSERT_TRUE(settled);
    EXPECT_EQ(shown, std::vector<int>{*settled}) << "pictures shown on the way: " << seen;
    EXPECT_LE(std::abs(*settled - clickedFrame), 1);
}

}  // namespace orvelle::testing
