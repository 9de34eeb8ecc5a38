// The project open in the real `orvelle`, on a private X server with openbox, opened again from
// File › Open Project… with real keys and a real click on the library's Open, while the playhead
// stands seconds away from the start: the picture is the one of the time the opened project's
// playhead stands at (0:00), region by region the picture a seek there from the ruler shows, not
// the frame of the time before. The clip shows one flat colour a second, so a frame of another
// time is another colour everywhere. Where things lie is read from the offscreen twin.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "desktop/colour_seconds.h"
#include "desktop/screen_checks.h"
#include "desktop/served_studio.h"
#include "desktop/studio_process.h"
#include "desktop/timeline_on_screen.h"
#include "support/event_loop.h"
#include "support/test_http_server.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/view/timeline_panel.h"
#include "timeline_panel/view/timeline_track_view.h"
#include "workspace/view/preview_area.h"
#include "workspace/view/video_workspace.h"

namespace orvelle::testing {
namespace {

constexpr QSize kScreen{1600, 900};
// Inside the fourth second, a colour far from the first one's.
constexpr double kAwayMs = 3500.0;
// How near a drawn pixel is to the colour it shows (x264 and the YUV round trip move it a little).
constexpr int kColourTolerance = 60;
// Mean channel difference between two pictures of the same frame, and the least between frames of
// two of the clip's colours.
constexpr double kSameFrame = 16.0;
constexpr double kOtherFrame = 40.0;

// The picture's upper two thirds in a grid of cells, away from its edges and from the message at
// the window's foot that an open shows.
std::vector<QRect> pictureRegions(const QRect& picture) {
    const QRect inner = picture.adjusted(12, 12, -12, -picture.height() / 3);
    std::vector<QRect> cells;
    constexpr int kColumns = 3;
    constexpr int kRows = 2;
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            cells.emplace_back(inner.left() + column * inner.width() / kColumns,
                               inner.top() + row * inner.height() / kRows, inner.width() / kColumns,
                               inner.height() / kRows);
        }
    }
    return cells;
}

// The largest difference between two shots over the picture's regions.
double largestRegionDifference(const QImage& a, const QImage& b, const QRect& picture) {
    double largest = 0.0;
    for (const QRect& region : pictureRegions(picture)) {
        largest = std::max(largest, meanDifference(a, b, region));
    }
    return largest;
}

TEST(ReopenedPictureDesktop, TheSameProjectOpenedAgainShowsThePictureOfItsPlayhead) {
    TempFolder media;
    const QString clip = QString::fromStdString(makeColourSeconds(media));
    TestHttpServer service;
    service.setHandler([](const TestHttpServer::Request&) { return TestHttpServer::Reply{}; });
    ServedStudio studio(service.baseUrl(), kScreen, QStringLiteral("reopened_picture"));
    ASSERT_NO_FATAL_FAILURE(studio.startProgram());
    ASSERT_NO_FATAL_FAILURE(studio.startTwin());
    XSession& session = studio.session();
    StudioProgram& twin = studio.twin();
    ASSERT_NO_FATAL_FAILURE(studio.openVideoInBoth(clip));

    PreviewArea* preview = twin.workspace().preview();
    const auto picture = [&] {
        drainEvents();
        return preview->pictureRect().toRect().translated(studio.onScreen(preview).topLeft());
    };
    const TimelineOnScreen timeline(studio);
    const int rulerY = studio.onScreen(twin.timeline().trackView()->viewport()).top() + int(kTimelineRulerHeightPx / 2);
    const auto pictureShows = [&](QRgb colour) {
        return waitUntil(
            [&] { return shareNear(session.screenshot(), picture(), QColor(colour), kColourTolerance) > 0.8; }, 60000);
    };

    // The picture a seek to 0:00 from the ruler shows.
    session.click(QPoint(timeline.x(0) + 2, rulerY));
    ASSERT_TRUE(pictureShows(kSecondColours[0])) << "the picture never showed the clip's first second";
    waitForStillScreen(session, picture());
    const QImage atStart = session.screenshot();
    studio.keep(QStringLiteral("01_at_start"));

    // The playhead seconds away: another picture.
    session.click(QPoint(timeline.x(kAwayMs), rulerY));
    ASSERT_TRUE(pictureShows(kSecondColours[3])) << "the picture never showed the time the ruler was clicked at";
    waitForStillScreen(session, picture());
    ASSERT_GT(largestRegionDifference(atStart, session.screenshot(), picture()), kOtherFrame)
        << "the picture away from the start looks like the one at it";
    studio.keep(QStringLiteral("02_away"));

    // File › Open Project… and the library's first Open, where the twin has them; the twin's
    // library lists its own copy of the project once that is saved.
    ASSERT_TRUE(waitUntil(
        [&] {
            return savedTimeline(studio.twinProjectsFolder()).value(QLatin1String("videoClips")).toArray().size() == 1;
        },
        60000))
        << "the twin never saved its project";
    const QPoint firstOpen = libraryFirstOpenIn(twin);
    ASSERT_FALSE(firstOpen.isNull());
    const QPoint fileMenu = studio.window().rect.topLeft() + fileMenuTitleRegion(twin).center();
    session.click(fileMenu);
    waitForStillScreen(session, QRect(fileMenu, QSize(240, 160)));
    session.key("Down");
    session.key("Down");
    session.key("Return");
    std::optional<ShownWindow> library;
    ASSERT_TRUE(
        waitUntil([&] { return (library = session.windowTitled(QStringLiteral("Projects"))).has_value(); }, 30000))
        << "Open Project... showed no library";
    waitForStillScreen(session, library->rect);
    studio.keep(QStringLiteral("03_library"));
    session.click(library->rect.topLeft() + firstOpen);
    ASSERT_TRUE(waitUntil([&] { return !session.windowTitled(QStringLiteral("Projects")).has_value(); }, 30000))
        << "the library's Open did not close it";

    // The opened project's playhead stands at 0:00: its picture, region by region.
    double difference = 0.0;
    const bool shown = waitUntil(
        [&] {
            difference = largestRegionDifference(atStart, session.screenshot(), picture());
            return difference < kSameFrame;
        },
        60000);
    studio.keep(QStringLiteral("04_reopened"));
    ASSERT_TRUE(shown) << "the reopened project's picture differs from the one at 0:00 by " << difference
                       << " (see 04_reopened.png beside 01_at_start.png)";
    waitForStillScreen(session, picture());
    const QImage reopened = session.screenshot();
    EXPECT_LT(largestRegionDifference(atStart, reopened, picture()), kSameFrame)
        << "the reopened picture did not stay at 0:00";

    // A seek to 0:00 from the ruler now changes nothing of it.
    session.click(QPoint(timeline.x(0) + 2, rulerY));
    waitForStillScreen(session, picture());
    studio.keep(QStringLiteral("05_seek_to_start"));
    EXPECT_LT(largestRegionDifference(reopened, session.screenshot(), picture()), kSameFrame)
        << "a seek to 0:00 changed the reopened picture";
}

}  // namespace
}  // namespace orvelle::testing
