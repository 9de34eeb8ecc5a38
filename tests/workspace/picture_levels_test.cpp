// A played or paused picture is shown with the source's own levels: a flat grey clip reads as its
// grey at the top of the picture and at its bottom, through the real preview area grabbed, for each
// path that shows a flat clip (the program's compositor, and the real player's own view).
#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QImage>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

#include "channels/texture_registrar.h"
#include "compositor/composition_preview.h"
#include "core/shared_list.h"
#include "preview/model/preview_composition_controller.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "support/event_loop.h"
#include "support/ffmpeg_clip.h"
#include "support/media_probe.h"
#include "support/test_paths.h"
#include "support/timeline_builders.h"
#include "workspace/model/video_workspace_state.h"
#include "workspace/view/preview_area.h"
#include "workspace/workspace_test_support.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// The mean colour of a band 40 px high across the middle half of the picture, `inset` px from
// its top (positive) or bottom (negative) edge: away from the rounded corners and the outline.
QColor bandOf(const QImage& shot, const QRectF& picture, int inset) {
    const int top = inset >= 0 ? int(picture.top()) + inset : int(picture.bottom()) + inset - 40;
    const QRect band(int(picture.left() + picture.width() / 4), top, int(picture.width() / 2), 40);
    long r = 0, g = 0, b = 0, count = 0;
    for (int y = band.top(); y <= band.bottom(); y += 2) {
        for (int x = band.left(); x <= band.right(); x += 4) {
            const QColor pixel = shot.pixelColor(x, y);
            r += pixel.red();
            g += pixel.green();
            b += pixel.blue();
            ++count;
        }
    }
    return count ? QColor(int(r / count), int(g / count), int(b / count)) : QColor();
}

bool within(QColor shown, int grey, int levels) {
    return std::abs(shown.red() - grey) <= levels && std::abs(shown.green() - grey) <= levels &&
           std::abs(shown.blue() - grey) <= levels;
}

struct LevelsCase {
    const char* name;
    bool composition;  // the program's compositor shows the timeline; else the player's own view
    PreviewSurfaceKind kind;
};

void PrintTo(const LevelsCase& run, std::ostream* out) {
    *out << run.name;
}

class PictureLevels : public ::testing::TestWithParam<LevelsCase>, protected WorkspaceModelFixture {
protected:
    void TearDown() override {
        area.reset();
        if (workspace) workspace->dispose();
        workspace = nullptr;
        if (compositor) compositor->shutDown();
    }

    channels::TextureRegistrar textures{channels.poster};
    std::unique_ptr<runner::WindowService> compositor;
    ScriptedDialogs dialogs;
    std::unique_ptr<VideoWorkspaceState> workspace;
    std::unique_ptr<PreviewArea> area;
};

}  // namespace

TEST_P(PictureLevels, AFlatGreyClipReadsAsItsGreyAtTheTopAndTheBottom) {
    const LevelsCase& run = GetParam();
    const std::string path =
        makeFfmpegClip(folder, "grey.mp4",
                       {"-f", "lavfi", "-i", "color=c=gray:s=320x180:r=30:d=2", "-c:v", "libx264", "-preset",
                        "ultrafast", "-g", "30", "-pix_fmt", "yuv420p"});
    // The grey the source decodes to, as the export would read it.
    const QByteArray source = firstFrameBytes(QString::fromStdString(path), QStringLiteral("gray"));
    ASSERT_FALSE(source.isEmpty());
    const int grey = static_cast<unsigned char>(source.at(source.size() / 2));

    auto asset = std::make_shared<MediaAsset>(*mediaAsset("g", 320, 180, 0, path));
    asset->durationMs = 2000.0;
    asset->frameRate = 30.0;
    Project project;
    project.assets = makeSharedList<MediaAsset::Ptr>({asset});
    project.timeline = timelineOf({videoClip("G", 0, 2000, 0, 0, "g")});
    state.loadProject(project);

    if (run.composition) {
        compositor = runner::makeCompositionPreview(
            runner::WindowServiceContext{channels.messenger, channels.poster, [this] { return &textures; }});
    }
    VideoWorkspaceServices services = testWorkspaceServices(crash, delays, frames);
    services.messenger = &channels.messenger;
    services.dialogs = &dialogs;
    // Real timers: the player's item switches wait on its own settle times.
    services.delay = {};
    services.debugLog = [](const QString&) {};
    services.makePlayer = mpvPlayerFactory(textures, {{"ao", "null"}});
    workspace = std::make_unique<VideoWorkspaceState>(std::move(services));
    workspace->setDependencies({&studioFixture.studio(), nullptr, &state, nullptr, nullptr, nullptr, nullptr});
    ASSERT_TRUE(waitUntil([&] { return workspace->nativeCapabilitiesLoaded(); }));
    studioFixture.studio().selectVideo(QString::fromStdString(path));
    studioFixture.studio().setLoadedVideoPath(QString::fromStdString(path));
    studioFixture.studio().setVideoSize(320, 180);
    awaitFuture(workspace->openTimelinePlaylistAtPlayhead(false), 30000);
    state.setPlayheadMs(1000);
    if (run.composition) {
        ASSERT_TRUE(workspace->compositionPreview());
        awaitFuture(workspace->compositionPreview()->runSync(state), 30000);
    }

    area = std::make_unique<PreviewArea>(*workspace, textures);
    area->resize(864, 600 + PreviewArea::kControlsHeight);
    area->show();
    QImage shot;
    QColor top, bottom;
    const bool shown = waitUntil(
        [&] {
            area->rebuildPicture();
            frames.runAll();
            drainEvents();
            shot = area->grab().toImage().convertToFormat(QImage::Format_RGB32);
            top = bandOf(shot, area->pictureRect(), 20);
            bottom = bandOf(shot, area->pictureRect(), -20);
            // Waits for the clip's picture itself; its levels are judged below.
            return area->surface().kind == run.kind && top.red() > grey / 2 && bottom.red() > grey / 2;
        },
        30000);
    QDir().mkpath(testOutputFolder(QStringLiteral("workspace")));
    const QString name = QStringLiteral("picture_levels_%1.png").arg(QLatin1String(run.name));
    shot.save(testOutputFolder(QStringLiteral("workspace")) + QLatin1Char('/') + name);
    ASSERT_TRUE(shown) << "the grey clip never showed (surface " << static_cast<int>(area->surface().kind)
                       << "): see " << name.toStdString();
    EXPECT_TRUE(within(top, grey, 2)) << "top " << top.name().toStdString() << " for grey " << grey;
    EXPECT_TRUE(within(bottom, grey, 2)) << "bottom " << bottom.name().toStdString() << " for grey " << grey;
}

INSTANTIATE_TEST_SUITE_P(Paths, PictureLevels,
                         ::testing::Values(LevelsCase{"composition", true, PreviewSurfaceKind::compositionTexture},
                                           LevelsCase{"player", false, PreviewSurfaceKind::video}),
                         [](const ::testing::TestParamInfo<LevelsCase>& info) { return std::string(info.param.name); });
