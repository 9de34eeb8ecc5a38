// Opening another project from the library while the composition preview shows the open one: the
// program's compositor renders into the registrar and the preview area shows its texture, read
// back frame after frame while the other project opens. From the moment the project state holds
// the opened project (whose overlays the picture then carries), the picture never shows the
// project before: it shows the preparing look, or the opened project's own picture.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>

#include <memory>
#include <string>
#include <vector>

#include "channels/texture_registrar.h"
#include "compositor/composition_preview.h"
#include "core/shared_list.h"
#include "preview/model/preview_composition_controller.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "support/event_loop.h"
#include "support/ffmpeg_clip.h"
#include "support/held_telemetry.h"
#include "support/test_paths.h"
#include "support/timeline_builders.h"
#include "workspace/model/video_workspace_state.h"
#include "workspace/view/preview_area.h"
#include "workspace/workspace_test_support.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

std::string makeColourClip(const TempFolder& folder, const char* name, const char* colour) {
    const std::string source = std::string("color=c=") + colour + ":s=320x180:r=30:d=2";
    return makeFfmpegClip(folder, name,
                          {"-f", "lavfi", "-i", source.c_str(), "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                           "yuv420p"});
}

MediaAsset::Ptr twoSecondAsset(const std::string& id, const std::string& path) {
    auto asset = std::make_shared<MediaAsset>(*mediaAsset(id, 320, 180, 0, path));
    asset->durationMs = 2000.0;
    asset->frameRate = 30.0;
    return asset;
}

Project colourProject(const std::string& id, const MediaAsset::Ptr& asset) {
    Project project;
    project.projectId = id;
    project.name = id;
    project.assets = makeSharedList<MediaAsset::Ptr>({asset});
    project.timeline = timelineOf({videoClip("clip-" + id, 0, 2000, 0, 0, asset->assetId)},
                                  {overlayClip("overlay-" + id, 0, 0, 2000)});
    return project;
}

// The mean colour of the picture's middle (away from overlay cards and the picture's edges).
QColor middleOf(const QImage& shot, const QRectF& picture) {
    const QRect middle = QRectF(picture.center() - QPointF(40, 25), QSizeF(80, 50)).toRect();
    long r = 0, g = 0, b = 0, count = 0;
    for (int y = middle.top(); y <= middle.bottom(); y += 2) {
        for (int x = middle.left(); x <= middle.right(); x += 2) {
            const QColor pixel = shot.pixelColor(x, y);
            r += pixel.red();
            g += pixel.green();
            b += pixel.blue();
            ++count;
        }
    }
    return count ? QColor(int(r / count), int(g / count), int(b / count)) : QColor();
}

// Red and blue clips as the picture shows them.
bool looksRed(QColor c) {
    return c.red() > 120 && c.green() < 60 && c.blue() < 60;
}
bool looksBlue(QColor c) {
    return c.blue() > 120 && c.red() < 60 && c.green() < 60;
}

class ProjectSwitchPicture : public ::testing::Test, protected WorkspaceModelFixture {
protected:
    void SetUp() override {
        compositor = runner::makeCompositionPreview(
            runner::WindowServiceContext{channels.messenger, channels.poster, [this] { return &textures; }});
        VideoWorkspaceServices services = testWorkspaceServices(crash, delays, frames);
        services.messenger = &channels.messenger;
        services.dialogs = &dialogs;
        // Real timers: the player's item switches wait on its own settle times.
        services.delay = {};
        services.debugLog = [](const QString&) {};
        services.makePlayer = mpvPlayerFactory(textures, {{"ao", "null"}});
        workspace = std::make_unique<VideoWorkspaceState>(std::move(services));
        workspace->setDependencies(
            {&studioFixture.studio(), &telemetry.state(), &state, &library, nullptr, nullptr, nullptr});
        frames.tasks.clear();  // no start-up reopen: the test opens what it opens
    }

    void TearDown() override {
        area.reset();
        if (workspace) workspace->dispose();
        workspace = nullptr;
        if (compositor) compositor->shutDown();
    }

    // One frame: the picture rebuilt, the work it asks for after the frame, then read back.
    QImage frame() {
        area->rebuildPicture();
        frames.runAll();
        drainEvents();
        return area->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    void keep(const QImage& shot, const QString& name) {
        QDir().mkpath(testOutputFolder(QStringLiteral("workspace")));
        shot.save(testOutputFolder(QStringLiteral("workspace")) + QLatin1Char('/') + name);
    }

    channels::TextureRegistrar textures{channels.poster};
    std::unique_ptr<runner::WindowService> compositor;
    HeldTelemetry telemetry;
    ScriptedDialogs dialogs;
    std::unique_ptr<VideoWorkspaceState> workspace;
    std::unique_ptr<PreviewArea> area;
};

}  // namespace

TEST_F(ProjectSwitchPicture, TheOpenedProjectNeverShowsThePictureOfTheOneBefore) {
    const MediaAsset::Ptr red = twoSecondAsset("red", makeColourClip(folder, "red.mp4", "red"));
    const MediaAsset::Ptr blue = twoSecondAsset("blue", makeColourClip(folder, "blue.mp4", "blue"));
    const std::optional<SavedProjectInfo> saved =
        awaitFuture(library.saveProject(std::make_shared<const Project>(colourProject("blue", blue))));
    ASSERT_TRUE(saved);

    state.loadProject(colourProject("red", red));
    awaitFuture(workspace->reloadLoadedProjectMedia(), 60000);
    area = std::make_unique<PreviewArea>(*workspace, textures);
    area->resize(864, 600 + PreviewArea::kControlsHeight);
    area->show();
    QImage shot;
    ASSERT_TRUE(waitUntil(
        [&] {
            shot = frame();
            return workspace->compositionPreviewActive() && looksRed(middleOf(shot, area->pictureRect()));
        },
        30000))
        << "the red project never showed through the composition";

    QFuture<void> opened = workspace->openSavedProject(*saved, false, false);
    int framesOfTheOpenedProject = 0;
    bool sawPreparing = false;
    const bool blueShown = waitUntil(
        [&] {
            shot = frame();
            if (state.projectId() != "blue") return false;
            ++framesOfTheOpenedProject;
            const QColor middle = middleOf(shot, area->pictureRect());
            sawPreparing = sawPreparing || area->surface().kind == PreviewSurfaceKind::preparing;
            if (looksRed(middle)) {
                keep(shot, QStringLiteral("project_switch_old_picture.png"));
                ADD_FAILURE() << "frame " << framesOfTheOpenedProject
                              << " of the opened project shows the red picture (surface "
                              << static_cast<int>(area->surface().kind) << ")";
            }
            return opened.isFinished() && looksBlue(middle);
        },
        30000);
    keep(shot, QStringLiteral("project_switch_opened.png"));
    ASSERT_TRUE(blueShown) << "the opened project's picture never showed";
    EXPECT_TRUE(sawPreparing) << "the picture went straight to the opened project";
    EXPECT_TRUE(workspace->compositionPreviewActive());
    EXPECT_FALSE(HasFailure()) << "see project_switch_old_picture.png";
}

// The same project opened again while the playhead stands elsewhere: the plan it makes is the one
// the open session already draws, yet the picture is the opened playhead's (0:00), as a fresh open
// shows it, not the frame of the time before.
TEST_F(ProjectSwitchPicture, TheSameProjectOpenedAgainShowsTheOpenedPlayheadsPicture) {
    const std::string redThenBlue =
        makeFfmpegClip(folder, "red_then_blue.mp4",
                       {"-filter_complex",
                        "color=c=red:s=320x180:r=30:d=1[a];color=c=blue:s=320x180:r=30:d=1[b];"
                        "[a][b]concat=n=2:v=1:a=0[out]",
                        "-map", "[out]", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    state.loadProject(colourProject("ride", twoSecondAsset("ride", redThenBlue)));
    awaitFuture(workspace->reloadLoadedProjectMedia(), 60000);
    // Saved as the media reload left it, its poster made (as an autosave stores it), so the opened
    // document's plan is the one the open session draws.
    ASSERT_TRUE(waitUntil([&] {
        const MediaAsset::Ptr asset = state.assetById("ride");
        return asset && asset->thumbnailPath && !asset->thumbnailPath->empty();
    }))
        << "the clip's poster was never made";
    const std::optional<SavedProjectInfo> saved =
        awaitFuture(library.saveProject(state.buildProject(studioFixture.studio().aviationSettings())));
    ASSERT_TRUE(saved);
    area = std::make_unique<PreviewArea>(*workspace, textures);
    area->resize(864, 600 + PreviewArea::kControlsHeight);
    area->show();
    QImage shot;
    const auto shows = [&](bool (*looks)(QColor)) {
        return waitUntil(
            [&] {
                shot = frame();
                return workspace->compositionPreviewActive() && looks(middleOf(shot, area->pictureRect()));
            },
            30000);
    };
    ASSERT_TRUE(shows(looksRed)) << "the project's first second never showed through the composition";
    awaitFuture(workspace->seekTimelineMs(1500.0));
    ASSERT_TRUE(shows(looksBlue)) << "the seek to the blue second never showed";

    QFuture<void> opened = workspace->openSavedProject(*saved, false, false);
    ASSERT_TRUE(waitUntil(
        [&] {
            frame();
            return opened.isFinished();
        },
        60000));
    ASSERT_DOUBLE_EQ(state.playheadMs(), 0.0);
    const bool red = shows(looksRed);
    keep(shot, QStringLiteral("project_reopened.png"));
    EXPECT_TRUE(red) << "the reopened project still shows the picture of the time before (see project_reopened.png)";
}
