// Cropping while the composition preview shows the timeline: the screen with the program's own
// compositor and 360 bridge (GLES through EGL) behind the channels, and the real preview area.
// Behind the crop box the user must see the whole source frame, placed so that the crop lands on
// the picture, never flat black: the screenshot is written to test-output/workspace and compared
// by region with the source's quadrants.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>

#include <memory>
#include <string>

#include "channels/texture_registrar.h"
#include "compositor/composition_preview.h"
#include "core/shared_list.h"
#include "map/model/map_api_usage_logger.h"
#include "native_preview/program_native_preview.h"
#include "preview/model/preview_composition_controller.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "support/event_loop.h"
#include "support/ffmpeg_clip.h"
#include "support/golden_image.h"
#include "support/test_paths.h"
#include "support/timeline_builders.h"
#include "workspace/model/video_workspace_state.h"
#include "workspace/view/preview_area.h"
#include "workspace/workspace_test_support.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// Red, green / blue, white quadrants, 320 x 180, two seconds.
std::string makeQuadrantClip(const TempFolder& folder) {
    return makeFfmpegClip(
        folder, "quadrants.mp4",
        {"-f", "lavfi", "-i",
         "color=c=red:s=160x90:r=30:d=2[a];color=c=lime:s=160x90:r=30:d=2[b];color=c=blue:s=160x90:r=30:d=2[c];"
         "color=c=white:s=160x90:r=30:d=2[d];[a][b]hstack[t];[c][d]hstack[u];[t][u]vstack",
         "-c:v", "libx264", "-preset", "ultrafast", "-g", "30", "-pix_fmt", "yuv420p"});
}

class CropBackdrop : public ::testing::Test, protected WorkspaceModelFixture {
protected:
    void SetUp() override {
        auto asset = std::make_shared<MediaAsset>(*mediaAsset("q", 320, 180, 0, makeQuadrantClip(folder)));
        asset->durationMs = 2000.0;
        asset->frameRate = 30.0;
        Project project;
        project.assets = makeSharedList<MediaAsset::Ptr>({asset});
        project.timeline = timelineOf({videoClip("V", 0, 2000, 0, 0, "q")});
        state.loadProject(project);
        state.setPlayheadMs(1000);

        bridge = runner::makeNativePreviewBridge({channels.messenger, channels.poster, [this] { return &textures; }});
        compositor = runner::makeCompositionPreview(
            runner::WindowServiceContext{channels.messenger, channels.poster, [this] { return &textures; }});
        VideoWorkspaceServices services = testWorkspaceServices(crash, delays, frames);
        services.messenger = &channels.messenger;
        services.nativePreviewLog = &log;
        services.dialogs = &dialogs;
        services.makePlayer = recordingPlayerFactory(player);
        workspace = std::make_unique<VideoWorkspaceState>(std::move(services));
        workspace->setDependencies({&studioFixture.studio(), nullptr, &state, nullptr, nullptr, nullptr, nullptr});
        ASSERT_TRUE(waitUntil([&] { return workspace->nativeCapabilitiesLoaded(); }));
        studioFixture.studio().selectVideo(QString::fromStdString(asset->filePath));
        studioFixture.studio().setLoadedVideoPath(QString::fromStdString(asset->filePath));
        studioFixture.studio().setVideoSize(320, 180);
    }

    void TearDown() override {
        area.reset();
        if (workspace) workspace->dispose();
        workspace = nullptr;
        compositor->shutDown();
        bridge->shutDown();
    }

    // One rebuild of the picture and the native work it asks for after the frame.
    void settle() {
        area->rebuildPicture();
        frames.runAll();
        drainEvents();
    }

    channels::TextureRegistrar textures{channels.poster};
    std::unique_ptr<runner::WindowService> bridge;
    std::unique_ptr<runner::WindowService> compositor;
    MapApiUsageLogger log{folder.file(QStringLiteral("logs/native.log"))};
    ScriptedDialogs dialogs;
    RecordingPlayer* player = nullptr;
    std::unique_ptr<VideoWorkspaceState> workspace;
    std::unique_ptr<PreviewArea> area;
};

