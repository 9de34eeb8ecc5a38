// Undo and redo from the keyboard right after a gauge is carried by hand from the Gauges pane onto
// the timeline of the real `orvelle` on a private X server with openbox: the keyboard's focus is
// still wherever the drag left it (the pane), and Control + Z at once takes the drop back, Control
// + Shift + Z and Control + Y bring it again; inside a text field of the window the same keys are
// the field's own. What the program holds is read from the project it
// saves; where to point is read from its offscreen twin.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QJsonArray>
#include <QLineEdit>
#include <QMimeData>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

#include "desktop/screen_checks.h"
#include "desktop/served_studio.h"
#include "editors/view/overlay_card_list.h"
#include "editors/view/overlay_library_grid.h"
#include "editors/view/overlay_panel.h"
#include "support/ffmpeg_clip.h"
#include "support/test_http_server.h"
#include "timeline/model/timeline.h"
#include "state/model/project_state.h"
#include "shell/view/studio_shell.h"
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

    // Redo, in both of its forms, brings the clip back; the first is taken back again.
    session.key("z", {"Control_L", "Shift_L"});
    ASSERT_TRUE(waitUntil([&] { return savedOverlayClips(projects) == 1; }, 30000))
        << "Control + Shift + Z did not redo the drop";
    session.key("z", {"Control_L"});
    ASSERT_TRUE(waitUntil([&] { return savedOverlayClips(projects) == 0; }, 30000))
        << "Control + Z did not take the redone drop back";
    session.key("y", {"Control_L"});
    ASSERT_TRUE(waitUntil([&] { return savedOverlayClips(projects) == 1; }, 30000))
        << "Control + Y did not redo the drop";
    waitForStillScreen(session, studio.window().rect);
    studio.keep(QStringLiteral("04_redone"));

    // The twin takes the same drop, so its settings panel shows the gauge's fields where the
    // program's does.
    {
        QWidget* target = track->viewport();
        QMimeData* mime = pane->cardList()->library()->tiles().at(1)->makeMimeData();
        const QPoint local = onTimeline - studio.onScreen(target).topLeft();
        QDragEnterEvent enter(local, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(local, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QDropEvent drop(local, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        delete mime;
        ASSERT_TRUE(waitUntil([&] { return twin.project().timeline()->overlayClips->size() == 1; }));
    }
    QLineEdit* twinField = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        QWidget* panel = twin.shell().rightPanel();
        for (QLineEdit* field : panel ? panel->findChildren<QLineEdit*>() : QList<QLineEdit*>()) {
            if (field->isVisible() && !field->isReadOnly()) {
                twinField = field;
                return true;
            }
        }
        return false;
    })) << "the twin's settings panel shows no field for the dropped gauge";
    const QRect field = studio.onScreen(twinField);

    // Inside a text field the keys are the field's own: typed text is taken back, the drop stays.
    // The field selects its number as it takes the focus, and the typed digit replaces it.
    const QImage unfocused = session.screenshot().copy(field);
    session.click(field.center());
    ASSERT_TRUE(waitUntil([&] { return meanDifference(unfocused, session.screenshot().copy(field), unfocused.rect()) > 1.0; },
                          30000))
        << "the field never took the focus";
    waitForStillScreen(session, field);
    const QImage focused = session.screenshot().copy(field);
    session.type(QStringLiteral("7"));
    ASSERT_TRUE(waitUntil([&] { return meanDifference(focused, session.screenshot().copy(field), focused.rect()) > 1.0; },
                          30000))
        << "typing into the field changed nothing on the screen";
    waitForStillScreen(session, field);
    studio.keep(QStringLiteral("05_typed_in_field"));
    const QImage typed = session.screenshot().copy(field);
    session.key("z", {"Control_L"});
    // The field shows its number again (selected or not); had the project taken the key, the
    // panel would have let the gauge's settings go and the field with them.
    ASSERT_TRUE(waitUntil(
        [&] {
            const QImage now = session.screenshot().copy(field);
            const double fromOwn = std::min(meanDifference(focused, now, now.rect()), meanDifference(unfocused, now, now.rect()));
            return fromOwn < meanDifference(typed, now, now.rect()) / 2.0;
        },
        30000))
        << "Control + Z in the field did not take the typing back";
    waitForStillScreen(session, studio.window().rect);
    studio.keep(QStringLiteral("06_field_undone"));
    // The field took the key, so the project kept the drop: the settings are still shown.
    EXPECT_EQ(savedOverlayClips(projects), 1);
}

}  // namespace
}  // namespace orvelle::testing
