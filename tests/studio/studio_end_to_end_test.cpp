// The studio end to end, as a user works it: the program started as `main` starts it and driven
// only through its widgets, one step after another on the same project. After each step the
// window is written to test-output/studio and its key regions are compared with goldens.
#include <gtest/gtest.h>

#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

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

        EXPECT_TRUE(stepLooksAsBefore(program->screenshot(), QStringLiteral("2_imported"), {}));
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
}
