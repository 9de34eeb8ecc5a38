// Speed of the animated-text renderer on 1920×1080 frames (fs 7% of the height,
// about 76 px), one core: a 120-unit title at rest, mid-entrance with a layer
// per unit (riseIn: opacity; blurFadeIn: blur), four dense particle emitters,
// layout misses and hits, and a 400-unit title (the cost grows with the units,
// one by one). The glowing cases (style glow at rest, the glowBreathe behaviour, mid burnIn and
// glowBloomIn, a glowBoost of 1e9) print their budget beside the figure ("budget_ms"): a
// one-minute glowing title must not cost more than a few seconds of export.
#include <cmath>

#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "painter_bench_main.h"

#include "canvas/paint/canvas.h"
#include "text/paint/ai_text_layout.h"
#include "text/paint/text_ai_frame_renderer.h"
#include "text/paint/text_overlay_painter.h"

namespace orvelle {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Three lines of 40 units (blanks included): 120 units.
std::string titleOf(int units) {
    const std::string words = "Animated titles ride over the footage, ";
    std::string text;
    for (int i = 0; i < units; ++i) {
        if (i > 0 && i % 40 == 0) {
            text += '\n';
        }
        text += words[static_cast<std::size_t>(i) % words.size()];
    }
    return text;
}

TextOverlayData::Ptr animatedData(const std::string& content, const char* anim) {
    return TextOverlayData::defaultOverlay()->copyWith(
        {.content = content, .aiAnim = TextAiAnim::fromJson(Json::parse(anim))});
}

void paintFrames(benchmark::State& state, const TextOverlayData::Ptr& data, TextClipTiming timing) {
    QImage image = makeCanvasImage(kWidth, kHeight);
    const auto renderer = TextAiFrameRenderer::forCurrentThread();
    for (auto _ : state) {
        QPainter painter(&image);
        Canvas canvas(painter);
        TextOverlayPainter(data, timing, kHeight, renderer).paint(canvas, QSizeF(kWidth, kHeight));
        benchmark::DoNotOptimize(image.constBits());
    }
}

const char* const kCharEntrance = R"({"in": {"preset": "%s", "unit": "char", "durationMs": 1200}})";

std::string entrance(const char* preset) {
    std::string json = kCharEntrance;
    json.replace(json.find("%s"), 2, preset);
    return json;
}

TextOverlayData::Ptr glowing(const std::string& content, const char* anim) {
    const auto data = animatedData(content, anim);
    return data->copyWith({.style = data->style()->copyWith({.glow = TextGlowStyle()})});
}

// A glowing frame with its budget; the caches are warm after the first frame, as in an export.
void glowingFrames(benchmark::State& state, const TextOverlayData::Ptr& data, TextClipTiming timing, double budgetMs) {
    paintFrames(state, data, timing);
    state.counters["budget_ms"] = budgetMs;
}

// Frames that move on by one 30 fps frame each: an animated glow never repeats a frame.
void movingGlowFrames(benchmark::State& state, const TextOverlayData::Ptr& data, double fromMs, double budgetMs) {
    QImage image = makeCanvasImage(kWidth, kHeight);
    const auto renderer = TextAiFrameRenderer::forCurrentThread();
    double at = fromMs;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        Canvas canvas(painter);
        TextOverlayPainter(data, {at, 60000}, kHeight, renderer).paint(canvas, QSizeF(kWidth, kHeight));
        benchmark::DoNotOptimize(image.constBits());
        at += 1000.0 / 30.0;
    }
    state.counters["budget_ms"] = budgetMs;
}

void titleGlowAtRest(benchmark::State& state) {
    glowingFrames(state, glowing(titleOf(120), "{}"), {2500, 6000}, 8.0);
}
BENCHMARK(titleGlowAtRest)->Unit(benchmark::kMillisecond);

void titleGlowBreathe(benchmark::State& state) {
    movingGlowFrames(state, glowing(titleOf(120), R"({"behaviors": [{"name": "glowBreathe"}]})"), 2000.0, 8.0);
}
BENCHMARK(titleGlowBreathe)->Unit(benchmark::kMillisecond);

void titleMidBurnIn(benchmark::State& state) {
    glowingFrames(state, glowing(titleOf(120), entrance("burnIn").c_str()), {600, 6000}, 12.0);
}
BENCHMARK(titleMidBurnIn)->Unit(benchmark::kMillisecond);

void titleMidGlowBloomIn(benchmark::State& state) {
    glowingFrames(state, glowing(titleOf(120), entrance("glowBloomIn").c_str()), {600, 6000}, 12.0);
}
BENCHMARK(titleMidGlowBloomIn)->Unit(benchmark::kMillisecond);

