// The text clip settings editor and its preview tiles on the offscreen platform, one core:
// - a committed style edit and the editor's refresh after it, Style tab shown with its ten preset
//   tiles already drawn (goal: at most 3 ms);
// - one tick of an animated text preview at 160 × 90 with the fit already computed (goal: at most
//   0.5 ms);
// - a tick of that preview as it runs on screen: its clock moved by a frame of 60 Hz and the
//   repaint it asks for, averaged over its whole loop (entrance, 2 s hold, exit);
// - the fit of a 40-character text in an 88 × 34 tile, line balancing included (goal: at most 1 ms).
#include <benchmark/benchmark.h>

#include <QApplication>

#include "editors/view/animated_ai_text_preview.h"
#include "editors/view/text_clip_settings_editor.h"
#include "painter_bench_main.h"
#include "project/model/project.h"
#include "state/model/project_state.h"
#include "support/stepped_animation_clock.h"
#include "text/paint/text_preview_fit.h"

namespace orvelle {
namespace {

Project textClipProject() {
    auto clip = std::make_shared<OverlayClip>();
    clip->clipId = "text-1";
    clip->overlayId = "textOverlay";
    clip->timelineEndMs = 5000;
    clip->text = TextOverlayData::defaultOverlay();
    Project project;
    project.timeline = Timeline::empty()->copyWith({.overlayClips = makeSharedList<OverlayClip::Ptr>({clip})});
    return project;
}

void editorRefreshAfterCommit(benchmark::State& state, EditorTab tab) {
    ProjectState project(nullptr);
    project.loadProject(textClipProject());
    TextClipSettingsEditor editor(project, "text-1");
    editor.setFixedWidth(320);
    editor.selectTab(tab);
    editor.show();
    QApplication::processEvents();  // lays out and paints once: the preset tiles are drawn and cached
    if (!editor.shownTextData()) {
        state.SkipWithError("the editor shows no clip");
        return;
    }
    int step = 0;
    for (auto _ : state) {
        editor.commitStyleEdit({.fillColor = (step++ % 2) ? 0xFFFFFFFF : 0xFFEF4444});
    }
    state.SetLabel("goal <= 3 ms");
}
BENCHMARK_CAPTURE(editorRefreshAfterCommit, textTab, EditorTab::text)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(editorRefreshAfterCommit, styleTab, EditorTab::style)->Unit(benchmark::kMillisecond);

void animatedPreviewTick(benchmark::State& state) {
    AnimatedAiTextPreview preview(TextOverlayData::defaultOverlay()->copyWith({.content = "Summit push at dawn"}));
    preview.resize(160, 90);
    double value = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(preview.renderFrame(value));
        value = value >= 1.0 ? 0.0 : value + 0.01;
    }
    state.SetLabel("goal <= 0.5 ms");
}
BENCHMARK(animatedPreviewTick)->Unit(benchmark::kMicrosecond);

void animatedPreviewShownTick(benchmark::State& state) {
    SteppedAnimationClock clock;
    // In a host, as a preset tile holds it.
    QWidget tile;
    tile.resize(160, 90);
    auto* preview =
        new AnimatedAiTextPreview(TextOverlayData::defaultOverlay()->copyWith({.content = "Summit push at dawn"}), &tile);
    preview->resize(160, 90);
    tile.show();
    QApplication::processEvents();
    for (auto _ : state) {
        clock.step(16);
        QApplication::processEvents();
    }
    state.SetLabel("goal <= 0.5 ms");
}
BENCHMARK(animatedPreviewShownTick)->Unit(benchmark::kMicrosecond);

void previewFitOf40Characters(benchmark::State& state) {
    const auto data =
        TextOverlayData::defaultOverlay()->copyWith({.content = "Forty characters of ridge line and sky!!"});
    if (data->content().size() != 40) {
        state.SkipWithError("the text is not 40 characters");
        return;
    }
    for (auto _ : state) {
        const auto balanced = withBalancedPreviewLineBreaks(data, QSizeF(88, 34));
        benchmark::DoNotOptimize(previewFitScale(*balanced, QSizeF(88, 34)));
    }
    state.SetLabel("goal <= 1 ms");
}
BENCHMARK(previewFitOf40Characters)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvelle

int main(int argc, char** argv) {
    return orvelle::runPainterBenchmarks<QApplication>(argc, argv);
}
