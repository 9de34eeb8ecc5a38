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
#include <optional>
#include <string>
#include <vector>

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

std::string makeGreyClip(const TempFolder& folder) {
    return makeFfmpegClip(folder, "grey.mp4",
                          {"-f", "lavfi", "-i", "color=c=gray:s=320x180:r=30:d=2", "-c:v", "libx264", "-preset",
                           "ultrafast", "-pix_fmt", "yuv420p"});
}

MediaAsset::Ptr twoSecondAsset(const std::string& id, const std::string& path) {
    auto asset = std::make_shared<MediaAsset>(*mediaAsset(id, 320, 180, 0, path));
    asset->durationMs = 2000.0;
    asset->frameRate = 30.0;
    return asset;
}

class CropBackdrop : public ::testing::Test, protected WorkspaceModelFixture {
protected:
    // The screen over `clips` of `assets`, with the program's compositor and, when asked, its 360
    // bridge (whose native flat preview then draws the source), else the real player.
    void start(std::vector<MediaAsset::Ptr> assets, std::vector<VideoClip::Ptr> clips, bool nativeBridge) {
        Project project;
        project.assets = makeSharedList<MediaAsset::Ptr>(std::move(assets));
        project.timeline = timelineOf(std::move(clips));
        state.loadProject(project);

        if (nativeBridge) {
            bridge = runner::makeNativePreviewBridge(
                {channels.messenger, channels.poster, [this] { return &textures; }});
        }
        compositor = runner::makeCompositionPreview(
            runner::WindowServiceContext{channels.messenger, channels.poster, [this] { return &textures; }});
        VideoWorkspaceServices services = testWorkspaceServices(crash, delays, frames);
        services.messenger = &channels.messenger;
        services.nativePreviewLog = &log;
        services.dialogs = &dialogs;
        if (nativeBridge) {
            services.makePlayer = recordingPlayerFactory(player);
        } else {
            // Real timers: the player's item switches wait on its own settle times.
            services.delay = {};
            services.makePlayer = mpvPlayerFactory(textures, {{"ao", "null"}});
        }
        workspace = std::make_unique<VideoWorkspaceState>(std::move(services));
        workspace->setDependencies({&studioFixture.studio(), nullptr, &state, nullptr, nullptr, nullptr, nullptr});
        ASSERT_TRUE(waitUntil([&] { return workspace->nativeCapabilitiesLoaded(); }));
        const QString path = QString::fromStdString(state.assets()->front()->filePath);
        studioFixture.studio().selectVideo(path);
        studioFixture.studio().setLoadedVideoPath(path);
        studioFixture.studio().setVideoSize(320, 180);
    }

    void TearDown() override {
        area.reset();
        if (workspace) workspace->dispose();
        workspace = nullptr;
        if (compositor) compositor->shutDown();
        if (bridge) bridge->shutDown();
    }

    void showArea() {
        area = std::make_unique<PreviewArea>(*workspace, textures);
        area->resize(864, 600 + PreviewArea::kControlsHeight);
        area->show();
        drainEvents();
    }

    void openComposition() {
        ASSERT_TRUE(workspace->compositionPreview());
        awaitFuture(workspace->compositionPreview()->runSync(state), 30000);
        ASSERT_TRUE(waitUntil([&] { return workspace->compositionPreviewActive(); })) << "no composition session";
    }

    // One rebuild of the picture and the native work it asks for after the frame.
    void settle() {
        area->rebuildPicture();
        frames.runAll();
        drainEvents();
    }

    // Waits until the area shows the quadrant clip's whole frame around a crop of its central
    // quarter; the last screenshot is kept as `name` in test-output/workspace.
    ::testing::AssertionResult showsTheWholeFrameAround(const QString& name);

    channels::TextureRegistrar textures{channels.poster};
    std::unique_ptr<runner::WindowService> bridge;
    std::unique_ptr<runner::WindowService> compositor;
    MapApiUsageLogger log{folder.file(QStringLiteral("logs/native.log"))};
    ScriptedDialogs dialogs;
    RecordingPlayer* player = nullptr;
    std::unique_ptr<VideoWorkspaceState> workspace;
    std::unique_ptr<PreviewArea> area;
    QImage shot;
};

// `shown` is the pure colour `source` (each channel 0 or 255), dimmed by `dimmed`: full channels
// stay bright, empty ones dark.
bool looksLike(QColor shown, QColor source, double dimmed) {
    const auto channel = [dimmed](int value, int wanted) {
        return wanted == 0 ? value <= 60 : value >= 255.0 * dimmed * 0.7;
    };
    return channel(shown.red(), source.red()) && channel(shown.green(), source.green()) &&
           channel(shown.blue(), source.blue());
}

