#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "channels/texture_registrar.h"
#include "map/model/map_api_usage_logger.h"
#include "native_preview/program_native_preview.h"
#include "support/event_loop.h"
#include "support/ffmpeg_clip.h"
#include "support/timeline_builders.h"
#include "workspace/workspace_test_support.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// Grey clips whose frame N shows as the grey N × 8 (its luma stored in limited range), so the
// picture on a texture tells its frame.
std::string makeGreyFrameClip(const TempFolder& folder, const char* name, const char* size) {
    const std::string source = std::string("color=c=black:s=") + size +
                               ":r=30:d=2,format=yuv420p,geq=lum='16+mod(N*8,256)*219/255':cb=128:cr=128";
    return makeFfmpegClip(folder, name,
                          {"-f", "lavfi", "-i", source.c_str(), "-c:v", "libx264", "-preset", "ultrafast", "-g", "30",
                           "-pix_fmt", "yuv420p"});
}

// A stitched 360 clip S [0, 2000) and a flat clip F [2000, 4000), both real files, with the
// program's own 360 bridge (main, flat and hover previews on EGL surfaceless) behind the channel.
class WorkspaceOnTheRealBridge : public ::testing::Test, protected WorkspaceModelFixture {
protected:
    void SetUp() override {
        const std::string equirect = makeGreyFrameClip(folder, "s.mp4", "256x128");
        const std::string flat = makeGreyFrameClip(folder, "f.mp4", "320x180");
        auto sphere = std::make_shared<MediaAsset>(*mediaAsset("s", 256, 128, 0, equirect));
        sphere->durationMs = 2000.0;
        sphere->frameRate = 30.0;
        SphericalAssetInfo info;
        info.kind = SphericalSourceKind::stitchedEquirectangular;
        sphere->spherical = info;
        auto plain = std::make_shared<MediaAsset>(*mediaAsset("f", 320, 180, 0, flat));
        plain->durationMs = 2000.0;
        plain->frameRate = 30.0;
        Project project;
        project.assets = makeSharedList<MediaAsset::Ptr>({sphere, plain});
        project.timeline = timelineOf({videoClip("S", 0, 2000, 0, 0, "s"), videoClip("F", 2000, 2000, 0, 0, "f")});
        state.loadProject(project);

        bridge = runner::makeNativePreviewBridge({channels.messenger, channels.poster, [this] { return &textures; }});
        makeWorkspace(PreviewDecodeDecision{false, PreviewDecodeMode::off, false});
    }

    void makeWorkspace(PreviewDecodeDecision decision) {
        workspace = nullptr;
        VideoWorkspaceServices services = testWorkspaceServices(crash, delays, frames);
        services.resolveDecodeDecision = [decision] { return decision; };
        services.messenger = &channels.messenger;
        services.nowMs = [this] { return clockMs; };
        services.nativePreviewLog = &log;
        services.dialogs = &dialogs;
        services.makePlayer = recordingPlayerFactory(player);
        workspace = std::make_unique<VideoWorkspaceState>(std::move(services));
        workspace->setDependencies({&studioFixture.studio(), nullptr, &state, nullptr, nullptr, nullptr, nullptr});
        ASSERT_TRUE(waitUntil([&] { return workspace->nativeCapabilitiesLoaded(); }));
    }

    void TearDown() override {
        workspace = nullptr;
        bridge->shutDown();
    }

    // The frame the texture shows at its centre; -1 before a picture.
    int frameShown(int64_t textureId) {
        const auto frame = textures.newestFrame(textureId);
        if (!frame || frame->rgba.empty()) {
            return -1;
        }
        const size_t centre = (static_cast<size_t>(frame->height / 2) * static_cast<size_t>(frame->width) +
                               static_cast<size_t>(frame->width / 2)) *
                              4;
        return static_cast<int>(std::lround(frame->rgba[centre + 1] / 8.0));
    }

    channels::TextureRegistrar textures{channels.poster};
    std::unique_ptr<runner::WindowService> bridge;
    MapApiUsageLogger log{folder.file(QStringLiteral("logs/native.log"))};
    ScriptedDialogs dialogs;
    RecordingPlayer* player = nullptr;
    int64_t clockMs = 10'000;
    // Last: its disposal still reaches the bridge.
    std::unique_ptr<VideoWorkspaceState> workspace;
};

}  // namespace

