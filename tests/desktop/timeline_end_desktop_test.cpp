// The timeline's end in the real `orvelle` on a private X server with openbox: a red clip opened
// through "Open Video" and a blue one dragged in from a file manager; the playhead put inside the
// blue clip, which is then selected and deleted with the Delete key. The playhead's readout never
// reads past the shortened timeline and the picture shows the red clip, not the black beyond the
// end. Then a gauge dropped on the picture spans the whole video, and another one dragged from the
// Gauges pane to 0:00 of the timeline's overlay row lands at 0:00, over the video, not after the
// first one past the video's end. Where things lie is read from a twin of the studio offscreen in
// this process, brought to the same layout.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>

#include <cmath>
#include <optional>

#include "desktop/file_manager.h"
#include "desktop/screen_checks.h"
#include "desktop/served_studio.h"
#include "desktop/studio_process.h"
#include "editors/view/overlay_card_list.h"
#include "editors/view/overlay_library_grid.h"
#include "editors/view/overlay_panel.h"
#include "state/model/project_state.h"
#include "support/ffmpeg_clip.h"
#include "support/test_http_server.h"
#include "support/test_paths.h"
#include "timeline/model/timeline.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/view/timeline_panel.h"
#include "timeline_panel/view/timeline_track_view.h"
#include "workspace/model/playback_controls_values.h"
#include "support/event_loop.h"
#include "workspace/model/video_workspace_state.h"
#include "workspace/view/playback_controls_bar.h"
#include "workspace/view/preview_area.h"
#include "workspace/view/video_workspace.h"

