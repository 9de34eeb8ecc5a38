// A saved AI text design dragged by hand out of the RE Zazeze grid of the real `orvelle`, on a
// private X server with openbox: the program is signed in with a session kept from an earlier run
// and lists the design from a web service on 127.0.0.1; a clip is opened through "Open Video";
// the design's tile is pressed, carried across the screen with the button held and let go over
// the picture, and the saved project then holds a text overlay made from the design; carried the
// same way onto the timeline, it makes a second one. Where to point is read from a twin of the
// studio offscreen in this process, signed in to the same service and brought to the same layout.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <cmath>
#include <optional>

#include "ai/model/ai_text_state.h"
#include "ai/view/ai_text_notices.h"
#include "ai/view/re_zazeze_collection.h"
#include "desktop/screen_checks.h"
#include "desktop/served_studio.h"
#include "editors/view/text_panel.h"
#include "main/model/shared_model_rows.h"
#include "main/view/orvelle_desktop_app.h"
#include "state/model/project_state.h"
#include "support/ffmpeg_clip.h"
#include "support/test_http_server.h"
#include "timeline/model/overlay_timeline_drag_payload.h"
#include "timeline/model/timeline.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/view/timeline_panel.h"
#include "timeline_panel/view/timeline_track_view.h"
#include "workspace/model/video_workspace_state.h"
#include "workspace/view/preview_area.h"
#include "workspace/view/video_workspace.h"

namespace orvelle::testing {
namespace {

constexpr QSize kDragScreen{1600, 900};

// The design the service lists: bright text on a clear ground, so it shows on the picture.
constexpr const char* kSavedDesignList =
    R"({"media":[{"kind":"layer","id":"m1","title":"Neon ride","sampleText":"NEON RIDE",)"
    R"("sessionId":"s1","draftKey":"a","style":{"fillColor":4294967040}}]})";

// The saved project's text overlays that came from the saved design `mediaId`.
int savedOverlaysFrom(const QString& projectsFolder, const QString& mediaId) {
    int count = 0;
    for (const QJsonValue clip : savedTimeline(projectsFolder).value(QLatin1String("overlayClips")).toArray()) {
        const QJsonObject text = clip.toObject().value(QLatin1String("text")).toObject();
        count += text.value(QLatin1String("sourceAiMediaId")).toString() == mediaId;
    }
    return count;
}

TEST(AiTextDragDesktop, ASavedDesignDraggedByHandFromTheGridLandsOnThePictureAndTheTimeline) {
    TempFolder media;
    const QString clip = QString::fromStdString(makeFfmpegClip(
        media, "drag_ride.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=3", "-c:v", "libx264", "-preset", "ultrafast",
         "-pix_fmt", "yuv420p"}));

    TestHttpServer service;
    service.setHandler([](const TestHttpServer::Request& request) {
        TestHttpServer::Reply reply;
        if (request.path == "/api/ai/credits") {
            reply.status = 200;
            reply.body = R"({"balance":42})";
        } else if (request.path == "/api/ai/media") {
            reply.status = 200;
            reply.body = kSavedDesignList;
        }
        return reply;
    });
    // The program and its twin signed in to the same service with the same kept session.
    const KeptSession kept{"drag-access-3", "drag-refresh-3", "rider-3"};
    ServedStudio studio(service.baseUrl(), kDragScreen, QStringLiteral("ai_text_drag"));
    ASSERT_NO_FATAL_FAILURE(studio.startProgram(kept));
    studio.keep(QStringLiteral("00_started"));
    ASSERT_NO_FATAL_FAILURE(studio.startTwin(kept));
    XSession& session = studio.session();
    StudioProgram& twin = studio.twin();
    const QString& shots = studio.shots();
    const QString projectsFolder = studio.projectsFolder();
    const auto onScreen = [&](const QWidget* widget) { return studio.onScreen(widget); };

    // "Open Video" on the empty picture, the clip's path typed into the chooser; the twin opens it too.
    ASSERT_NO_FATAL_FAILURE(studio.openVideoInBoth(clip));

