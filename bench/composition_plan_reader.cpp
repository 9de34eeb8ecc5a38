// The compositor reading the plan of a 1,000-clip edit, as it does on every "open" and
// "updatePlan" the preview controller sends after an edit (goal: under 10 ms a plan).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "compositor/composition_plan_reader.h"
#include "support/large_composition_timeline.h"

using namespace orvelle;

namespace {

void parseLargePlan(benchmark::State& state) {
    const std::string text = testing::largeCompositionInputs().buildPlan().toJsonText();
    const channels::EncodableValue arguments(channels::EncodableMap{{"planJson", text}});
    // The setup must be the large plan, or the figure measures something smaller.
    const runner::CompositionPlanPtr check = runner::ParseCompositionPlan(arguments);
    if (!check || check->segments.size() < 1000 || check->sources.size() < 1000) {
        std::fprintf(stderr, "the large plan did not parse as a large plan\n");
        std::abort();
    }
    for (auto _ : state) {
        const runner::CompositionPlanPtr plan = runner::ParseCompositionPlan(arguments);
        benchmark::DoNotOptimize(plan.get());
    }
    state.counters["text_KiB"] = static_cast<double>(text.size()) / 1024.0;
    state.counters["segments"] = static_cast<double>(check->segments.size());
    state.counters["goal_ms"] = 10.0;
}
BENCHMARK(parseLargePlan)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
