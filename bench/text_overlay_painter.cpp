// Speed of the classic text overlay painter on full frames: two lines of 40 characters at a
// reference height of the frame's height (fs 7% of it), at rest, decorated, and in the frames of
// its costliest animations. Pinned to one core.
#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "painter_bench_main.h"

#include "canvas/paint/canvas.h"
#include "canvas/paint/font_registry.h"
#include "text/paint/text_overlay_painter.h"

namespace orvelle {
namespace {

// The explicit newline splits the text into two lines of equal length.
const char* const kTwoLines = "The quick brown fox jumps over the lazy\nriver while the morning sun climbs high";

// An entrance or exit the caller leaves unset becomes an explicit none, so a row animates only
// what it names. A loop animation is passed on as given.
TextOverlayData::Ptr benchData(const TextOverlayStyle::Changes& style, const TextOverlayAnimations::Changes& anims) {
    const TextAnimSpec none = TextAnimSpec().copyWith({.kind = TextAnimKind::none});
    TextOverlayAnimations::Changes all = anims;
    all.inAnim = all.inAnim.value_or(none);
    all.outAnim = all.outAnim.value_or(none);
    return TextOverlayData::defaultOverlay()->copyWith({.content = std::string(kTwoLines),
                                                        .style = TextOverlayStyle().copyWith(style),
                                                        .animations = TextOverlayAnimations().copyWith(all)});
}

// The frame budget, printed beside the 1080p figure ("budget_ms").
void paintFrames(benchmark::State& state, const TextOverlayData::Ptr& data, TextClipTiming timing,
                 double budgetMs = 0.0) {
    const int height = static_cast<int>(state.range(0));
    // The default of 0.0 means no budget, and the 2160 rows never carry the counter even when
    // their case passes one.
    if (budgetMs > 0.0 && height == 1080) {
        state.counters["budget_ms"] = budgetMs;
    }
    // Multiplying before dividing keeps the integer maths exact: 1080 * 16 / 9 is 1920, while 16 /
    // 9 on its own would truncate to 1.
    const int width = height * 16 / 9;
    // Allocated once outside the timed loop, so each iteration draws over the pixels of the one
    // before.
    QImage image = makeCanvasImage(width, height);
    for (auto _ : state) {
        QPainter painter(&image);
        Canvas canvas(painter);
        // A new overlay painter is built for each frame, so its construction counts in the
        // measured time.
        TextOverlayPainter(data, timing, height).paint(canvas, QSizeF(width, height));
        benchmark::DoNotOptimize(image.constBits());
    }
}

// Midway through the 3000, away from both the entrance and the exit.
const TextClipTiming kRest{1500, 3000};

void atRest(benchmark::State& state) {
    paintFrames(state, benchData({}, {}), kRest, 0.5);
}
BENCHMARK(atRest)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond);

void decorated(benchmark::State& state) {
    paintFrames(state,
                benchData({.strokeWidthEm = 0.05,
                           .shadow = TextShadowStyle(),
                           .glow = TextGlowStyle(),
                           .background = TextBackgroundStyle()},
                          {}),
                kRest, 3.0);
}
BENCHMARK(decorated)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond);

void blurInFirstFrame(benchmark::State& state) {
    // 33 is about one frame at 30 per second, so the blur has barely begun.
    paintFrames(state, benchData({}, {.inAnim = TextAnimSpec().copyWith({.kind = TextAnimKind::blur})}), {33, 3000});
}
BENCHMARK(blurInFirstFrame)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond);

void waveFrame(benchmark::State& state) {
    // With entrance and exit set to none, the wave is the only motion at this time.
    paintFrames(state, benchData({}, {.loopAnim = TextLoopSpec().copyWith({.kind = TextLoopKind::wave})}), kRest, 4.0);
}
BENCHMARK(waveFrame)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond);

void lineStaggerFrame(benchmark::State& state) {
    paintFrames(
        state,
        benchData({}, {.inAnim = TextAnimSpec().copyWith({.kind = TextAnimKind::riseByLine, .durationMs = 1000})}),
        {500, 3000});
}
BENCHMARK(lineStaggerFrame)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvelle

int main(int argc, char** argv) {
    // No widgets are shown here, so the helper's default application type is enough.
    return orvelle::runPainterBenchmarks(argc, argv);
}
