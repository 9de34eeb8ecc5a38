// A clip's end trimmed in the real `orvelle` on a private X server with openbox: a clip opened
// through "Open Video" is cut in two with the split tool, and the end of the first part is dragged
// a second to the left by the pointer, as a hand does. The saved timeline has the first part a
// second shorter and the second part following it without a gap, and on the screen the row's
// footage ends a second earlier. Where things lie is read from a twin of
// the studio offscreen in this process, brought to the same layout.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QToolButton>

#include <cmath>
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
constexpr double kTrimmedEndMs = 2000.0;
// How near a drawn pixel is to the colour it shows (x264 and the YUV round trip move it a little).
constexpr int kColourTolerance = 60;

TEST(TimelineTrimDesktop, AClipEndDraggedInShortensItAndTheNextClipFollows) {
    TempFolder media;
    TestHttpServer service;
    service.setHandler([](const TestHttpServer::Request&) { return TestHttpServer::Reply{}; });
    ServedStudio studio(service.baseUrl(), kScreen, QStringLiteral("timeline_trim"));
    ASSERT_NO_FATAL_FAILURE(startWithColourSecondsCutInTwo(studio, media, kCutMs));
    XSession& session = studio.session();
    StudioProgram& twin = studio.twin();
    const TimelineOnScreen timeline(studio);
    const auto xOnScreen = [&](double ms) { return timeline.x(ms); };
    waitForStillScreen(session, studio.onScreen(&twin.timeline()));
    studio.keep(QStringLiteral("01_cut"));

    // The first part's end handle, dragged from its box's right edge to 2 s.
    const VideoClip::Ptr first = twin.project().resolver().sortedVideoClips()->front();
    const QRect firstBox = timeline.clipBox(first->clipId);
    ASSERT_FALSE(firstBox.isEmpty()) << "the twin shows no box for the first part";
    const int rowY = firstBox.center().y();
    const QPoint grab(firstBox.right() - 2, rowY);
    session.drag(grab, QPoint(xOnScreen(kTrimmedEndMs) - (xOnScreen(kCutMs) - grab.x()), rowY), 16);
    ASSERT_TRUE(waitUntil(
        [&] {
            const QJsonArray clips =
                savedTimeline(studio.projectsFolder()).value(QLatin1String("videoClips")).toArray();
            return clips.size() == 2 &&
                   std::abs(clips[0].toObject().value(QLatin1String("sourceOutMs")).toDouble() - kTrimmedEndMs) < 150.0;
        },
        30000))
        << "the dragged end was never saved a second in";
    const QJsonArray saved = savedTimeline(studio.projectsFolder()).value(QLatin1String("videoClips")).toArray();
    QJsonObject left = saved[0].toObject();
    QJsonObject right = saved[1].toObject();
    if (left.value(QLatin1String("timelineStartMs")).toDouble() >
        right.value(QLatin1String("timelineStartMs")).toDouble()) {
        std::swap(left, right);
    }
    const double leftEndMs = left.value(QLatin1String("timelineStartMs")).toDouble() +
                             left.value(QLatin1String("sourceOutMs")).toDouble() -
                             left.value(QLatin1String("sourceInMs")).toDouble();
    EXPECT_NEAR(right.value(QLatin1String("timelineStartMs")).toDouble(), leftEndMs, 1.0)
        << "the second part does not follow the trimmed first one";
    EXPECT_NEAR(right.value(QLatin1String("sourceInMs")).toDouble(), kCutMs, 50.0) << "the second part lost footage";
    const double rightEndMs = right.value(QLatin1String("timelineStartMs")).toDouble() +
                              right.value(QLatin1String("sourceOutMs")).toDouble() -
                              right.value(QLatin1String("sourceInMs")).toDouble();
    ASSERT_NEAR(rightEndMs, kSeconds * 1000.0 - (kCutMs - kTrimmedEndMs), 200.0);

    // The row ends a second earlier on the screen: footage up to the new end, none past it where
    // the untrimmed clip reached.
    const auto footage = [](const QColor& seen) {
        for (QRgb colour : kSecondColours) {
            if (colourDistance(seen, QColor(colour)) <= kColourTolerance) return true;
        }
        return false;
    };
    const QRect beforeEnd(QPoint(xOnScreen(rightEndMs) - 24, rowY - 6), QSize(14, 12));
    const QRect pastEnd(QPoint(xOnScreen(rightEndMs) + 10, rowY - 6), QSize(14, 12));
    ASSERT_LT(pastEnd.right(), xOnScreen(kSeconds * 1000.0) - 8) << "the trim moved the end too little to see";
    const bool ended = waitUntil(
        [&] {
            const QImage shot = session.screenshot();
            return regionShare(shot, beforeEnd, footage) > 0.6 && regionShare(shot, pastEnd, footage) < 0.02;
        },
        30000);
    studio.keep(QStringLiteral("02_trimmed"));
    EXPECT_TRUE(ended) << "the screen does not show the row ending at the trimmed end";
}

}  // namespace
}  // namespace orvelle::testing
