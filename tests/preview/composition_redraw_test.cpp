// The picture of the composition preview after the project under an open session changes while
// paused: the program's own compositor (GLES through EGL) renders into the registrar, and the
// frame it shows must be the new plan's frame at the playhead (a project opened into the
// session, a clip moved onto the main track), never the old plan's last picture.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "channels/texture_registrar.h"
#include "compositor/composition_preview.h"
#include "core/shared_list.h"
#include "preview/model/preview_composition_controller.h"
#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/ffmpeg_clip.h"
#include "support/process_support.h"
#include "support/scripted_native_channel.h"
#include "support/test_folders.h"
#include "support/timeline_builders.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// A 30 fps grey clip whose frame N has the luma `base` + `step` × N (limited range kept out of
// the way by staying inside 16..235), so the grey on a texture tells the clip and its frame.
std::string makeCountingClip(const TempFolder& folder, const char* name, int base, int step) {
    const std::string source = "color=c=black:s=160x90:r=30:d=2,format=yuv420p,geq=lum='" + std::to_string(base) +
                               "+" + std::to_string(step) + "*N':cb=128:cr=128";
    return makeFfmpegClip(folder, name,
                          {"-f", "lavfi", "-i", source.c_str(), "-c:v", "libx264", "-preset", "ultrafast", "-g", "1",
                           "-pix_fmt", "yuv420p"});
}

// The luma of the newest frame's centre as the limited-range value the clip was written with.
int centreLuma(const channels::TextureRegistrar& textures, int64_t textureId) {
    const auto frame = textures.newestFrame(textureId);
    if (!frame || frame->rgba.empty()) {
        return -1;
    }
    const size_t centre =
        (static_cast<size_t>(frame->height / 2) * static_cast<size_t>(frame->width) + static_cast<size_t>(frame->width / 2)) * 4;
    const double full = frame->rgba[centre + 1];
    return static_cast<int>(std::lround(16.0 + full * 219.0 / 255.0));
}

MediaAsset::Ptr clipAsset(const std::string& id, const std::string& path) {
    auto asset = std::make_shared<MediaAsset>(*mediaAsset(id, 160, 90, 0, path));
    asset->durationMs = 2000.0;
    asset->frameRate = 30.0;
    return asset;
}

}  // namespace

TEST(CompositionRedraw, APausedPictureFollowsTheProjectUnderTheOpenSession) {
    const ScopedUserFolders folders;
    TempFolder media;
    // X: 20, 23, 26 ... ; Y: 200, 197, 194 ...
    const auto x = clipAsset("x", makeCountingClip(media, "x.mp4", 20, 3));
    const auto y = clipAsset("y", makeCountingClip(media, "y.mp4", 200, -3));

    TestMessenger channels;
    channels::TextureRegistrar textures{channels.poster};
    const std::unique_ptr<runner::WindowService> compositor = runner::makeCompositionPreview(
        runner::WindowServiceContext{channels.messenger, channels.poster, [&textures] { return &textures; }});
    RecordingCrashReporting crash;
    PreviewCompositionController controller(channels.messenger, crash);
    ProjectState project{nullptr};

    const auto shows = [&](int luma) {
        return waitUntil([&] { return std::abs(centreLuma(textures, controller.session()->textureId) - luma) <= 4; },
                         30000);
    };

    // The first project, paused at its start.
    Project first;
    first.projectId = "first";
    first.assets = makeSharedList<MediaAsset::Ptr>({x});
    first.timeline = timelineOf({videoClip("cx", 0, 2000, 0, 0, "x")});
    project.loadProject(first);
    awaitFuture(controller.runSync(project), 30000);
    ASSERT_TRUE(controller.session());
    ASSERT_TRUE(shows(20)) << centreLuma(textures, controller.session()->textureId);

    // Another project opened into the same session, its playhead restored to 1.5 s: frame 45 of Y.
    Project second;
    second.projectId = "second";
    second.assets = makeSharedList<MediaAsset::Ptr>({x, y});
    second.timeline = timelineOf({videoClip("cy", 0, 2000, 0, 0, "y")});
    project.loadProject(second);
    project.setPlayheadMs(1500);
    awaitFuture(controller.runSync(project), 30000);
    ASSERT_TRUE(controller.session());
    EXPECT_TRUE(shows(200 - 3 * 45)) << "after the open: " << centreLuma(textures, controller.session()->textureId);

    // X moved onto the main track over the playhead at 1 s: frame 30 of X, not Y's last picture.
    project.applyTimeline(timelineOf({videoClip("cx", 0, 2000, 0, 0, "x")}));
    project.setPlayheadMs(1000);
    awaitFuture(controller.runSync(project), 30000);
    EXPECT_TRUE(shows(20 + 3 * 30)) << "after the move: " << centreLuma(textures, controller.session()->textureId);

    controller.dispose();
    compositor->shutDown();
}
