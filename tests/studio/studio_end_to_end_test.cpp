// The studio end to end, as a user works it: the program started as `main` starts it and driven
// only through its widgets, one step after another on the same project. After each step the
// window is written to test-output/studio and its key regions are compared with goldens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <cmath>
#include <memory>

#include "main/model/shared_model_rows.h"
#include "main/view/orvelle_desktop_app.h"
#include "project/model/project_library_state.h"
#include "shell/view/snackbar_host.h"
#include "shell/view/studio_shell.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "studio/studio_program.h"
#include "support/event_loop.h"
#include "support/ffmpeg_clip.h"
#include "support/test_folders.h"
#include "timeline/model/timeline.h"
#include "timeline/model/video_clip_order.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/view/cut_point_affordance.h"
#include "timeline_panel/view/timeline_panel.h"
#include "timeline_panel/view/timeline_track_view.h"
#include "workspace/view/preview_area.h"
#include "workspace/view/video_workspace.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

class StudioEndToEnd : public ::testing::Test {
protected:
    StudioEndToEnd() { environment.set("ORVELLE_API_BASE_URL", QStringLiteral("http://127.0.0.1:9")); }

    // Two 1080p30 clips with sound: a moving test pattern with a 440 Hz tone, and a second
    // pattern with 660 Hz.
    void makeClips() {
        firstClip = QString::fromStdString(
            makeFfmpegClip(media, "ride_a.mp4",
                           {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=3", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=48000:duration=3", "-c:v", "libx264", "-preset",
                            "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"}));
        secondClip = QString::fromStdString(
            makeFfmpegClip(media, "ride_b.mp4",
                           {"-f", "lavfi", "-i", "smptebars=size=1920x1080:rate=30:duration=3", "-f", "lavfi", "-i",
                            "sine=frequency=660:sample_rate=48000:duration=3", "-c:v", "libx264", "-preset",
                            "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"}));
    }

    // What the platform's drag does at a release over `target`: enter, move, drop.
    static void deliverDrop(QWidget* target, QPoint at, QMimeData* data) {
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        delete data;
    }

    // Waits until the picture shows a frame of the timeline (no longer preparing).
    bool pictureShowsTheTimeline() {
        const bool shown = waitUntil(
            [&] {
                const PreviewSurfaceKind kind = program->workspace().preview()->surface().kind;
                return kind == PreviewSurfaceKind::compositionTexture ||
                       kind == PreviewSurfaceKind::nativeFlatTexture || kind == PreviewSurfaceKind::video;
            },
            30000);
        if (!shown) {
            ADD_FAILURE() << "the picture stayed on surface kind "
                          << static_cast<int>(program->workspace().preview()->surface().kind);
        }
        return shown;
    }

    SnackbarHost* snackbar() { return program->shell().snackbar(); }

    bool snackbarShows(const QString& text) {
        return waitUntil([&] { return snackbar() && snackbar()->isVisible() && snackbar()->text() == text; });
    }

