// A save the real `orvelle` cannot write, under openbox on a private X server: a project with one
// clip is open and saved; its projects folder is taken away (a plain file left in its place, so
// every write fails as in a folder the user may not write to); the project is renamed through
// the header's chip, and File > New Project asks before anything goes. Return in that question
// keeps the project, since its changes are not on disk; once the folder is back, closing the
// window writes them. What the program holds is read from the project it saves; where to point
// is read from its offscreen twin.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>

#include "core/atomic_file_write.h"
#include "desktop/screen_checks.h"
#include "desktop/served_studio.h"
#include "shell/view/project_file_menu_strip.h"
#include "shell/view/project_name_chip.h"
#include "support/ffmpeg_clip.h"
#include "support/test_http_server.h"
#include "workspace/view/video_workspace.h"
#include "workspace/view/workspace_header_card.h"

namespace orvelle::testing {
namespace {

constexpr QSize kSaveFailureScreen{1600, 900};

QString savedName(const QString& projectsFolder) {
    return savedProject(projectsFolder).value(QLatin1String("name")).toString();
}

TEST(SaveFailureDesktop, NewProjectAfterAFailedSaveKeepsTheProjectOnReturn) {
    TempFolder media;
    const QString clip =
        QString::fromStdString(makeFfmpegClip(media, "save_failure_ride.mp4",
                                              {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=3", "-c:v",
                                               "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}));
    TestHttpServer service;
    ServedStudio studio(service.baseUrl(), kSaveFailureScreen, QStringLiteral("save_failure"));
    ASSERT_NO_FATAL_FAILURE(studio.startProgram());
    ASSERT_NO_FATAL_FAILURE(studio.startTwin());
    XSession& session = studio.session();
    StudioProgram& twin = studio.twin();
    const QString projects = studio.projectsFolder();
    ASSERT_NO_FATAL_FAILURE(studio.openVideoInBoth(clip));
    const QString firstName = savedName(projects);
    ASSERT_FALSE(firstName.isEmpty());

    // Every write fails from here on.
    const QString away = projects + QStringLiteral(".away");
    ASSERT_TRUE(QDir().rename(projects, away));
    writeTextFileSync(projects, "not a folder");

    auto* chip = twin.workspace().headerCard()->findChild<ProjectNameChip*>();
    ASSERT_NE(chip, nullptr);
    waitForStillScreen(session, studio.window().rect);
    session.click(studio.onScreen(chip).center());
    ASSERT_TRUE(waitUntil([&] { return session.windowTitled(QStringLiteral("Rename project")).has_value(); }, 30000))
        << "the chip opened no rename dialog";
    session.key("a", {"Control_L"});
    session.type(QStringLiteral("Unsaved ride"));
    session.key("Return");
    ASSERT_TRUE(waitUntil([&] { return !session.windowTitled(QStringLiteral("Rename project")).has_value(); }, 30000));
    studio.keep(QStringLiteral("01_renamed_while_failing"));

    auto* strip = twin.shell().findChild<ProjectFileMenuStrip*>();
    ASSERT_NE(strip, nullptr);
    const QPoint fileMenu = strip->menuBar()
                                ->actionGeometry(strip->fileMenu()->menuAction())
                                .translated(studio.onScreen(strip->menuBar()).topLeft())
                                .center();
    session.click(fileMenu);
    waitForStillScreen(session, QRect(fileMenu, QSize(240, 160)));
    session.key("Down");
    session.key("Return");
    std::optional<ShownWindow> question;
    ASSERT_TRUE(waitUntil(
        [&] { return (question = session.windowTitled(QStringLiteral("Start a new project?"))).has_value(); }, 30000))
        << "File > New Project asked nothing";
    waitForStillScreen(session, question->rect);
    studio.keep(QStringLiteral("02_new_project_question"));
    // Return answers what the question holds by default: not the loss of the project.
    session.key("Return");
    ASSERT_TRUE(
        waitUntil([&] { return !session.windowTitled(QStringLiteral("Start a new project?")).has_value(); }, 30000));
    studio.keep(QStringLiteral("03_answered"));

    // The folder comes back; closing the window writes what the failed saves could not.
    ASSERT_TRUE(QFile::remove(projects));
    ASSERT_TRUE(QDir().rename(away, projects));
    EXPECT_EQ(savedName(projects), firstName);
    session.closeWindow(studio.window().id);
    ASSERT_TRUE(studio.program().process().waitForFinished(60000)) << "closing the window did not end the studio";
    EXPECT_EQ(savedName(projects), QStringLiteral("Unsaved ride")) << "the renamed project was lost";
    EXPECT_EQ(savedTimeline(projects).value(QLatin1String("videoClips")).toArray().size(), 1);
}

}  // namespace
}  // namespace orvelle::testing
