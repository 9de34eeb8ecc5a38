// Throughput of the shared number formatting and JSON number reading, used by every writer.
#include <benchmark/benchmark.h>

#include "core/json_read.h"
#include "core/number_format.h"

static void formatFixedTwoDecimals(benchmark::State& state) {
    double value = 0.125;
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvelle::formatFixed(value, 2));
        value += 0.001;
    }
}
BENCHMARK(formatFixedTwoDecimals);

static void readIntegers(benchmark::State& state) {
    const orvelle::Json values = orvelle::Json::parse("[1, 2.5, -3.75, 1e300, \"x\", null]");
    for (auto _ : state) {
        for (const auto& value : values) {
            benchmark::DoNotOptimize(orvelle::asIntOrNull(value));
        }
    }
}
BENCHMARK(readIntegers);

BENCHMARK_MAIN();