::testing::AssertionResult CropBackdrop::showsTheWholeFrameAround(const QString& name) {
    // The picture at (32, 75) 800 x 450; the whole source is drawn at twice its size around it.
    const QRect picture(32, 75, 800, 450);
    const auto shows = [&](QPoint at, QColor source, double dimmed) {
        return looksLike(shot.pixelColor(at), source, dimmed);
    };
    const auto whole = [&] {
        // Inside the crop box, each quarter of the picture is a quadrant of the source; outside
        // it, dimmed by the crop frame over the preview box (the picture and its 32 px margin),
        // the rest of the same frame, and beyond the preview box undimmed.
        return shows(picture.topLeft() + QPoint(200, 112), Qt::red, 1.0) &&
               shows(picture.topLeft() + QPoint(600, 112), Qt::green, 1.0) &&
               shows(picture.topLeft() + QPoint(200, 337), Qt::blue, 1.0) &&
               shows(picture.topLeft() + QPoint(600, 337), Qt::white, 1.0) && shows(QPoint(12, 60), Qt::red, 0.4) &&
               shows(QPoint(852, 60), Qt::green, 0.4) && shows(QPoint(12, 540), Qt::blue, 0.4) &&
               shows(QPoint(852, 540), Qt::white, 0.4) && shows(QPoint(12, 20), Qt::red, 1.0);
    };
    const bool settled = waitUntil(
        [&] {
            settle();
            shot = area->grab().toImage().convertToFormat(QImage::Format_RGB32);
            return whole();
        },
        30000);
    QDir().mkpath(testOutputFolder(QStringLiteral("workspace")));
    shot.save(testOutputFolder(QStringLiteral("workspace")) + QLatin1Char('/') + name);
    if (!settled) {
        return ::testing::AssertionFailure()
               << "the crop box shows no whole source behind it: see " << name.toStdString() << " (surface "
               << static_cast<int>(area->surface().kind) << ", flat texture "
               << workspace->nativeFlatTextureId().value_or(-1) << ", flat failed " << workspace->nativeFlatFailed()
               << ")";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST_F(CropBackdrop, TheWholeFrameLiesAroundTheCropBoxWhileTheCompositionShowsTheTimeline) {
    ASSERT_NO_FATAL_FAILURE(start({twoSecondAsset("q", makeQuadrantClip(folder))}, {videoClip("V", 0, 2000, 0, 0, "q")},
                                  true));
    state.setPlayheadMs(1000);
    // The central quarter of the frame cropped: the quadrants meet in the middle of the picture.
    state.setClipCropRect("V", {0.25, 0.25, 0.5, 0.5});
    workspace->setClipFrameModeFromBar(ClipFrameMode::crop);
    frames.runAll();
    ASSERT_TRUE(workspace->cropEditClipId());
    showArea();
    ASSERT_NO_FATAL_FAILURE(openComposition());

    ASSERT_TRUE(showsTheWholeFrameAround(QStringLiteral("crop_backdrop.png")));
    // The backdrop is the native flat session of the clip; the composition session stays open
    // for the cropped result.
    EXPECT_TRUE(workspace->nativeFlatTextureId());
    EXPECT_TRUE(workspace->compositionPreviewActive());

    // Crop editing over, the composition shows the picture again and the flat session goes.
    const int64_t backdrop = *workspace->nativeFlatTextureId();
    workspace->endCropEditing();
    settle();
    EXPECT_EQ(area->surface().kind, PreviewSurfaceKind::compositionTexture);
    EXPECT_FALSE(workspace->nativeFlatTextureId());
    EXPECT_TRUE(waitUntil([&] { return !textures.isRegistered(backdrop); }, 5000));
}

// Without a native flat preview the player's own view is the backdrop: the crop still loop moves
// it from the clip it was left on to the crop-edit clip and parks it at the playhead's source time.
TEST_F(CropBackdrop, WithoutTheNativeFlatPreviewThePlayerIsParkedOnTheCropClip) {
    ASSERT_NO_FATAL_FAILURE(start({twoSecondAsset("g", makeGreyClip(folder)), twoSecondAsset("q", makeQuadrantClip(folder))},
                                  {videoClip("A", 0, 2000, 0, 0, "g"), videoClip("V", 2000, 2000, 0, 0, "q")}, false));
    awaitFuture(workspace->openTimelinePlaylistAtPlayhead(false), 30000);
    ASSERT_EQ(workspace->playlistIndex(), 0);
    showArea();
    ASSERT_NO_FATAL_FAILURE(openComposition());

    // The playhead moves on in the composition; the player stays where it was, on the grey clip.
    state.setPlayheadMs(3000);
    state.setClipCropRect("V", {0.25, 0.25, 0.5, 0.5});
    workspace->setClipFrameModeFromBar(ClipFrameMode::crop);
    frames.runAll();
    ASSERT_EQ(workspace->cropEditClipId(), std::optional<std::string>("V"));

    ASSERT_TRUE(showsTheWholeFrameAround(QStringLiteral("crop_backdrop_player.png")));
    EXPECT_TRUE(workspace->nativeFlatFailed());
    EXPECT_EQ(workspace->playlistIndex(), 1);
    // The player opens the clip at its start before the loop parks it at the playhead's time.
    EXPECT_TRUE(waitUntil([&] {
        return !workspace->cropStillRefreshRunning() && workspace->lastCropStillKey() == QStringLiteral("V@1000");
    })) << workspace->lastCropStillKey().value_or(QString()).toStdString();
    // Parking the player moved nothing the user sees: the playhead stays where it was.
    EXPECT_EQ(state.playheadMs(), 3000.0);
}