TEST_F(WorkspaceOnTheRealBridge, The360PathOpensSeeksPlaysAndDisposes) {
    const VideoClip::Ptr clip = state.videoClipById("S");
    state.setPreviewPlayheadMs(900);
    workspace->setPlaybackPosition(900, 900);
    workspace->openNativeSphericalPreview(state.assetById("s"), SphericalViewport{}, 900, clip);
    ASSERT_TRUE(
        waitUntil([&] { return workspace->nativeSphericalTextureId() && !workspace->nativeSphericalSeekRunning(); }));
    const int64_t textureId = *workspace->nativeSphericalTextureId();
    // The workspace may seek to the same time twice; a paused seek at the frame on screen reads on
    // to the next one.
    auto showsAbout = [&](int frame) {
        const int shown = frameShown(textureId);
        return shown == frame || shown == frame + 1;
    };
    ASSERT_TRUE(waitUntil([&] { return showsAbout(27); })) << frameShown(textureId);

    workspace->seekNativeSpherical(300);
    ASSERT_TRUE(waitUntil([&] { return showsAbout(9); })) << frameShown(textureId);

    state.setPreviewPlayheadMs(std::nullopt);
    workspace->setPlaybackPosition(300, 300);
    emit player->playingChanged(true);
    // The native playback thread draws the frames that follow on its own clock.
    ASSERT_TRUE(waitUntil([&] { return frameShown(textureId) >= 15; }, 30000)) << frameShown(textureId);
    emit player->playingChanged(false);
    drainEvents();

    awaitFuture(workspace->disposeNativePreviewsAtProjectBoundary());
    EXPECT_FALSE(workspace->nativeSphericalTextureId());
    // Still shown for a moment, then let go.
    EXPECT_TRUE(textures.isRegistered(textureId));
    EXPECT_TRUE(waitUntil([&] { return !textures.isRegistered(textureId); }, 5000));
}

TEST_F(WorkspaceOnTheRealBridge, TheFlatPathOpensOnTheNativeFlatPreviewAndSeeks) {
    state.setPreviewPlayheadMs(2900);
    workspace->switchToNativeFlatPreview(state.assetById("f"), 900);
    ASSERT_TRUE(
        waitUntil([&] { return workspace->nativeFlatTextureId().has_value() || workspace->nativeFlatFailed(); }));
    ASSERT_FALSE(workspace->nativeFlatFailed());
    const int64_t textureId = *workspace->nativeFlatTextureId();
    ASSERT_TRUE(waitUntil([&] { return frameShown(textureId) == 27; })) << frameShown(textureId);
    EXPECT_EQ(player->values[QStringLiteral("vid")], QStringLiteral("no"));
    const auto frame = textures.newestFrame(textureId);
    EXPECT_EQ(frame->width, 320);
    EXPECT_EQ(frame->height, 180);

    awaitFuture(workspace->disposeNativePreviewsAtProjectBoundary());
    EXPECT_FALSE(workspace->nativeFlatTextureId());
    EXPECT_TRUE(waitUntil([&] { return !textures.isRegistered(textureId); }, 5000));
}

