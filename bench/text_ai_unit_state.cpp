// Speed of the animated-text unit state: every unit of a 120-character title for one frame, with
// the allocations counted (the goal is none per unit). Pinned to one core.
#include <atomic>
#include <cstdlib>
#include <new>

#include <benchmark/benchmark.h>

#include "pin_to_one_core.h"

#include "core/json.h"
#include "text/model/text_ai_compiled_animation.h"
#include "text/model/text_ai_preset_state.h"
#include "counted_allocations.h"

namespace orvelle {
namespace {

constexpr int kUnits = 120;

// A burning entrance half-way in, four tracks and three behaviors on every character.
void titleFrameOf120Characters(benchmark::State& state) {
    const auto anim = TextAiAnim::fromJson(Json::parse(R"json({
        "in": {"preset": "burnIn", "unit": "char", "durationMs": 1200, "props": [
            {"prop": "translateYEm", "expr": "sin(t*PI*2+i*0.37)*0.2*(1-smoothstep(0,1,t))"},
            {"prop": "rotationDeg", "expr": "noise(i+t*3)*8"},
            {"prop": "highlightProgress", "expr": "t"},
            {"prop": "saturation", "expr": "mix(0.6, 1, t)"}]},
        "behaviors": [{"name": "flameWaver"}, {"name": "twinkle", "intensity": 1.4}, {"name": "glowBreathe"}]})json"));
    const auto compiled = TextAiCompiledAnimation::compile(anim);
    const TextAiFramePhase frame{TextAiRenderPhase::inPhase, 0.5, 600.0, 600.0};
    const TextAiLayoutMetrics metrics{30.0};
    const long before = orvelle::bench::heapAllocations.load();
    for (auto _ : state) {
        for (int i = 0; i < kUnits; ++i) {
            const TextAiUnitState unit = unitStateAt(compiled, kUnits, i, frame, metrics, 2, i / 60, 20, i / 6);
            benchmark::DoNotOptimize(unit);
        }
    }
    state.counters["allocationsPerFrame"] =
        static_cast<double>(orvelle::bench::heapAllocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(titleFrameOf120Characters)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvelle

int main(int argc, char** argv) {
    orvelle::pinToOneCore();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