// Mid-entrance frames as an export meets them, each 1/30 s after the last through the middle half
// of the entrance (never quite the same frame again): the cases above repeat one frame, whose
// letters then find their glows kept from the frame before.
void entranceFrameByFrame(benchmark::State& state, const char* preset, double budgetMs) {
    const auto data = glowing(titleOf(120), entrance(preset).c_str());
    QImage image = makeCanvasImage(kWidth, kHeight);
    const auto renderer = TextAiFrameRenderer::forCurrentThread();
    double step = 0.0;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        Canvas canvas(painter);
        const double at = 300.0 + std::fmod(step * 1000.0 / 30.0, 600.0);
        TextOverlayPainter(data, {at, 6000}, kHeight, renderer).paint(canvas, QSizeF(kWidth, kHeight));
        benchmark::DoNotOptimize(image.constBits());
        step += 1.0;
    }
    state.counters["budget_ms"] = budgetMs;
}

void titleBurnInFrameByFrame(benchmark::State& state) {
    entranceFrameByFrame(state, "burnIn", 12.0);
}
BENCHMARK(titleBurnInFrameByFrame)->Unit(benchmark::kMillisecond);

void titleGlowBloomInFrameByFrame(benchmark::State& state) {
    entranceFrameByFrame(state, "glowBloomIn", 12.0);
}
BENCHMARK(titleGlowBloomInFrameByFrame)->Unit(benchmark::kMillisecond);

// An outside glowBoost of 1e9 on every unit: bounded like any other glow.
void titleHugeGlowBoost(benchmark::State& state) {
    glowingFrames(
        state,
        glowing(titleOf(120), R"({"loop": {"periodMs": 2000, "props": [{"prop": "glowBoost", "expr": "1e9"}]}})"),
        {2500, 6000}, 12.0);
}
BENCHMARK(titleHugeGlowBoost)->Unit(benchmark::kMillisecond);

void titleAtRest(benchmark::State& state) {
    paintFrames(state, animatedData(titleOf(static_cast<int>(state.range(0))), "{}"), {2500, 6000});
}
BENCHMARK(titleAtRest)->Arg(120)->Arg(400)->Unit(benchmark::kMillisecond);

void titleMidRiseIn(benchmark::State& state) {
    paintFrames(state, animatedData(titleOf(120), entrance("riseIn").c_str()), {600, 6000});
}
BENCHMARK(titleMidRiseIn)->Unit(benchmark::kMillisecond);

void titleMidBlurFadeIn(benchmark::State& state) {
    paintFrames(state, animatedData(titleOf(120), entrance("blurFadeIn").c_str()), {600, 6000});
}
BENCHMARK(titleMidBlurFadeIn)->Unit(benchmark::kMillisecond);

void fourDenseEmitters(benchmark::State& state) {
    paintFrames(state, animatedData("GO", R"({"particles": [
        {"preset": "glyphRain", "at": "loop", "count": 40},
        {"preset": "glyphRain", "at": "loop", "count": 40, "seed": 7},
        {"preset": "sparkle", "at": "loop", "count": 40},
        {"preset": "fireRise", "at": "loop", "count": 40}]})"),
                {4000, 12000});
}
BENCHMARK(fourDenseEmitters)->Unit(benchmark::kMillisecond);

void layoutMiss(benchmark::State& state) {
    const QString text = QString::fromStdString(titleOf(120));
    const auto style = TextOverlayStyle();
    for (auto _ : state) {
        benchmark::DoNotOptimize(layoutAiText(text, style, QSizeF(kWidth, kHeight), std::nullopt, false, 75.6));
    }
}
BENCHMARK(layoutMiss)->Unit(benchmark::kMillisecond);

void layoutHit(benchmark::State& state) {
    const std::string text = titleOf(120);
    const auto style = TextOverlayStyle();
    AiLayoutCache cache;
    for (int i = 0; i < 31; ++i) {
        cache.layoutFor("other " + std::to_string(i), style, QSizeF(kWidth, kHeight), std::nullopt, false, 75.6);
    }
    cache.layoutFor(text, style, QSizeF(kWidth, kHeight), std::nullopt, false, 75.6);
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.layoutFor(text, style, QSizeF(kWidth, kHeight), std::nullopt, false, 75.6));
    }
}
BENCHMARK(layoutHit)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvelle

int main(int argc, char** argv) {
    return orvelle::runPainterBenchmarks(argc, argv);
}
