// A hovered clip deleted in the real `orvelle` on a private X server with openbox: a clip opened
// through "Open Video" is cut in two with the split tool, the pointer rests over the second part
// until its hovered tile shows the hovered moment's picture, and that part is clicked and deleted
// from the keyboard. The pointer now stands past the timeline's end, and nothing of the deleted
// clip's picture is drawn there. Where things lie is read from a twin of the studio offscreen in
// this process, brought to the same layout.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QToolButton>

#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "desktop/colour_seconds.h"
#include "desktop/screen_checks.h"
#include "desktop/served_studio.h"
#include "desktop/studio_process.h"
#include "desktop/timeline_on_screen.h"
#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/test_http_server.h"
#include "timeline/model/timeline.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/view/timeline_panel.h"
#include "timeline_panel/view/timeline_toolbar.h"
#include "timeline_panel/view/timeline_track_view.h"

namespace orvelle::testing {
namespace {

constexpr QSize kScreen{1600, 900};
constexpr double kCutMs = 3000.0;
// How near a drawn pixel is to the colour it shows (x264 and the YUV round trip move it a little).
constexpr int kColourTolerance = 60;

QRgb colourAt(double sourceMs) {
    const int second = std::clamp(static_cast<int>(std::floor(sourceMs / 1000.0)), 0, kSeconds - 1);
    return kSecondColours[static_cast<size_t>(second)];
}

TEST(TimelineHoverDeleteDesktop, DeletingTheHoveredLastClipLeavesNoPicturePastTheEnd) {
    TempFolder media;
    TestHttpServer service;
    service.setHandler([](const TestHttpServer::Request&) { return TestHttpServer::Reply{}; });
    ServedStudio studio(service.baseUrl(), kScreen, QStringLiteral("timeline_hover_delete"));
    ASSERT_NO_FATAL_FAILURE(startWithColourSecondsCutInTwo(studio, media, kCutMs));
    XSession& session = studio.session();
    StudioProgram& twin = studio.twin();
    TimelinePanelState& panel = twin.timeline().state();
    TimelineTrackView* track = twin.timeline().trackView();
    const TimelineOnScreen timeline(studio);
    const QPointF shift = timeline.shift();
    const auto xOnScreen = [&](double ms) { return timeline.x(ms); };
    const VideoClip::Ptr last = twin.project().resolver().sortedVideoClips()->back();
    ASSERT_DOUBLE_EQ(last->timelineStartMs, kCutMs);

    // A moment of the last part in another second than the start of its tile, which the strip
    // draws there.
    const double pxPerMs = track->layout().pxPerMs();
    const std::optional<TimelinePanelState::HoveredTile> first = panel.hoveredTileAt(kCutMs + 700.0, pxPerMs);
    ASSERT_TRUE(first) << "the last part's strip shows no tile";
    const double hoveredMs =
        std::min(std::max(kCutMs + 300.0, static_cast<double>(first->tileStartMs) + 0.6 * static_cast<double>(first->stepMs)),
                 kSeconds * 1000.0 - 300.0);
    const std::optional<TimelinePanelState::HoveredTile> tile = panel.hoveredTileAt(hoveredMs, pxPerMs);
    ASSERT_TRUE(tile);
    const QRgb hoveredColour = colourAt(hoveredMs);
    ASSERT_NE(hoveredColour, colourAt(static_cast<double>(tile->tileStartMs)))
        << "the tile's start and the hovered time look alike";
    const QRect shown = tile->visibleRect.translated(shift).toAlignedRect().adjusted(4, 4, -4, -4);
    const QPoint pointer(xOnScreen(hoveredMs), shown.center().y());
    ASSERT_TRUE(shown.contains(pointer)) << "the hovered time is off the tile";

    session.moveTo(QPoint(pointer.x() - 30, pointer.y()));
    session.moveTo(QPoint(pointer.x() - 10, pointer.y()));
    session.moveTo(pointer);
    const bool hovered = waitUntil(
        [&] { return shareNear(session.screenshot(), shown, QColor(hoveredColour), kColourTolerance) > 0.8; }, 60000);
    studio.keep(QStringLiteral("01_hovered"));
    ASSERT_TRUE(hovered) << "the hovered tile never showed the hovered moment's picture";

    // Clicked where it rests, then deleted from the keyboard.
    session.click(pointer);
    waitForStillScreen(session, studio.onScreen(&twin.timeline()));
    session.key("Delete");
    ASSERT_TRUE(waitUntil([&] { return savedTimeline(studio.projectsFolder())
                                           .value(QLatin1String("videoClips")).toArray().size() == 1; },
                          30000))
        << "Delete on the selected last clip removed nothing";
    waitForStillScreen(session, studio.onScreen(&twin.timeline()));
    const QImage after = session.screenshot();
    studio.keep(QStringLiteral("02_deleted"));
    EXPECT_LT(shareNear(after, shown, QColor(hoveredColour), kColourTolerance), 0.02)
        << "the deleted clip's hover picture is still drawn past the timeline's end";
    // The first part stays as it was drawn: the strip of its footage.
    const QRect firstPart(QPoint(xOnScreen(200.0), shown.top()), QPoint(xOnScreen(kCutMs - 200.0), shown.bottom()));
    EXPECT_GT(regionShare(after, firstPart,
                          [](const QColor& seen) {
                              for (QRgb colour : kSecondColours) {
                                  if (colourDistance(seen, QColor(colour)) <= kColourTolerance) return true;
                              }
                              return false;
                          }),
              0.5)
        << "the remaining clip's strip is gone";
}

}  // namespace
}  // namespace orvelle::testing