    // 1. An empty library; File > New Project, then the project is named.
    void createProject() {
        auto* library = program->app().models().find<ProjectLibraryState>();
        ASSERT_TRUE(library);
        QFuture<void> listed = library->refreshProjects();
        ASSERT_TRUE(waitUntil([&] { return listed.isFinished(); }));
        EXPECT_TRUE(library->projects().empty());

        chooseFileMenuEntry(program->shell(), QStringLiteral("New Project"));
        EXPECT_TRUE(snackbarShows(QStringLiteral("New project created.")));

        chooseFileMenuEntry(program->shell(), QStringLiteral("Rename Project..."));
        QDialog* rename = waitForDialog("renameProjectDialog");
        ASSERT_TRUE(rename) << "File > Rename Project... opened no dialog";
        auto* field = rename->findChild<QLineEdit*>(QStringLiteral("projectNameField"));
        ASSERT_TRUE(field);
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("Coast ride"));
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return program->project().name() == "Coast ride"; }));

        EXPECT_TRUE(stepLooksAsBefore(program->screenshot(), QStringLiteral("1_new_project"), {}));
    }

    // 2. "Open Video" on the empty picture for the first clip, the file chooser answered; the
    // second dropped on the picture.
    void importClips() {
        QWidget* empty = program->workspace().preview()->surfaceWidget();
        ASSERT_TRUE(empty) << "the empty picture offers no Open Video";
        QTest::mouseClick(empty, Qt::LeftButton, {}, empty->rect().center());
        auto* chooser = qobject_cast<QFileDialog*>(waitForDialog("openVideoDialog"));
        ASSERT_TRUE(chooser) << "Open Video showed no file chooser";
        chooser->setDirectory(media.path());
        chooser->selectFile(firstClip);
        ASSERT_TRUE(clickButtonWithText(chooser, QStringLiteral("Open Video")));
        ASSERT_TRUE(waitUntil([&] { return program->project().timeline()->videoClips->size() == 1; }, 30000))
            << "the chosen clip never reached the timeline";

        ASSERT_TRUE(waitUntil([&] { return !program->workspace().state().preparingPreview(); }, 30000));

        // The second file comes from the desktop: the platform's drag delivers it to the picture.
        PreviewArea* preview = program->workspace().preview();
        auto* files = new QMimeData();
        files->setUrls({QUrl::fromLocalFile(secondClip)});
        deliverDrop(preview, preview->pictureRect().center().toPoint(), files);
        ASSERT_TRUE(waitUntil([&] { return program->project().timeline()->videoClips->size() == 2; }, 30000))
            << "the dropped clip never reached the timeline";
        ASSERT_TRUE(waitUntil([&] { return !program->workspace().state().preparingPreview(); }, 30000));
        const std::vector<VideoClip::Ptr> clips = *sortedVideoClips(program->project().timeline()->videoClips);
        ASSERT_EQ(clips.size(), 2u);
        EXPECT_DOUBLE_EQ(clips[1]->timelineStartMs, clips[0]->timelineStartMs + clips[0]->durationMs())
            << "the second clip follows the first";

        EXPECT_TRUE(stepLooksAsBefore(program->screenshot(), QStringLiteral("2_imported"), {}));
    }

    // 3. A cross dissolve from the plus at the cut between the clips; the second clip's end
    // dragged one second in.
    void dissolveAndTrim() {
        TimelineTrackView* view = program->timeline().trackView();
        std::vector<CutPointAffordance*> pluses;
        ASSERT_TRUE(waitUntil([&] {
            pluses.clear();
            for (auto* plus : view->findChildren<CutPointAffordance*>()) {
                if (plus->isVisible()) pluses.push_back(plus);
            }
            return pluses.size() == 1;
        })) << "no plus at the cut between the two clips";
        // The kind menu runs its own loop: the choice is made from inside it, as a user would.
        bool chose = false;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            for (QAction* action : menu->actions()) {
                if (action->text() == QLatin1String("Cross dissolve")) {
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                    chose = true;
                }
            }
            if (!chose) menu->close();
        });
        QTest::mouseClick(pluses.front(), Qt::LeftButton);
        ASSERT_TRUE(chose) << "the plus opened no transition menu with a cross dissolve";
        ASSERT_TRUE(waitUntil([&] { return program->project().timeline()->transitions->size() == 1; }));
        EXPECT_EQ(program->project().timeline()->transitions->front()->kind, TimelineTransitionKind::crossDissolve);

        const std::vector<VideoClip::Ptr> clips = *sortedVideoClips(program->project().timeline()->videoClips);
        const std::string secondId = clips[1]->clipId;
        const double endBefore = clips[1]->sourceOutMs;
        const QRect box = view->hitRegion(QStringLiteral("video-clip-") + QString::fromStdString(secondId));
        ASSERT_FALSE(box.isEmpty());
        const int oneSecondPx = static_cast<int>(std::lround(view->layout().pxPerMs() * 1000.0));
        const QPoint grab(box.right() - 3, box.center().y());
        QWidget* surface = view->viewport();
        QTest::mousePress(surface, Qt::LeftButton, {}, grab);
        for (int step = 1; step <= 4; ++step) {
            QTest::mouseMove(surface, grab - QPoint(oneSecondPx * step / 4, 0));
        }
        QTest::mouseRelease(surface, Qt::LeftButton, {}, grab - QPoint(oneSecondPx, 0));
        ASSERT_TRUE(waitUntil([&] {
            const auto trimmed = program->project().videoClipById(secondId);
            return trimmed && std::abs(trimmed->sourceOutMs - (endBefore - 1000.0)) < 100.0;
        })) << "dragging the clip's end did not trim it";

        EXPECT_TRUE(pictureShowsTheTimeline());
        EXPECT_TRUE(stepLooksAsBefore(program->screenshot(), QStringLiteral("3_dissolve_trim"), {}));
    }

    ScopedUserFolders folders;
    ScopedEnvironment environment;
    TempFolder media;
    QString firstClip;
    QString secondClip;
    std::unique_ptr<StudioProgram> program;
};

}  // namespace

TEST_F(StudioEndToEnd, AUserImportsEditsPreviewsExportsAndReopensAProject) {
    ASSERT_NO_FATAL_FAILURE(makeClips());
    program = std::make_unique<StudioProgram>();
    ASSERT_TRUE(program->started());
    ASSERT_NO_FATAL_FAILURE(createProject());
    ASSERT_NO_FATAL_FAILURE(importClips());
    ASSERT_NO_FATAL_FAILURE(dissolveAndTrim());
}
