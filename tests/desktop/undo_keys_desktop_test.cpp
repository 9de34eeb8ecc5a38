// Undo and redo from the keyboard right after a gauge is carried by hand from the Gauges pane onto
// the timeline of the real `orvelle` on a private X server with openbox: the keyboard's focus is
// still wherever the drag left it (the pane), and Control + Z at once takes the drop back, Control
// + Shift + Z and Control + Y bring it again. What the program holds is read from the project it
// saves; where to point is read from its offscreen twin.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

#include "desktop/screen_checks.h"
#include "desktop/served_studio.h"
#include "editors/view/overlay_card_list.h"
#include "editors/view/overlay_library_grid.h"
#include "editors/view/overlay_panel.h"
#include "support/ffmpeg_clip.h"
#include "support/test_http_server.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/view/timeline_panel.h"
#include "timeline_panel/view/timeline_track_view.h"

namespace orvelle::testing {
namespace {

constexpr QSize kUndoScreen{1600, 900};

qsizetype savedOverlayClips(const QString& projectsFolder) {
    return savedTimeline(projectsFolder).value(QLatin1String("overlayClips")).toArray().size();
}

TEST(UndoKeysDesktop, AGaugeDroppedFromThePaneIsUndoneAndRedoneFromTheKeyboardAtOnce) {
    TempFolder media;
    const QString clip = QString::fromStdString(makeFfmpegClip(
        media, "undo_ride.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=3", "-c:v", "libx264", "-preset", "ultrafast",
         "-pix_fmt", "yuv420p"}));
    // The service answers nothing the run needs.
    TestHttpServer service;
    ServedStudio studio(service.baseUrl(), kUndoScreen, QStringLiteral("undo_keys"));
    ASSERT_NO_FATAL_FAILURE(studio.startProgram());
    ASSERT_NO_FATAL_FAILURE(studio.startTwin());
    XSession& session = studio.session();
    StudioProgram& twin = studio.twin();
    const QString projects = studio.projectsFolder();
    ASSERT_NO_FATAL_FAILURE(studio.openVideoInBoth(clip));

    OverlayPanel* pane = nullptr;
    ASSERT_NO_FATAL_FAILURE(studio.openPane<OverlayPanel>(
        QStringLiteral("Gauges"), pane, [](OverlayPanel* shown) { return shown->cardList()->library()->tiles().size() > 1; }));
    const QRect tile = studio.onScreen(pane->cardList()->library()->tiles().at(1));
    waitForStillScreen(session, studio.window().rect);
    studio.keep(QStringLiteral("01_gauges_pane"));

    // The hand carries the tile down onto the timeline, a second past its start, and lets go.
    TimelineTrackView* track = twin.timeline().trackView();
    const QRect viewport = studio.onScreen(track->viewport());
    const QPoint onTimeline(viewport.left() + int(std::lround(track->layout().xForMs(1000))), viewport.center().y());
    const QRect timeline = studio.onScreen(&twin.timeline());
    const QImage before = session.screenshot().copy(timeline);
    session.drag(tile.center(), onTimeline, 24);
    ASSERT_TRUE(waitUntil([&] { return savedOverlayClips(projects) == 1; }, 30000))
        << "the gauge dropped on the timeline was never placed";
    waitForStillScreen(session, timeline);
    const QImage dropped = session.screenshot().copy(timeline);
    studio.keep(QStringLiteral("02_dropped"));

    // Nothing clicked since: the keys go where the drag left the focus.
    session.key("z", {"Control_L"});
    ASSERT_TRUE(waitUntil([&] { return savedOverlayClips(projects) == 0; }, 30000))
        << "Control + Z right after the drop did not take it back";
    waitForStillScreen(session, timeline);
    const QImage undone = session.screenshot().copy(timeline);
    studio.keep(QStringLiteral("03_undone"));
    // The timeline shows again what it showed before the drop, not the dropped clip.
    EXPECT_LT(meanDifference(before, undone, undone.rect()), meanDifference(dropped, undone, undone.rect()));

    // Redo, in both of its forms, brings the clip back; each is taken back again in turn.
    struct RedoKeys {
        const char* key;
        std::vector<const char*> modifiers;
    };
    for (const RedoKeys& redo : {RedoKeys{"z", {"Control_L", "Shift_L"}}, RedoKeys{"y", {"Control_L"}}}) {
        session.key(redo.key, redo.modifiers);
        ASSERT_TRUE(waitUntil([&] { return savedOverlayClips(projects) == 1; }, 30000))
            << "Control + " << (redo.modifiers.size() > 1 ? "Shift + " : "") << redo.key << " did not redo the drop";
        session.key("z", {"Control_L"});
        ASSERT_TRUE(waitUntil([&] { return savedOverlayClips(projects) == 0; }, 30000))
            << "Control + Z did not take the redone drop back";
    }
    waitForStillScreen(session, timeline);
    studio.keep(QStringLiteral("04_undone_again"));
}

}  // namespace
}  // namespace orvelle::testing
