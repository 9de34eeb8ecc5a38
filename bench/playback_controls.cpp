// Building the playback strip's values: the reset markers of three kinds filtered by the duration
// and sorted, the clock texts and the canvas name. The workspace does this on every published
// position (about 30 times a second while playing). Goal: under 0.5 ms with 500 points per kind.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "workspace/model/playback_controls_values.h"

using namespace orvelle;

namespace {

constexpr int kPointsPerKind = 500;
constexpr double kDurationMs = 3600000.0;
constexpr double kGoalMs = 0.5;

// Points spread over an hour and a little beyond it, in no order, as the user added them.
std::vector<double> scatteredPoints(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> time(0.0, kDurationMs * 1.05);
    std::vector<double> points(kPointsPerKind);
    for (double& point : points) {
        point = time(random);
    }
    return points;
}

void buildControlsValues(benchmark::State& state) {
    const std::vector<double> trip = scatteredPoints(1);
    const std::vector<double> odo = scatteredPoints(2);
    const std::vector<double> rt = scatteredPoints(3);
    ProjectCanvas canvas;
    canvas.aspectWidth = 185;
    canvas.aspectHeight = 100;
    canvas.presetId = "cinemaFlat";
    PlaybackControlsInputs inputs;
    inputs.hasVideo = true;
    inputs.durationMs = kDurationMs;
    inputs.markers = {&trip, &odo, &rt, true, true, true};
    inputs.canvas = &canvas;
    double position = 0.0;
    for (auto _ : state) {
        inputs.positionMs = position;
        benchmark::DoNotOptimize(buildPlaybackControlsValues(inputs));
        position += 33.0;
    }
    state.counters["goal_us"] = kGoalMs * 1000.0;
}
BENCHMARK(buildControlsValues)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
