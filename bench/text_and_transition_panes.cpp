// The text and transitions panes on the offscreen platform, one core:
// - one frame of the inspector's 84 × 46 transition preview, composing its two cached scenes
//   (goal: at most 0.3 ms);
// - the first paint of the fifteen still text preset tiles at their 140 × 118 size, fit included
//   (goal: at most 60 ms for all fifteen);
// - a repaint of the same fifteen tiles with nothing changed (goal: at most 1 ms for all fifteen);
// - the preset library built inside the studio's styled window and its first frame drawn, stills
//   left to their workers (goal: at most 30 ms).
#include <algorithm>
#include <memory>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include "editors/model/text_creation_presets.h"
#include "editors/model/transition_preview_progress.h"
#include "editors/paint/transition_preview_frame.h"
#include "editors/view/text_preset_collection.h"
#include "painter_bench_main.h"
#include "theme/paint/studio_theme.h"
#include "util/model/behind_ui_pool.h"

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
        still->render(&target);  // the first paint asks a worker for each picture, which is kept
    }
    const auto allDrawn = [&] {
        return std::all_of(stills.begin(), stills.end(), [](const auto& still) { return still->pictureFits(1.0); });
    };
    while (!allDrawn()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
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

// The library as the Text pane opens it: made inside the studio's styled window, laid out and
// drawn once at the pane's size.
void BM_PresetLibraryBuiltAndFirstFrame(benchmark::State& state) {
    QWidget window;
    window.setStyleSheet(theme::studioStyleSheet());
    window.resize(320, 760);
    window.show();
    QImage frame(window.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        auto* library = new TextPresetCollection(&window);
        library->setGeometry(window.rect());
        library->show();
        library->render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
        state.PauseTiming();
        delete library;
        behindUiPool().waitForDone();  // the deleted library's stills, still drawing
        QCoreApplication::sendPostedEvents();
        state.ResumeTiming();
    }
    state.SetLabel("goal <= 30 ms");
}
BENCHMARK(BM_PresetLibraryBuiltAndFirstFrame)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvelle

int main(int argc, char** argv) {
    return orvelle::runPainterBenchmarks<QApplication>(argc, argv);
}