namespace orvelle::testing {
namespace {

constexpr QSize kScreen{1600, 900};
constexpr QRgb kRed = 0xD02020;
constexpr QRgb kBlue = 0x2040E0;
constexpr double kClipMs = 3000.0;
// How near a drawn pixel is to the clip's colour (x264 and the YUV round trip move it a little).
constexpr int kColourTolerance = 60;
// Where the file manager's window shows, away from the studio's picture and timeline.
constexpr QPoint kFileManagerAt{20, 20};

std::string makeColourClip(const TempFolder& folder, const char* name, QRgb colour) {
    const std::string source =
        QStringLiteral("color=c=0x%1:s=640x360:r=30:d=3").arg(colour & 0xFFFFFF, 6, 16, QLatin1Char('0')).toStdString();
    return makeFfmpegClip(folder, name,
                          {"-f", "lavfi", "-i", source.c_str(), "-c:v", "libx264", "-preset", "ultrafast", "-g", "30",
                           "-pix_fmt", "yuv420p"});
}

QJsonArray savedList(const ServedStudio& studio, const char* list) {
    return savedTimeline(studio.projectsFolder()).value(QLatin1String(list)).toArray();
}

// What the real readout shows, read as the text the twin's readout draws most alike among
// "00:00" to "00:09"; the mean difference from that text beside it.
std::pair<double, double> readoutSeconds(ServedStudio& studio, QLabel* twinLabel) {
    const QRect there = studio.onScreen(twinLabel);
    const QImage real = studio.session().screenshot().copy(there);
    const QRect whole(QPoint(0, 0), there.size());
    const QString shown = twinLabel->text();
    double best = -1.0;
    double bestOff = 1e9;
    for (int second = 0; second < 10; ++second) {
        twinLabel->setText(formatPlaybackClock(second * 1000.0));
        const QImage drawn = studio.twin().screenshot().copy(studio.twin().regionOf(twinLabel));
        const double off = meanDifference(real, drawn, whole);
        if (off < bestOff) {
            bestOff = off;
            best = second;
        }
    }
    twinLabel->setText(shown);
    return {best, bestOff};
}

TEST(TimelineEndDesktop, ADeletedLastClipAndAGaugeDroppedAtTheStartStayWithinTheVideo) {
    TempFolder media;
    const QString red = QString::fromStdString(makeColourClip(media, "red.mp4", kRed));
    const QString blue = QString::fromStdString(makeColourClip(media, "blue.mp4", kBlue));

    TestHttpServer service;
    service.setHandler([](const TestHttpServer::Request&) { return TestHttpServer::Reply{}; });
    ServedStudio studio(service.baseUrl(), kScreen, QStringLiteral("timeline_end"));
    ASSERT_NO_FATAL_FAILURE(studio.startProgram());
    ASSERT_NO_FATAL_FAILURE(studio.startTwin());
    XSession& session = studio.session();
    StudioProgram& twin = studio.twin();

    ASSERT_NO_FATAL_FAILURE(studio.openVideoInBoth(red));
    PreviewArea* preview = twin.workspace().preview();
    const auto picture = [&] {
        drainEvents();
        return preview->pictureRect().toRect().translated(studio.onScreen(preview).topLeft()).adjusted(8, 8, -8, -8);
    };

    // The blue clip from the file manager onto the picture: it goes after the red one.
    {
        FileManager manager(session, kFileManagerAt, blue);
        ASSERT_TRUE(manager.ready());
        EXPECT_EQ(manager.dragTo(session, picture().center()), QByteArray("dropped copy"));
        ASSERT_TRUE(waitUntil([&] { return savedList(studio, "videoClips").size() == 2; }, 60000))
            << "the clip dragged onto the picture was never added";
    }
    twin.workspace().state().handleVideoDrop({blue});
    ASSERT_TRUE(waitUntil([&] { return twin.project().timeline()->videoClips->size() == 2; }, 30000));
    ASSERT_TRUE(waitUntil([&] { return !twin.workspace().state().preparingPreview(); }, 30000));
    const VideoClip::Ptr twinBlue = twin.project().resolver().sortedVideoClips()->back();
    ASSERT_DOUBLE_EQ(twinBlue->timelineStartMs, kClipMs);

    TimelineTrackView* track = twin.timeline().trackView();
    const QRect viewport = studio.onScreen(track->viewport());
    const auto xOnScreen = [&](double ms) {
        return viewport.left() +
               int(std::lround(track->layout().xForMs(ms) - twin.timeline().state().horizontalScroll().offset));
    };
    const int rulerY = viewport.top() + int(kTimelineRulerHeightPx / 2);

    // The playhead into the blue clip from the ruler; the picture turns blue.
    session.click(QPoint(xOnScreen(4500), rulerY));
    ASSERT_TRUE(waitUntil(
        [&] { return shareNear(session.screenshot(), picture(), QColor(kBlue), kColourTolerance) > 0.8; }, 60000))
        << "the picture never showed the blue clip under the playhead";
    studio.keep(QStringLiteral("01_in_blue_clip"));

    // The blue clip selected with a click on its body, then deleted from the keyboard.
    const QRect blueBox =
        track->hitRegion(QStringLiteral("video-clip-%1").arg(QString::fromStdString(twinBlue->clipId)))
            .translated(viewport.topLeft());
    ASSERT_FALSE(blueBox.isEmpty()) << "the twin shows no box for the blue clip";
    session.click(QPoint(xOnScreen(4500), blueBox.center().y()));
    waitForStillScreen(session, studio.onScreen(&twin.timeline()));
    session.key("Delete");
    ASSERT_TRUE(waitUntil([&] { return savedList(studio, "videoClips").size() == 1; }, 30000))
        << "Delete on the selected last clip removed nothing";
    twin.project().removeVideoClip(twinBlue->clipId);
    ASSERT_TRUE(waitUntil([&] { return twin.project().timeline()->videoClips->size() == 1; }));

    // The picture: the red clip, the new last one, neither the deleted blue one nor black.
    const bool redShown = waitUntil(
        [&] { return shareNear(session.screenshot(), picture(), QColor(kRed), kColourTolerance) > 0.8; }, 60000);
    studio.keep(QStringLiteral("02_last_clip_deleted"));
    EXPECT_TRUE(redShown) << "after the delete the picture shows no frame of the remaining clip";
    // The readout: within the 3 s left (00:00 to 00:03), not the 4.5 s the playhead stood at.
    QLabel* readout = preview->controlsBar()->positionLabel();
    std::pair<double, double> read{-1.0, 0.0};
    const bool within = waitUntil(
        [&] {
            read = readoutSeconds(studio, readout);
            return read.first >= 0.0 && read.first <= kClipMs / 1000.0;
        },
        30000);
    std::printf("playhead readout after the delete: 00:0%d (off the twin's text by %.1f)\n", int(read.first),
                read.second);
    EXPECT_TRUE(within) << "the readout reads 00:0" << int(read.first) << ", past the 3 s timeline";
    EXPECT_LT(read.second, 20.0) << "the readout looks like none of the clock texts";

    // The playhead back to 0:00; a gauge dropped on the picture spans the whole video.
    session.click(QPoint(xOnScreen(0) + 2, rulerY));
    OverlayPanel* pane = nullptr;
    ASSERT_NO_FATAL_FAILURE(studio.openPane<OverlayPanel>(QStringLiteral("Gauges"), pane, [](OverlayPanel* shown) {
        return shown->cardList()->library()->tiles().size() > 3;
    }));
    // The real pane slides in after the twin's: its tiles are where the twin has them once the
    // screen stands still.
    waitForStillScreen(session, studio.window().rect);
    studio.keep(QStringLiteral("03_gauges_pane"));
    const auto tile = [&](std::size_t index) {
        return studio.onScreen(pane->cardList()->library()->tiles().at(index)).center();
    };
    session.drag(tile(1), picture().center(), 24);
    ASSERT_TRUE(waitUntil([&] { return savedList(studio, "overlayClips").size() == 1; }, 30000))
        << "the gauge dragged onto the picture was never placed";
    const QJsonObject whole = savedList(studio, "overlayClips").at(0).toObject();
    // At the playhead, which the ruler's click put within a frame or two of 0:00.
    EXPECT_NEAR(whole["timelineStartMs"].toDouble(), 0.0, 250.0);
    EXPECT_DOUBLE_EQ(whole["timelineEndMs"].toDouble(), kClipMs);
    twin.project().addOverlayClip(whole["overlayId"].toString().toStdString(), nullptr, 0,
                                  whole["timelineStartMs"].toDouble(), {.preferFreeTrack = true});
    studio.keep(QStringLiteral("04_gauge_on_picture"));

    // The next gauge dragged to 0:00 of that gauge's row.
    const double rowY = track->layout().overlayRowTop(0) + 20.0 - twin.timeline().state().verticalScroll().offset;
    const QPoint atStart(xOnScreen(0) + 3, viewport.top() + int(std::lround(kTimelineRulerHeightPx + rowY)));
    waitForStillScreen(session, studio.window().rect);
    session.drag(tile(2), atStart, 24);
    ASSERT_TRUE(waitUntil([&] { return savedList(studio, "overlayClips").size() == 2; }, 30000))
        << "the gauge dragged onto the timeline was never placed";
    studio.keep(QStringLiteral("05_gauge_at_start"));
    std::optional<QJsonObject> dropped;
    for (const QJsonValue value : savedList(studio, "overlayClips")) {
        if (value.toObject()["clipId"] != whole["clipId"]) dropped = value.toObject();
    }
    ASSERT_TRUE(dropped);
    EXPECT_NEAR((*dropped)["timelineStartMs"].toDouble(), 0.0, 250.0)
        << "the gauge dropped at 0:00 went to " << (*dropped)["timelineStartMs"].toDouble() << " ms";
    EXPECT_LE((*dropped)["timelineEndMs"].toDouble(), kClipMs + 0.5) << "the gauge runs past the video's end";
    EXPECT_EQ((*dropped)["trackIndex"].toInt(), 1) << "the gauge shares the busy row";
}

}  // namespace
}  // namespace orvelle::testing
