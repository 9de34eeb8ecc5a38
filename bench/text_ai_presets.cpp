// Speed of the animated-text presets: every in and out preset at 101 values of its progress, to
// spot a slow formula. Pinned to one core.
#include <array>
#include <string_view>

#include <benchmark/benchmark.h>

#include "pin_to_one_core.h"

#include "text/model/text_ai_preset_table.h"
#include "text/model/text_ai_presets.h"

namespace orvelle {
namespace {

template <std::size_t N>
void runAll(benchmark::State& state, const std::array<std::string_view, N>& names) {
    const auto direction = directionVector(TextAiDirection::up);
    for (auto _ : state) {
        for (const auto name : names) {
            const PresetDefinition* preset = presetImplementation(name);
            for (int k = 0; k <= 100; ++k) {
                TextAiUnitState unit;
                preset->apply(k / 100.0, k % 7, (k % 7) / 6.0, direction, unit);
                benchmark::DoNotOptimize(unit);
            }
        }
    }
}

void everyEntrancePresetAt101Steps(benchmark::State& state) {
    runAll(state, inPresetNames);
}
BENCHMARK(everyEntrancePresetAt101Steps)->Unit(benchmark::kMicrosecond);

void everyExitPresetAt101Steps(benchmark::State& state) {
    runAll(state, outPresetNames);
}
BENCHMARK(everyExitPresetAt101Steps)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvelle

int main(int argc, char** argv) {
    orvelle::pinToOneCore();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
