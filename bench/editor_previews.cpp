// The editors' moving pictures: the reframe rail's span layer painting the visible 1,920 px of a
// one-hour clip at 2 px/ms with 500 keyframes (goal: at most 1 ms), and one tick of a 160 × 90
// transition preview, which only composes its two cached scenes (goal: at most 0.3 ms). Pinned
// to one core; each run prints its goal beside the measured time.
#include <memory>
#include <vector>

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "editors/model/transition_preview_progress.h"
#include "editors/paint/reframe_rail_painter.h"
#include "editors/paint/transition_preview_frame.h"
#include "insta360/model/reframe_affordance.h"
#include "painter_bench_main.h"

namespace orvelle {
namespace {

void BM_ReframeRailExposedWindow(benchmark::State& state) {
    constexpr double kClipMs = 3'600'000.0;
    constexpr double kPxPerMs = 2.0;
    std::vector<ReframeKeyframe::Ptr> keyframes;
    for (int index = 0; index < 500; ++index) {
        // Every fourth keyframe holds the stretch after it, so bands, ticks and badges are drawn too.
        keyframes.push_back(std::make_shared<const ReframeKeyframe>(
            ReframeKeyframe{kClipMs * (index + 0.5) / 500.0, SphericalViewport{}, "smooth", index % 4 == 0}));
    }
    const ReframeAffordanceState affordance =
        reframeAffordanceFor("clip", keyframes, std::nullopt, kClipMs, 0.0, kClipMs / 2);
    const ReframeRailPainter painter({.spans = affordance.spans,
                                      .originMs = 0.0,
                                      .pxPerMs = kPxPerMs,
                                      .width = kClipMs * kPxPerMs,
                                      .playheadInClip = true,
                                      .flowOn = true,
                                      .flow = 0.3});
    QImage image(1920, 44, QImage::Format_RGBA8888_Premultiplied);
    // The window around the playhead, where the changing stretch and its neighbours lie.
    const QRectF exposed(kClipMs * kPxPerMs / 2 - 960, 0, 1920, 44);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter canvas(&image);
        canvas.translate(-exposed.left(), 0);
        painter.paint(canvas, 44, exposed);
        canvas.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel("goal <= 1 ms");
}
BENCHMARK(BM_ReframeRailExposedWindow)->Unit(benchmark::kMicrosecond);

void BM_TransitionPreviewTick(benchmark::State& state) {
    TransitionScenePictures pictures;
    QImage image(160, 90, QImage::Format_RGBA8888_Premultiplied);
    const TimelineTransitionKind kind = static_cast<TimelineTransitionKind>(state.range(0));
    int tick = 0;
    for (auto _ : state) {
        const double progress = transitionPreviewProgressAt((tick++ * 16) % kTransitionPreviewCycleMs);
        QPainter canvas(&image);
        TransitionPreviewFrame(kind, progress, QSizeF(160, 90)).paint(canvas, pictures);
        canvas.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel("goal <= 0.3 ms");
}
BENCHMARK(BM_TransitionPreviewTick)
    ->Arg(static_cast<int>(TimelineTransitionKind::crossDissolve))
    ->Arg(static_cast<int>(TimelineTransitionKind::additiveDissolve))
    ->Arg(static_cast<int>(TimelineTransitionKind::wipe))
    ->Arg(static_cast<int>(TimelineTransitionKind::push))
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvelle

int main(int argc, char** argv) {
    return orvelle::runPainterBenchmarks(argc, argv);
}
