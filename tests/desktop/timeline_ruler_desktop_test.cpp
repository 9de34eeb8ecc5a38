// The timeline's ruler in the real `orvelle` on a private X server with openbox: a clip opened
// through "Open Video", zoomed in with the toolbar's "Zoom in" and scrolled sideways by a press in
// the scroll bar's track. The ruler then starts under the corner above the track-header column:
// that corner stays bare while right of it the ruler shows its ticks and labels as the twin draws
// them. Where things lie is read from a twin of the studio offscreen in this process, brought to
// the same zoom and scroll.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "desktop/screen_checks.h"
#include "desktop/served_studio.h"
#include "support/event_loop.h"
#include "support/ffmpeg_clip.h"
#include "support/studio_program.h"
#include "support/test_http_server.h"
#include "theme/paint/studio_theme.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/paint/ruler_painter.h"
#include "timeline_panel/view/timeline_panel.h"
#include "timeline_panel/view/timeline_toolbar.h"
#include "timeline_panel/view/timeline_track_view.h"

namespace orvelle::testing {
namespace {

constexpr QSize kScreen{1600, 900};
// A minute's clip opens a fraction of the view wide; seven presses make it wider than the view,
// with ticks 2 s apart, closer than the header column is wide.
constexpr int kZoomInPresses = 7;
// Within this of the twin's picture the real ruler shows the same zoom and scroll; its labels are
// a small share of the strip, so a ruler at another zoom differs by a few units only.
constexpr double kSameRulerDifference = 0.5;

TEST(TimelineRulerDesktop, ScrolledSidewaysTheRulerStaysOutOfTheHeaderCorner) {
    TempFolder media;
    const QString clip =
        QString::fromStdString(makeFfmpegClip(media, "minute.mp4",
                                              {"-f", "lavfi", "-i", "color=c=0x2040E0:s=320x180:r=10:d=60", "-c:v",
                                               "libx264", "-preset", "ultrafast", "-g", "30", "-pix_fmt", "yuv420p"}));
    TestHttpServer service;
    service.setHandler([](const TestHttpServer::Request&) { return TestHttpServer::Reply{}; });
    ServedStudio studio(service.baseUrl(), kScreen, QStringLiteral("timeline_ruler"));
    ASSERT_NO_FATAL_FAILURE(studio.startProgram());
    ASSERT_NO_FATAL_FAILURE(studio.startTwin());
    ASSERT_NO_FATAL_FAILURE(studio.openVideoInBoth(clip));
    XSession& session = studio.session();
    StudioProgram& twin = studio.twin();
    TimelinePanel& panel = twin.timeline();
    TimelineTrackView* track = panel.trackView();

    const QRect viewport = studio.onScreen(track->viewport());
    const int rulerHeight = static_cast<int>(kTimelineRulerHeightPx);
    const QRect corner(viewport.topLeft(), QSize(static_cast<int>(kTimelineHeaderWidthPx), rulerHeight));
    const QRect ruler(corner.topRight() + QPoint(1, 0), QSize(viewport.width() - corner.width(), rulerHeight));
    const QRect twinRuler = ruler.translated(-viewport.topLeft() + twin.regionOf(track->viewport()).topLeft());
    QImage shot;
    double difference = 0.0;
    const auto sameRuler = [&] {
        drainEvents();
        shot = session.screenshot();
        const QImage drawn = twin.screenshot().copy(twinRuler);
        difference = meanDifference(shot.copy(ruler), drawn, QRect(QPoint(0, 0), ruler.size()));
        return difference < kSameRulerDifference;
    };
    ASSERT_TRUE(waitUntil(sameRuler, 30000)) << "the real ruler never showed the opened clip's: " << difference;
    const double fittedPxPerMs = track->layout().pxPerMs();

    // The same presses on both: the real one by the X server's pointer.
    QToolButton* zoomIn = panel.toolbar()->button(QStringLiteral("Zoom in"));
    ASSERT_NE(zoomIn, nullptr);
    for (int press = 0; press < kZoomInPresses; ++press) {
        session.click(studio.onScreen(zoomIn).center());
        zoomIn->click();
        ASSERT_TRUE(waitUntil(sameRuler, 30000))
            << "the real ruler never showed zoom-in press " << press << ": " << difference;
    }
    QScrollBar* bar = track->horizontalScrollBar();
    ASSERT_TRUE(bar->isVisible()) << "zoomed in from " << fittedPxPerMs << " to " << track->layout().pxPerMs()
                                  << " px/ms, the content still fits the view";
    // Wherever the scroll stops, a tick or its label then stands over the corner.
    const double pxPerMs = track->layout().pxPerMs();
    ASSERT_LT(RulerPainter::tickStepMs(pxPerMs) * pxPerMs, kTimelineHeaderWidthPx * 0.75);
    const QPoint inTrack(bar->width() * 3 / 4, bar->height() / 2);
    session.click(studio.onScreen(bar).topLeft() + inTrack);
    QTest::mouseClick(bar, Qt::LeftButton, {}, inTrack);
    ASSERT_GT(panel.state().horizontalScroll().offset, kTimelineHeaderWidthPx) << "the press did not scroll";
    ASSERT_TRUE(waitUntil(sameRuler, 30000)) << "the real ruler never showed the twin's scroll: " << difference;

    const auto ink = [](const QColor& colour) { return colourDistance(colour, QColor(theme::kSurface)) > 30; };
    EXPECT_GT(regionShare(shot, ruler, ink), 0.0) << "no ruler right of the header column";
    EXPECT_EQ(regionShare(shot, corner, ink), 0.0)
        << "ruler ink over the header column's corner at " << boundsWhere(shot, corner, ink).x() - corner.x();
}

}  // namespace
}  // namespace orvelle::testing
