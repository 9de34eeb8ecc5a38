// Speed of the G-force card, the map illustration, the track outline and the altitude graph on a
// video frame, with one-hour tracks (18 Hz, 64,800 points). Pinned to one core.
#include <sched.h>

#include <cmath>
#include <memory>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "painter_bench_main.h"

#include "canvas/paint/canvas.h"
#include "canvas/paint/font_registry.h"
#include "painters/paint/dirtbike_altitude_graph_painter.h"
#include "painters/paint/driving_g_force_painter.h"
#include "painters/paint/map_overlay_preview_painter.h"
#include "painters/paint/track_outline_painter.h"

namespace orvelle {
namespace {

// One hour at 18 points a second: 3,600 x 18 = 64,800. The track, the profile and the modulo in
// snapshotAt share this count, so one index is valid in both lists.
constexpr int kPoints = 64800;

// A one-hour ride: laps of a wobbly loop, speed rising and falling along it, altitude in hills.
const TelemetryTrackPoints& hourTrack() {
    // Built on the first call and kept for the whole run, so every painter gets the same shared
    // list.
    static const TelemetryTrackPoints track = [] {
        std::vector<TelemetryTrackPoint> points(kPoints);
        for (int i = 0; i < kPoints; ++i) {
            // A lap takes 2π / 0.0031, about 2,027 points or 113 s, which makes about 32 laps in
            // the hour. The wobble factors 7.3 and 5.1 are not whole numbers, so the laps do not
            // retrace each other.
            const double a = i * 0.0031;
            TelemetryTrackPoint& point = points[static_cast<size_t>(i)];
            point.ctsMs = i * 1000.0 / 18.0;
            point.xMeters = 800.0 * std::cos(a) + 90.0 * std::sin(a * 7.3);
            point.yMeters = 500.0 * std::sin(a) + 60.0 * std::cos(a * 5.1);
            point.speedNorm = 0.5 + 0.5 * std::sin(a * 3.7);
        }
        return makeSharedList(std::move(points));
    }();
    return track;
}

const TelemetryAltitudePoints& hourProfile() {
    static const TelemetryAltitudePoints profile = [] {
        std::vector<TelemetryAltitudePoint> points(kPoints);
        for (int i = 0; i < kPoints; ++i) {
            // Uses the track's time step, so index i is the same moment in both lists. The two
            // waves keep the altitude between 3,320 and 4,680.
            points[static_cast<size_t>(i)] = {i * 1000.0 / 18.0,
                                              4000.0 + 600.0 * std::sin(i * 0.0009) + 80.0 * std::sin(i * 0.013)};
        }
        return makeSharedList(std::move(points));
    }();
    return profile;
}

// Takes position and altitude from one shared index, so the marker data belongs to one moment of
// the ride. It reads both lists for every kind, even those that draw neither.
TelemetrySnapshot snapshotAt(int frame) {
    // Each frame jumps 37 points, about 2 s of the ride, and wraps at the end: frame 1752 gives
    // 64,824 % 64,800 = 24. As 37 and 64,800 have no common factor, all points come up before one
    // repeats.
    const auto& point = (*hourTrack())[static_cast<size_t>((frame * 37) % kPoints)];
    TelemetrySnapshot snapshot;
    snapshot.positionMs = point.ctsMs;
    snapshot.trackX = point.xMeters;
    snapshot.trackY = point.yMeters;
    snapshot.altitudeFt = (*hourProfile())[static_cast<size_t>((frame * 37) % kPoints)].altitudeFt;
    snapshot.speedMph = 40;
    snapshot.speedKmh = 64;
    snapshot.drivingGForce = DrivingGForce{0.3 * std::sin(frame * 0.1), -0.4 * std::cos(frame * 0.1)};
    return snapshot;
}

// Makes a new painter for each frame, so its construction and the snapshot count in the measured
// time. The case numbers must keep the order of kNames and of the first value in Args.
std::unique_ptr<CanvasPainter> painterFor(int kind, int frame) {
    const TelemetrySnapshot snapshot = snapshotAt(frame);
    switch (kind) {
        case 0:
            return std::make_unique<DrivingGForcePainter>(snapshot.drivingGForce);
        case 1:
            return std::make_unique<DirtbikeAltitudeGraphPainter>(
                snapshot, hourTrack(), hourProfile(), 0xFF22D3EEu, 0.42, DirtbikeAltitudeFillMode::speedGradient,
                DirtbikeAltitudeUnit::feet, SpeedometerUnit::mph, true, true);
        case 2:
            return std::make_unique<TrackOutlinePainter>(hourTrack(), snapshot);
        default:
            return std::make_unique<MapOverlayPreviewPainter>();
    }
}

const char* const kNames[] = {"gForce", "altitudeGraph", "trackOutline", "mapPreview"};

void overlayOnFrame(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    // Args takes whole numbers only, hence the tenths: {2, 6530, 3460, 1920} is the track outline
    // at 653 x 346 on a 1920 x 1080 frame.
    const QSizeF size(state.range(1) / 10.0, state.range(2) / 10.0);
    const int frameWidth = static_cast<int>(state.range(3));
    // Multiplies before dividing to stay exact in integers: 1920 x 9 / 16 = 1080.
    const int frameHeight = frameWidth * 9 / 16;
    state.SetLabel(std::string(kNames[kind]) + " " + std::to_string(size.width()) + "x" +
                   std::to_string(size.height()) + " on " + std::to_string(frameHeight) + "p");
    QImage frame = makeCanvasImage(frameWidth, frameHeight);
    // Declared after the image it paints on, so it is destroyed first; a QPainter must not outlive
    // its device.
    QPainter painter(&frame);
    Canvas canvas(painter);
    int tick = 0;
    // The first paint keeps what a painter keeps between frames (the track outline's raster).
    painterFor(kind, tick++)->paint(canvas, size);
    // The frame is not cleared between iterations: each paint goes over the earlier ones, and
    // clearing is not part of the time.
    for (auto _ : state) {
        painterFor(kind, tick++)->paint(canvas, size);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
// Default sizes on 1080p, the full height of 1080p, and 2160p (sizes in tenths of a unit).
BENCHMARK(overlayOnFrame)
    ->Args({0, 4990, 2700, 1920})
    ->Args({0, 9250, 10800, 1920})
    ->Args({0, 9980, 5400, 3840})
    ->Args({1, 7680, 2380, 1920})
    ->Args({1, 19200, 5950, 1920})
    ->Args({1, 15360, 4760, 3840})
    ->Args({2, 6530, 3460, 1920})
    ->Args({2, 19200, 10170, 1920})
    ->Args({2, 13060, 6920, 3840})
    ->Args({3, 3600, 3600, 1920})
    ->Args({3, 10800, 10800, 1920})
    ->Args({3, 7200, 7200, 3840})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvelle

int main(int argc, char** argv) {
    return orvelle::runPainterBenchmarks(argc, argv);
}
