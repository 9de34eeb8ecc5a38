// Speed of the dirt-bike dash view data on a one-hour track (18 Hz, 64,800 points) with 1,000
// reset points, and of the three dash painters on a video frame. Pinned to one core.
#include <cmath>
#include <memory>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "painter_bench_main.h"
#include "canvas/paint/canvas.h"
#include "canvas/paint/font_registry.h"
#include "overlays/model/dirtbike_track_metrics.h"
#include "painters/paint/dirtbike_endurance_painter.h"
#include "painters/paint/dirtbike_speedometer_painter.h"
#include "painters/paint/dirtbike_trip_gauge_painter.h"

namespace orvelle {
namespace {

constexpr int kPoints = 64800;

TelemetryTrackPoints makeHourTrack() {
    std::vector<TelemetryTrackPoint> points(kPoints);
    double miles = 0.0;
    for (int i = 0; i < kPoints; ++i) {
        TelemetryTrackPoint& point = points[static_cast<size_t>(i)];
        point.ctsMs = i * 1000.0 / 18.0;
        point.speedMps = 12.0 + 10.0 * std::sin(i * 0.0021);
        miles += point.speedMps / 18.0 / 1609.344;
        point.odometerMiles = miles;
    }
    return makeSharedList(std::move(points));
}

const TelemetryTrackPoints& hourTrack() {
    static const TelemetryTrackPoints track = makeHourTrack();
    return track;
}

std::vector<double> thousandResets() {
    std::vector<double> resets;
    for (int i = 0; i < 1000; ++i) {
        resets.push_back(i * 3600.0 + 17.0);
    }
    return resets;
}

TelemetrySnapshot snapshotAt(int frame) {
    const auto& point = (*hourTrack())[static_cast<size_t>((frame * 37) % kPoints)];
    TelemetrySnapshot snapshot;
    snapshot.positionMs = point.ctsMs;
    snapshot.odometerMiles = point.odometerMiles;
    snapshot.speedMph = point.speedMps * 2.23693629;
    snapshot.speedKmh = point.speedMps * 3.6;
    snapshot.timeOfDaySeconds = 36000.0 + point.ctsMs / 1000.0;
    return snapshot;
}

// The three build operations of one frame, once the cache holds the track.
void viewDataPerFrame(benchmark::State& state) {
    const auto resets = thousandResets();
    const auto endurance =
        DirtbikeEnduranceSettings().copyWith({.odoResetPointsMs = resets, .rtResetPointsMs = resets});
    const auto trip = DirtbikeTripGaugeSettings().copyWith({.tripResetPointsMs = resets});
    const auto speed = DirtbikeSpeedometerSettings().copyWith({});
    trackMetricsFor(hourTrack());
    int frame = 0;
    for (auto _ : state) {
        const TelemetrySnapshot snapshot = snapshotAt(frame++);
        benchmark::DoNotOptimize(buildEnduranceViewData(*endurance, snapshot, hourTrack()));
        benchmark::DoNotOptimize(buildTripViewData(*trip, snapshot, hourTrack()));
        benchmark::DoNotOptimize(buildSpeedViewData(*speed, snapshot));
    }
}
BENCHMARK(viewDataPerFrame)->Unit(benchmark::kMicrosecond);

// The first lookup of a new list builds its running maximum.
void firstRunningMaximum(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const auto track = std::make_shared<const std::vector<TelemetryTrackPoint>>(*hourTrack());
        state.ResumeTiming();
        benchmark::DoNotOptimize(trackMetricsFor(track));
    }
}
BENCHMARK(firstRunningMaximum)->Unit(benchmark::kMicrosecond);

// Paints the painter `makePainter(frame index)` builds, frame after frame, at `size1080p` scaled to
// a frame `frameWidth` wide (16:9), as export draws one gauge over a video frame.
template <typename MakePainter>
void paintFrames(benchmark::State& state, int frameWidth, const QSizeF& size1080p, MakePainter makePainter) {
    const double scale = frameWidth / 1920.0;
    const QSizeF size(size1080p.width() * scale, size1080p.height() * scale);
    QImage frame = makeCanvasImage(frameWidth, frameWidth * 9 / 16);
    QPainter painter(&frame);
    Canvas canvas(painter);
    int tick = 0;
    for (auto _ : state) {
        makePainter(tick++).paint(canvas, size);
        benchmark::DoNotOptimize(frame.constBits());
    }
}

void speedometerOnFrame(benchmark::State& state) {
    const auto settings =
        DirtbikeSpeedometerSettings().copyWith({.style = static_cast<DirtbikeSpeedStyle>(state.range(0))});
    paintFrames(state, static_cast<int>(state.range(1)), QSizeF(538, 302),
                [&](int tick) { return DirtbikeSpeedometerPainter(snapshotAt(tick), settings); });
}
BENCHMARK(speedometerOnFrame)
    ->Args({0, 1920})
    ->Args({1, 1920})
    ->Args({2, 1920})
    ->Args({0, 3840})
    ->Args({1, 3840})
    ->Args({2, 3840})
    ->Unit(benchmark::kMicrosecond);

// The trip gauge at its default 614 × 140 on 1080p, scaled on 2160p: the roller in its three themes,
// the digital panel and the rally strip, with the hour track and 1,000 reset points.
void tripGaugeOnFrame(benchmark::State& state) {
    const auto settings =
        DirtbikeTripGaugeSettings().copyWith({.style = static_cast<DirtbikeTripStyle>(state.range(0)),
                                              .rollerStyle = static_cast<DirtbikeTripRollerStyle>(state.range(1)),
                                              .tripResetPointsMs = thousandResets()});
    paintFrames(state, static_cast<int>(state.range(2)), QSizeF(614, 140),
                [&](int tick) { return DirtbikeTripGaugePainter(snapshotAt(tick), settings, hourTrack()); });
}
BENCHMARK(tripGaugeOnFrame)
    ->ArgsProduct({{0}, {0, 1, 2}, {1920, 3840}})
    ->ArgsProduct({{1, 2}, {0}, {1920, 3840}})
    ->Unit(benchmark::kMicrosecond);

// The endurance dash at its default 730 × 259 on 1080p, scaled on 2160p, in its four themes with the
// shell and once without it.
void enduranceOnFrame(benchmark::State& state) {
    const auto resets = thousandResets();
    const auto settings =
        DirtbikeEnduranceSettings().copyWith({.showOuterShell = state.range(1) != 0,
                                              .colorTheme = static_cast<DirtbikeEnduranceColorTheme>(state.range(0)),
                                              .odoResetPointsMs = resets,
                                              .rtResetPointsMs = resets});
    trackMetricsFor(hourTrack());
    paintFrames(state, static_cast<int>(state.range(2)), QSizeF(730, 259),
                [&](int tick) { return DirtbikeEndurancePainter(snapshotAt(tick), settings, hourTrack()); });
}
BENCHMARK(enduranceOnFrame)
    ->ArgsProduct({{0, 1, 2, 3}, {1}, {1920, 3840}})
    ->Args({0, 0, 1920})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvelle

int main(int argc, char** argv) {
    return orvelle::runPainterBenchmarks(argc, argv);
}
