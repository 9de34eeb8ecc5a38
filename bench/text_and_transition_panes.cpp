// The text and transitions panes on the offscreen platform, one core:
// - one frame of the inspector's 84 × 46 transition preview, composing its two cached scenes
//   (goal: at most 0.3 ms);
// - the first paint of the fifteen still text preset tiles at their 140 × 118 size, fit included
//   (goal: at most 60 ms for all fifteen);
// - a repaint of the same fifteen tiles with nothing changed (goal: at most 1 ms for all fifteen).
#include <memory>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "editors/model/text_creation_presets.h"
#include "editors/model/transition_preview_progress.h"
#include "editors/paint/transition_preview_frame.h"
#include "editors/view/text_preset_collection.h"
#include "painter_bench_main.h"

namespace orvelle {
namespace {

constexpr QSize kPresetStillSize(140, 118);

void BM_InspectorTransitionPreviewFrame(benchmark::State& state) {
    TransitionScenePictures pictures;
    QImage image(84, 46, QImage::Format_RGBA8888_Premultiplied);
    const auto kind = static_cast<TimelineTransitionKind>(state.range(0));
    int tick = 0;
    for (auto _ : state) {
        const double progress = transitionPreviewProgressAt((tick++ * 16) % kTransitionPreviewCycleMs);
        QPainter canvas(&image);
        TransitionPreviewFrame(kind, progress, QSizeF(84, 46)).paint(canvas, pictures);
        canvas.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel("goal <= 0.3 ms");
}
BENCHMARK(BM_InspectorTransitionPreviewFrame)
    ->Arg(static_cast<int>(TimelineTransitionKind::crossDissolve))
    ->Arg(static_cast<int>(TimelineTransitionKind::additiveDissolve))
    ->Arg(static_cast<int>(TimelineTransitionKind::wipe))
    ->Arg(static_cast<int>(TimelineTransitionKind::push))
    ->Unit(benchmark::kMicrosecond);

std::vector<std::unique_ptr<StaticAiTextPreview>> presetStills() {
    std::vector<std::unique_ptr<StaticAiTextPreview>> stills;
    for (const TextCreationPreset& preset : textCreationPresets()) {
        auto still = std::make_unique<StaticAiTextPreview>(preset.id, preset.data);
        still->resize(kPresetStillSize);
        stills.push_back(std::move(still));
    }
    return stills;
}

void BM_PresetStillsFirstPaint(benchmark::State& state) {
    QImage target(kPresetStillSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        auto stills = presetStills();
        state.ResumeTiming();
        for (auto& still : stills) {
            still->render(&target);
        }
        benchmark::DoNotOptimize(target.constBits());
        state.PauseTiming();
        stills.clear();
        state.ResumeTiming();
    }
    state.SetLabel("goal <= 60 ms for 15 tiles");
}
BENCHMARK(BM_PresetStillsFirstPaint)->Unit(benchmark::kMillisecond);

void BM_PresetStillsUnchangedRepaint(benchmark::State& state) {
    QImage target(kPresetStillSize, QImage::Format_ARGB32_Premultiplied);
    auto stills = presetStills();
    for (auto& still : stills) {
        still->render(&target);  // the first paint draws and keeps each picture
    }
    for (auto _ : state) {
        for (auto& still : stills) {
            still->render(&target);
        }
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetLabel("goal <= 1 ms for 15 tiles");
}
BENCHMARK(BM_PresetStillsUnchangedRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvelle

int main(int argc, char** argv) {
    return orvelle::runPainterBenchmarks<QApplication>(argc, argv);
}
