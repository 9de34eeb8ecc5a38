// The clip reframe panel on the offscreen platform, one core: one step of a Yaw drag on a 360 clip
// with 500 keyframes (goal: at most 2 ms). The step is the slider's own change: the view written
// with upsertReframeViewport inside the drag's edit transaction, the project's notification, and
// the panel updating its controls in place for the keyframe at the playhead; then the same with
// the panel painted after each step.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSlider>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench_user_session.h"
#include "editors/view/insta360_reframe_controls.h"
#include "editors/view/insta360_reframe_panel.h"
#include "editors/view/reframe_slider_row.h"
#include "main/model/http_client_factory.h"
#include "painter_bench_main.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"

namespace orvelle {
namespace {

constexpr int kKeyframes = 500;

// A 360 clip of 20 minutes with a keyframe every 2.4 s, the playhead on the middle one.
Project keyframedSphereProject() {
    auto asset = std::make_shared<MediaAsset>();
    asset->assetId = "sphere";
    asset->filePath = "/media/sphere.insv";
    asset->sourceWidth = 5760;
    asset->sourceHeight = 2880;
    asset->durationMs = 1200000;
    asset->spherical = SphericalAssetInfo{};
    std::vector<ReframeKeyframe::Ptr> keyframes;
    for (int index = 0; index < kKeyframes; ++index) {
        SphericalViewport view;
        view.yawDeg = (index * 37) % 360 - 180;
        view.pitchDeg = (index % 7) * 5 - 15;
        keyframes.push_back(
            std::make_shared<const ReframeKeyframe>(ReframeKeyframe{index * 2400.0, view, "smooth", false}));
    }
    auto settings = std::make_shared<Insta360ClipSettings>();
    settings->keyframes = makeSharedList(std::move(keyframes));
    auto clip = std::make_shared<VideoClip>();
    clip->clipId = "sphere-clip";
    clip->assetId = "sphere";
    clip->sourceOutMs = 1200000;
    clip->insta360 = settings;
    Project project;
    project.assets = makeSharedList<MediaAsset::Ptr>({asset});
    project.timeline = Timeline::empty()->copyWith({.videoClips = makeSharedList<VideoClip::Ptr>({clip})});
    return project;
}

void yawDragStepOn500Keyframes(benchmark::State& state) {
    QTemporaryDir folder;
    useBenchUserFolders(folder);
    HttpClientFactory clients{QString()};
    const auto analytics = holdingBenchAnalytics(clients);
    StudioState studio(*analytics);
    ProjectState project(nullptr);
    project.loadProject(keyframedSphereProject());
    project.setPlayheadMs(250 * 2400.0);
    Insta360ReframePanel panel(studio, project, [] { return nullptr; });
    panel.resize(Insta360ReframePanel::kWidth, 900);
    panel.show();
    QCoreApplication::processEvents();
    Insta360ReframeControls* controls = panel.insta360Controls();
    if (!controls || project.videoClipById("sphere-clip")->insta360->keyframes->size() != kKeyframes) {
        state.SkipWithError("the panel does not show the 360 clip with its 500 keyframes");
        return;
    }
    QSlider* yaw = controls->yawRow()->slider();
    project.beginEditTransaction();
    int step = 0;
    for (auto _ : state) {
        // Back and forth over 200 positions (7 degrees): every step writes a new view.
        yaw->setValue(4000 + (step++ % 200));
        if (state.range(0) == 1) {
            panel.repaint();
        }
    }
    project.endEditTransaction();
    // What the bench measured must have been the edit: the keyframe at the playhead holds the last
    // step's yaw and the row shows it.
    const double lastYaw = controls->yawRow()->valueAtPosition(4000 + ((step - 1) % 200));
    const auto edited = project.reframeKeyframeAtPlayhead(*project.videoClipById("sphere-clip"));
    if (!edited || std::abs(edited->viewport.yawDeg - lastYaw) > 1e-9 ||
        controls->yawRow()->valueLabel()->text() != QString::number(std::lround(lastYaw))) {
        state.SkipWithError("the steps did not edit the keyframe at the playhead");
    }
    if (panel.insta360Controls() != controls) {
        state.SkipWithError("the controls were rebuilt instead of updated");
    }
}
// Argument 0: the step alone; 1: with the panel painted again at once.
BENCHMARK(yawDragStepOn500Keyframes)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvelle

int main(int argc, char** argv) {
    return orvelle::runPainterBenchmarks<QApplication>(argc, argv);
}