    // The Text pane, then its RE Zazeze collection, in both.
    TextPanel* pane = nullptr;
    ASSERT_NO_FATAL_FAILURE(openAiTextSegment(studio, pane));
    ReZazezeCollection* collection = pane->collection();
    ASSERT_TRUE(waitUntil([&] { return collection->isVisible() && collection->designTiles().size() == 1; }, 60000))
        << "the twin never listed the saved design";
    const QRect tile = onScreen(collection->designTiles().front());
    const QRect picture = twin.workspace().preview()->pictureRect().toRect().translated(
        onScreen(twin.workspace().preview()).topLeft());
    // The program lists the design too: its tile shows where the twin's does.
    waitForStillScreen(session, picture);
    session.screenshot().save(shots + QStringLiteral("/01_re_zazeze_grid.png"));
    ASSERT_TRUE(waitUntil([&] { return darkShare(session.screenshot().copy(tile)) < 0.97; }, 60000))
        << "the program shows no saved design where its tile belongs";

    // The hand: pressed on the tile, carried to the upper middle of the picture with the button
    // held across many small steps, let go there.
    const QPoint dropAt(picture.center().x(), picture.top() + picture.height() / 3);
    const QImage pictureBefore = session.screenshot().copy(picture);
    session.drag(tile.center(), dropAt, 24);
    ASSERT_TRUE(waitUntil([&] { return savedOverlaysFrom(projectsFolder, QStringLiteral("m1")) == 1; }, 30000))
        << "the design dropped on the picture was never placed";
    const QJsonObject placed =
        savedTimeline(projectsFolder).value(QLatin1String("overlayClips")).toArray().at(0).toObject();
    EXPECT_EQ(placed.value(QLatin1String("text")).toObject().value(QLatin1String("content")).toString(),
              QStringLiteral("NEON RIDE"));
    {
        // The design is centred where the hand let it go.
        const QJsonObject offset = placed.value(QLatin1String("offset")).toObject();
        const QJsonObject size = placed.value(QLatin1String("size")).toObject();
        const QPointF centre((offset.value(QLatin1String("dx")).toDouble() +
                              size.value(QLatin1String("w")).toDouble() / 2) * picture.width(),
                             (offset.value(QLatin1String("dy")).toDouble() +
                              size.value(QLatin1String("h")).toDouble() / 2) * picture.height());
        EXPECT_NEAR(centre.x(), dropAt.x() - picture.left(), 1.5);
        EXPECT_NEAR(centre.y(), dropAt.y() - picture.top(), 1.5);
    }
    waitForStillScreen(session, picture);
    const QImage dropped = session.screenshot();
    dropped.save(shots + QStringLiteral("/02_dropped_on_picture.png"));
    EXPECT_GT(changedShare(pictureBefore, dropped.copy(picture)), 0.002)
        << "the picture shows nothing where the design was dropped";

    // The twin takes the same drop, so its timeline is laid out as the program's now is.
    {
        auto* mime = new QMimeData();
        writeOverlayTimelineDragPayload(
            *mime, OverlayTimelineDragPayload{.overlayId = "textOverlay",
                                              .textData = twin.app().models().find<AiTextState>()
                                                              ->savedDesigns()
                                                              .front()
                                                              .toOverlayData()});
        PreviewArea* preview = twin.workspace().preview();
        const QPoint local = dropAt - onScreen(preview).topLeft();
        QDragEnterEvent enter(local, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(preview, &enter);
        QDragMoveEvent move(local, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(preview, &move);
        QDropEvent drop(local, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(preview, &drop);
        delete mime;
        ASSERT_TRUE(waitUntil([&] { return twin.project().timeline()->overlayClips->size() == 1; }));
    }

    // The same tile carried down onto the timeline, a second past its start.
    TimelineTrackView* track = twin.timeline().trackView();
    const QRect viewport = onScreen(track->viewport());
    const QPoint onTimeline(viewport.left() + int(std::lround(track->layout().xForMs(1000))), viewport.center().y());
    const QRect timeline = onScreen(&twin.timeline());
    const QImage timelineBefore = session.screenshot().copy(timeline);
    session.drag(onScreen(collection->designTiles().front()).center(), onTimeline, 24);
    ASSERT_TRUE(waitUntil([&] { return savedOverlaysFrom(projectsFolder, QStringLiteral("m1")) == 2; }, 30000))
        << "the design dropped on the timeline was never placed";
    waitForStillScreen(session, timeline);
    const QImage onTrack = session.screenshot();
    onTrack.save(shots + QStringLiteral("/03_dropped_on_timeline.png"));
    EXPECT_GT(changedShare(timelineBefore, onTrack.copy(timeline)), 0.002)
        << "the timeline shows no new clip for the dropped design";
}

}  // namespace
}  // namespace orvelle::testing