// Once the composition preview shows the picture, no native session may keep decoding unseen:
// each kind of session, opened before the composition session or still opening when it becomes
// active, is disposed with its reason logged and its texture let go.
TEST_F(WorkspaceOnTheRealBridge, TheCompositionPreviewTakingOverDisposesEveryNativeSession) {
    struct Case {
        const char* name;
        bool spherical;
        bool stillOpening;
    };
    const Case cases[] = {{"360 open", true, false},
                          {"flat open", false, false},
                          {"360 opening", true, true},
                          {"flat opening", false, true}};
    std::vector<int64_t> textureIds;
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        workspace->handleCompositionPreviewActiveChanged(false);
        drainEvents();
        if (entry.spherical) {
            state.setPreviewPlayheadMs(900);
            workspace->setPlaybackPosition(900, 900);
            // Past the switch throttle of the previous case.
            clockMs += 1000;
            workspace->openNativeSphericalPreview(state.assetById("s"), SphericalViewport{}, 900,
                                                  state.videoClipById("S"));
        } else {
            state.setPreviewPlayheadMs(2900);
            workspace->switchToNativeFlatPreview(state.assetById("f"), 900);
        }
        const auto sessionTexture = [&] {
            return entry.spherical ? workspace->nativeSphericalTextureId() : workspace->nativeFlatTextureId();
        };
        if (!entry.stillOpening) {
            ASSERT_TRUE(waitUntil([&] { return sessionTexture().has_value(); }));
            textureIds.push_back(*sessionTexture());
        }
        workspace->handleCompositionPreviewActiveChanged(true);
        EXPECT_FALSE(sessionTexture());
        // An open still in flight is disposed when its answer arrives.
        ASSERT_TRUE(waitUntil([&] {
            return !workspace->nativeSphericalOpening() && !workspace->nativeFlatOpening() && log.pendingLines() == 0 &&
                   !log.writing();
        }));
        drainEvents();
        EXPECT_FALSE(workspace->nativeSphericalTextureId());
        EXPECT_FALSE(workspace->nativeFlatTextureId());
    }
    ASSERT_EQ(textureIds.size(), 2U);
    for (const int64_t textureId : textureIds) {
        EXPECT_TRUE(waitUntil([&] { return !textures.isRegistered(textureId); }, 5000)) << textureId;
    }
    // Every texture the bridge registered for the four sessions is gone: none decodes unseen.
    for (int64_t id = 1; id <= textureIds.back() + 2; ++id) {
        EXPECT_TRUE(waitUntil([&] { return !textures.isRegistered(id); }, 5000)) << id;
    }
    ASSERT_TRUE(waitUntil([&] { return !log.writing(); }));
    QFile file(log.file());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    EXPECT_EQ(written.count(QStringLiteral("dispose spherical reason=composition_preview_active")), 2) << written.toStdString();
    EXPECT_EQ(written.count(QStringLiteral("dispose flat reason=composition_preview_active")), 2) << written.toStdString();
}

// The hardware-decode crash guard stays on disk only while the player may be making its first
// hardware decode. Here the native flat preview shows the picture and the player's video is off
// before any picture, so a crash later in the session is no reason to start on the CPU next time.
TEST_F(WorkspaceOnTheRealBridge, TheGpuAttemptMarkerFollowsThePlayersOwnVideoDecode) {
    makeWorkspace(PreviewDecodeDecision{true, PreviewDecodeMode::on, false});
    const QString marker = PreviewDecodePreferences::gpuAttemptLockFile();
    workspace->loadPlayerMedia({QString::fromStdString(state.assetById("f")->filePath)}, true);
    EXPECT_TRUE(QFileInfo::exists(marker));

    state.setPreviewPlayheadMs(2900);
    workspace->switchToNativeFlatPreview(state.assetById("f"), 900);
    ASSERT_TRUE(waitUntil([&] { return workspace->nativeFlatTextureId().has_value(); }));
    const int64_t textureId = *workspace->nativeFlatTextureId();
    ASSERT_TRUE(waitUntil([&] { return frameShown(textureId) == 27; })) << frameShown(textureId);
    EXPECT_EQ(player->values[QStringLiteral("vid")], QStringLiteral("no"));
    EXPECT_FALSE(QFileInfo::exists(marker)) << "the guard outlived the picture shown by the native flat preview";

    // The player decodes again (the flat session went): guarded until its first picture arrives.
    workspace->disposeNativeFlatPreview();
    EXPECT_EQ(player->values[QStringLiteral("vid")], QStringLiteral("auto"));
    EXPECT_TRUE(QFileInfo::exists(marker));
    PlayerVideoParams params;
    params.displaySize = QSize(320, 180);
    emit player->videoParamsChanged(params);
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_TRUE(workspace->gpuAttemptMarkerCleared());
    // Proven once, never armed again for this screen.
    workspace->switchToNativeFlatPreview(state.assetById("f"), 900);
    ASSERT_TRUE(waitUntil([&] { return workspace->nativeFlatTextureId().has_value(); }));
    workspace->disposeNativeFlatPreview();
    EXPECT_FALSE(QFileInfo::exists(marker));
}