// `shown` is the pure colour `source` (each channel 0 or 255), dimmed by `dimmed` and the picture's
// shade: full channels stay bright, empty ones dark.
bool looksLike(QColor shown, QColor source, double dimmed) {
    const auto channel = [dimmed](int value, int wanted) {
        return wanted == 0 ? value <= 60 : value >= 255.0 * dimmed * 0.7;
    };
    return channel(shown.red(), source.red()) && channel(shown.green(), source.green()) &&
           channel(shown.blue(), source.blue());
}

}  // namespace

TEST_F(CropBackdrop, TheWholeFrameLiesAroundTheCropBoxWhileTheCompositionShowsTheTimeline) {
    // The central quarter of the frame cropped: the quadrants meet in the middle of the picture.
    state.setClipCropRect("V", {0.25, 0.25, 0.5, 0.5});
    workspace->setClipFrameModeFromBar(ClipFrameMode::crop);
    frames.runAll();
    ASSERT_TRUE(workspace->cropEditClipId());

    area = std::make_unique<PreviewArea>(*workspace, textures);
    area->resize(864, 600 + PreviewArea::kControlsHeight);
    area->show();
    drainEvents();
    ASSERT_TRUE(workspace->compositionPreview());
    awaitFuture(workspace->compositionPreview()->runSync(state), 30000);
    ASSERT_TRUE(waitUntil([&] { return workspace->compositionPreviewActive(); })) << "no composition session";

    // The picture at (32, 75) 800 x 450; the whole source is drawn at twice its size around it.
    const QRect picture(32, 75, 800, 450);
    QImage shot;
    const auto shows = [&](QPoint at, QColor source, double dimmed) {
        return looksLike(shot.pixelColor(at), source, dimmed);
    };
    const bool settled = waitUntil(
        [&] {
            settle();
            shot = area->grab().toImage().convertToFormat(QImage::Format_RGB32);
            // Inside the crop box, each quarter of the picture is a quadrant of the source.
            return shows(picture.topLeft() + QPoint(200, 112), Qt::red, 1.0) &&
                   shows(picture.topLeft() + QPoint(600, 337), Qt::white, 1.0) &&
                   // Outside it, dimmed by the crop frame over the preview box (the picture and its
                   // 32 px margin), the rest of the same frame.
                   shows(QPoint(12, 60), Qt::red, 0.4) && shows(QPoint(852, 540), Qt::white, 0.4);
        },
        30000);
    QDir().mkpath(testOutputFolder(QStringLiteral("workspace")));
    shot.save(testOutputFolder(QStringLiteral("workspace")) + QStringLiteral("/crop_backdrop.png"));
    ASSERT_TRUE(settled) << "the crop box shows no whole source behind it: see crop_backdrop.png (surface "
                         << static_cast<int>(area->surface().kind) << ", flat texture "
                         << workspace->nativeFlatTextureId().value_or(-1) << ", flat failed "
                         << workspace->nativeFlatFailed() << ", crop editing " << workspace->cropEditTarget().has_value()
                         << ")";
    EXPECT_TRUE(shows(picture.topLeft() + QPoint(600, 112), Qt::green, 1.0));
    EXPECT_TRUE(shows(picture.topLeft() + QPoint(200, 337), Qt::blue, 1.0));
    EXPECT_TRUE(shows(QPoint(852, 60), Qt::green, 0.4));
    EXPECT_TRUE(shows(QPoint(12, 540), Qt::blue, 0.4));
    // Beyond the preview box, undimmed.
    EXPECT_TRUE(shows(QPoint(12, 20), Qt::red, 1.0));
    // The backdrop is the native flat session of the clip; the composition session stays open
    // for the cropped result.
    EXPECT_TRUE(workspace->nativeFlatTextureId());
    EXPECT_TRUE(workspace->compositionPreviewActive());
}
