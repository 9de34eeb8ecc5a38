// The composition plan of a large timeline and its JSON text: what the preview controller does on
// every timeline change before it compares the text with the last plan sent.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "support/large_composition_timeline.h"

using namespace orvelle;

namespace {

void buildPlanAndText(benchmark::State& state) {
    const testing::LargeCompositionInputs inputs = testing::largeCompositionInputs();
    std::size_t textBytes = 0;
    std::size_t segments = 0;
    for (auto _ : state) {
        const CompositionPlan plan = inputs.buildPlan();
        const std::string text = plan.toJsonText();
        benchmark::DoNotOptimize(text.data());
        textBytes = text.size();
        segments = plan.segments.size();
    }
    state.counters["text_KiB"] = textBytes / 1024.0;
    state.counters["segments"] = static_cast<double>(segments);
}
BENCHMARK(buildPlanAndText)->Unit(benchmark::kMillisecond);

void buildPlanOnly(benchmark::State& state) {
    const testing::LargeCompositionInputs inputs = testing::largeCompositionInputs();
    for (auto _ : state) {
        const CompositionPlan plan = inputs.buildPlan();
        benchmark::DoNotOptimize(plan.segments.data());
    }
}
BENCHMARK(buildPlanOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
