// Speed of the snow painters at their default sizes on 1080p and 2160p frames, with one-hour
// tracks, and of the series they derive from those tracks. Pinned to one core.
#include <cmath>
#include <vector>

#include <sched.h>

#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "painter_bench_main.h"

#include "canvas/paint/canvas.h"
#include "canvas/paint/font_registry.h"
#include "painters/model/snow_descent_rate_series.h"
#include "painters/model/snow_slope_angle_series.h"
#include "painters/paint/snow_descent_rail_painter.h"
#include "painters/paint/snow_descent_rate_painter.h"
#include "painters/paint/snow_slope_angle_painter.h"

namespace orvelle {
namespace {

// One hour at 18 Hz: 64,800 points, a rider going down and up a hill with changing speed.
struct Hour {
    // Both lists hold one point for each of the same 64,800 instants.
    TelemetryTrackPoints track;
    TelemetryAltitudePoints altitude;
};
const Hour& hour() {
    // Built once, at the first call, and kept until the process ends, so every benchmark works on
    // the same two lists.
    static const Hour tracks = [] {
        std::vector<TelemetryTrackPoint> track;
        std::vector<TelemetryAltitudePoint> altitude;
        double miles = 0.0;
        for (int i = 0; i < 64800; ++i) {
            const double t = i * 1000.0 / 18.0;
            const double phase = t / 600000.0;
            // One cycle lasts ten minutes, six to the hour, and the speed swings between 1 and 15
            // m/s. The normalised speed below maps that range to 0 to 1: 8 m/s gives 0.5.
            const double speedMps = 8.0 + 7.0 * std::sin(phase * 6.2831853);
            // Metres covered in one eighteenth of a second, turned into miles and summed, so the
            // odometer never falls.
            miles += speedMps / 18.0 / 1609.344;
            track.push_back(
                {.ctsMs = t, .speedMps = speedMps, .speedNorm = (speedMps - 1.0) / 14.0, .odometerMiles = miles});
            // Falls by 1,500 over each ten minutes and then jumps back to the top, with a ripple
            // of 20 either way about every 44 seconds.
            altitude.push_back({t, 8000.0 - 1500.0 * std::fmod(phase, 1.0) + 20.0 * std::sin(t / 7000.0)});
        }
        return Hour{makeSharedList(track), makeSharedList(altitude)};
    }();
    return tracks;
}

// Only the position changes from frame to frame. Speed and altitude are fixed readings that do not
// follow the tracks; 31 mph and 49.9 km/h are the same speed.
TelemetrySnapshot snapshotAt(double t) {
    TelemetrySnapshot snapshot;
    snapshot.positionMs = t;
    snapshot.speedMph = 31.0;
    snapshot.speedKmh = 49.9;
    snapshot.altitudeFt = 7300.0;
    return snapshot;
}

// Each frame a new painter at a new time, as the preview and the export build them.
// The rail and the slope print their frame budget beside the 1080p figure ("budget_ms").
template <typename Make>
void paintFrames(benchmark::State& state, Make make, QSize size, double budgetMs = 0.0) {
    // Zero means no budget, and no counter is printed. The budget is only shown beside the result:
    // exceeding it does not fail the run.
    if (budgetMs > 0.0) {
        state.counters["budget_ms"] = budgetMs;
    }
    // One image serves all frames, so its allocation is not timed, but clearing it for each frame
    // is.
    QImage image = makeCanvasImage(size.width(), size.height());
    double t = 1234567.0;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        // Scoped to the iteration so that painting on the image has ended before the next fill.
        QPainter painter(&image);
        Canvas canvas(painter);
        // The painter is constructed inside the timed loop, so whatever it derives from the tracks
        // on construction counts towards the frame.
        const auto built = make(snapshotAt(t));
        built.paint(canvas, QSizeF(size));
        // One frame at 60 fps, so no two frames share a position.
        t += 16.667;
    }
}

void rail(benchmark::State& state, QSize size, double budgetMs) {
    paintFrames(
        state,
        [](const TelemetrySnapshot& s) {
            return SnowDescentRailPainter(s, hour().track, hour().altitude, SnowDescentRailPainter::Options{});
        },
        size, budgetMs);
}
void rate(benchmark::State& state, QSize size) {
    paintFrames(
        state,
        [](const TelemetrySnapshot& s) {
            return SnowDescentRatePainter(s, hour().altitude, SnowVerticalSpeedUnit::feetPerSecond,
                                          GaugeMarkingsSide::right);
        },
        size);
}
void slope(benchmark::State& state, QSize size, double budgetMs) {
    paintFrames(
        state,
        [](const TelemetrySnapshot& s) {
            return SnowSlopeAnglePainter(s, hour().track, hour().altitude, SlopeLineSport::snowboard, true,
                                         SpeedometerUnit::mph, 0.7);
        },
        size, budgetMs);
}
// CPU time is taken over the whole process, so work on other threads would show, while wall-clock
// time decides how many iterations run.
BENCHMARK_CAPTURE(rail, at1080p, QSize(346, 929), 2.0)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
// Twice the 1080p size on each side, hence four times the pixels. The budget applies to 1080p
// only, so 0.0 leaves it out here.
BENCHMARK_CAPTURE(rail, at2160p, QSize(692, 1858), 0.0)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(rate, at1080p, QSize(269, 842))
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(rate, at2160p, QSize(538, 1684))
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(slope, at1080p, QSize(461, 259), 2.0)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(slope, at2160p, QSize(922, 518), 0.0)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void buildDescentRateSeriesOfHour(benchmark::State& state) {
    for (auto _ : state) {
        // Calls the builder itself, not the lookup, so the series is derived anew in each
        // iteration.
        benchmark::DoNotOptimize(buildDescentRateSeries(*hour().altitude));
    }
}
BENCHMARK(buildDescentRateSeriesOfHour)->Unit(benchmark::kMillisecond);

void buildSlopeAngleSeriesOfHour(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(buildSlopeAngleSeries(*hour().track, *hour().altitude));
    }
}
BENCHMARK(buildSlopeAngleSeriesOfHour)->Unit(benchmark::kMillisecond);

void cachedSeriesLookups(benchmark::State& state) {
    // These two calls come before the loop so that the series already exist and the loop times
    // lookups, not the first derivation.
    descentRateSeriesFor(hour().altitude);
    slopeAngleSeriesFor(hour().track, hour().altitude);
    for (auto _ : state) {
        // Lookups take the shared list itself, where the builders above take its contents. One
        // iteration makes both, so the figure is for the pair.
        benchmark::DoNotOptimize(descentRateSeriesFor(hour().altitude));
        benchmark::DoNotOptimize(slopeAngleSeriesFor(hour().track, hour().altitude));
    }
}
BENCHMARK(cachedSeriesLookups)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvelle

int main(int argc, char** argv) {
    return orvelle::runPainterBenchmarks(argc, argv);
}
