// Speed of the animated-text core: one track expression, compiling expressions and definitions,
// and the per-unit timing of a long text. Pinned to one core.
#include <string>

#include <benchmark/benchmark.h>

#include "pin_to_one_core.h"

#include "text/model/text_ai_compiled_animation.h"
#include "text/model/text_ai_expression.h"
#include "text/model/text_ai_timing.h"

namespace orvelle {
namespace {

// Compilation happens once before the loop, so only evaluate is timed. t grows by 0.001 a pass and
// is not wrapped, so the input keeps changing and a long run goes past 1. The last variable, 3/19,
// is index 3 over the 20 units' last index.
void evaluateTypicalTrack(benchmark::State& state) {
    const auto expression = TextAiCompiledExpression::compile("sin(t*PI*2+i*0.37)*0.2*(1-smoothstep(0,1,t))");
    TextAiExpressionVariables variables{0.0, 3.0, 20.0, 3.0 / 19.0};
    for (auto _ : state) {
        variables.t += 0.001;
        benchmark::DoNotOptimize(expression.evaluate(variables));
    }
}
BENCHMARK(evaluateTypicalTrack);

std::string longExpression() {
    std::string text = "t";
    // Each added term is 22 characters, within the 24 reserved, so the text cannot pass 400: from
    // 1 character it takes 18 terms and stops at 397.
    while (text.size() + 24 <= 400) {
        text += "+sin(t*2.5+i*0.37)*0.1";
    }
    return text;
}

void compileLongExpression(benchmark::State& state) {
    const std::string text = longExpression();
    for (auto _ : state) {
        benchmark::DoNotOptimize(TextAiCompiledExpression::compile(text));
    }
    state.SetLabel(std::to_string(text.size()) + " units");
}
BENCHMARK(compileLongExpression)->Unit(benchmark::kMicrosecond);

void compileDefinitionWith64TracksPerPhase(benchmark::State& state) {
    Json tracks = Json::array();
    for (int k = 0; k < 64; ++k) {
        // The added k makes the 64 expressions of a phase differ from one another; the three
        // phases then share the same array, 192 tracks in all.
        tracks.push_back(
            {{"prop", "translateYEm"}, {"expr", "sin(t*PI*2+i*0.37)*0.2*(1-smoothstep(0,1,t))+" + std::to_string(k)}});
    }
    const Json json = {{"in", {{"props", tracks}}}, {"out", {{"props", tracks}}}, {"loop", {{"props", tracks}}}};
    // Reading the JSON stays outside the loop, so the figure covers compile alone.
    const auto anim = TextAiAnim::fromJson(json);
    for (auto _ : state) {
        benchmark::DoNotOptimize(TextAiCompiledAnimation::compile(anim));
    }
}
BENCHMARK(compileDefinitionWith64TracksPerPhase)->Unit(benchmark::kMillisecond);

void timingOf2000RandomUnits(benchmark::State& state) {
    const auto anim = TextAiAnim::fromJson(Json::parse(
        R"json({"in": {"unit": "char", "order": "randomSeeded", "falloff": "smooth",
                "timing": {"mode": "fixedRate", "intervalMs": 25, "transitionMs": 300}}})json"));
    const auto compiled = TextAiCompiledAnimation::compile(anim);
    const TextAiUnitCounts counts{2000, 300, 40};
    double t = 0.0;
    for (auto _ : state) {
        // t advances before its first use, so the first frame is at 16.7 ms. It restarts at 50000,
        // which is 2000 units × the 25 ms interval.
        t = t >= 50000.0 ? 0.0 : t + 16.7;
        const TextAiFramePhase frame = framePhaseAt(*anim, {t, 60000.0}, counts);
        // Summing makes every unit's progress count towards one kept value, so the compiler cannot
        // drop the calls.
        double sum = 0.0;
        for (int unit = 0; unit < counts.chars; ++unit) {
            sum += timedUnitProgress(compiled.inPhase, unit, counts.chars, frame.msIntoPhase);
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(timingOf2000RandomUnits)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvelle

int main(int argc, char** argv) {
    // Pinning comes before any benchmark runs, so all the timings are taken under it.
    orvelle::pinToOneCore();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
