// Speed of the car and track cards, the dirt-bike compass, the four-by-four dials and the
// stopwatch at their default sizes on 1080p and 2160p frames, each built anew per frame. Pinned to
// one core; CPU and wall time.
#include <cmath>
#include <memory>

#include <sched.h>

#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "painter_bench_main.h"

#include "canvas/paint/canvas.h"
#include "canvas/paint/font_registry.h"
#include "export/paint/composite_overlay_frame.h"
#include "painters/paint/acceleration_painter.h"
#include "painters/paint/car_speed_painter.h"
#include "painters/paint/dirtbike_compass_painter.h"
#include "painters/paint/fighter_hud_painter.h"
#include "painters/paint/four_by_four_pitch_roll_painter.h"
#include "painters/paint/lap_timer_painter.h"
#include "painters/paint/stopwatch_overlay_painter.h"

namespace orvelle {
namespace {

TelemetrySnapshot::Ptr snapshotAt(double t) {
    TelemetrySnapshot value;
    value.positionMs = t;
    value.speedMph = 72.4;
    value.speedKmh = 116.5;
    value.odometerMiles = 0.3;
    value.headingDeg = t * 0.01;
    value.fourByFourPitchDeg = 12.0;
    value.fourByFourRollDeg = -21.0;
    return std::make_shared<const TelemetrySnapshot>(value);
}

// A painter with a frame budget prints it beside its figure at the 1080p size ("budget_ms").
// `format`: the image drawn on; the export's workers draw on kOverlayCanvasFormat, where the raster
// engine blends in place rather than converting every span from the canvas's RGBA bytes.
template <typename Make>
void paintFrames(benchmark::State& state, Make make, QSize size, int scale, double budgetMs = 0.0,
                 QImage::Format format = QImage::Format_RGBA8888_Premultiplied) {
    // A budget of 0.0 means the card has none. At scale 2 the counter is left out, because the
    // figure applies to the smaller size.
    if (budgetMs > 0.0 && scale == 1) {
        state.counters["budget_ms"] = budgetMs;
    }
    // Scaling enlarges the layout itself, not the painter's transform: 384x216 at scale 2 becomes
    // a 768x432 image, and the same size is passed to paint(). The image and the painter's area
    // must keep matching.
    size *= scale;
    // Allocation and conversion happen once, before the loop, so neither counts towards the frame
    // time.
    QImage image = makeCanvasImage(size.width(), size.height()).convertToFormat(format);
    double t = 61234.0;
    for (auto _ : state) {
        // Clearing has to be done per frame, since translucent parts would otherwise pile up over
        // the previous frame. Its cost is part of the measurement.
        image.fill(Qt::transparent);
        // The painter and canvas live for one iteration and are destroyed in reverse order, so
        // painting on the image has ended before the next fill.
        QPainter painter(&image);
        Canvas canvas(painter);
        // make(t) runs inside the timed loop, so building the snapshot and the card's painter is
        // measured along with the drawing.
        make(t)->paint(canvas, QSizeF(size));
        t += 16.667;
    }
}

// Defines the benchmark function and registers it with scales 1 and 2, which arrive as
// state.range(0). The preprocessor splits arguments at commas outside parentheses, so a lambda
// whose braces or template arguments hold a bare comma would break the call.
#define CARD_BENCH(name, size, budgetMs, make)                                      \
    void name(benchmark::State& state) {                                            \
        paintFrames(state, make, size, static_cast<int>(state.range(0)), budgetMs); \
    }                                                                               \
    BENCHMARK(name)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()

CARD_BENCH(carSpeed, QSize(384, 216), 0.0, [](double t) { return std::make_unique<CarSpeedPainter>(snapshotAt(t)); });
CARD_BENCH(lapTimer, QSize(538, 140), 0.0, [](double t) { return std::make_unique<LapTimerPainter>(snapshotAt(t)); });
CARD_BENCH(acceleration, QSize(653, 184), 0.0,
           [](double t) { return std::make_unique<AccelerationPainter>(snapshotAt(t)); });
// Takes its heading straight from t, with the same 0.01 factor as snapshotAt, so no snapshot is
// built here.
CARD_BENCH(compass, QSize(576, 151), 2.0,
           [](double t) { return std::make_unique<DirtbikeCompassPainter>(t * 0.01, 0.25, true); });

// A ride as an export meets it: banking, pitching, climbing and turning from frame to frame.
TelemetrySnapshot::Ptr flightAt(double t) {
    // Starts from the constant snapshot and overrides the moving values. The sine divisors differ,
    // so the motions drift against each other: pitch repeats after about 10.7 s and roll after
    // about 14.5 s. speedKmh keeps its constant and does not follow speedMph.
    TelemetrySnapshot value = *snapshotAt(t);
    value.pitchDeg = 4.0 * std::sin(t / 1700.0);
    value.rollDeg = 18.0 * std::sin(t / 2300.0);
    value.speedMph = 72.4 + 6.0 * std::sin(t / 3100.0);
    // 0.03 ft per millisecond is 1800 ft per minute, the same figure as the peak of the vertical
    // speed below. At t = 61234 the altitude is about 6837 ft.
    value.altitudeFt = 5000.0 + 0.03 * t;
    value.verticalSpeedFpm = 1800.0 * std::sin(t / 2700.0);
    value.turnRateDegPerSec = 3.0 * std::sin(t / 1900.0);
    return std::make_shared<const TelemetrySnapshot>(value);
}

// Drawn as the export draws it: its budget is an export's.
void fighterHud(benchmark::State& state, bool glow, bool ride) {
    const auto settings = std::make_shared<const AviationOverlaySettings>()->copyWith({.hudGlowEnabled = glow});
    // The budget applies with glow on; without it 0.0 suppresses the counter. Capturing by
    // reference is fine because paintFrames finishes before settings goes out of scope.
    paintFrames(
        state,
        [&](double t) { return std::make_unique<FighterHudPainter>(ride ? flightAt(t) : snapshotAt(t), settings); },
        QSize(1382, 605), static_cast<int>(state.range(0)), glow ? 3.0 : 0.0, kOverlayCanvasFormat);
}
BENCHMARK_CAPTURE(fighterHud, glow, true, false)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(fighterHud, noGlow, false, false)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
// Shares its settings with the glow case and differs in the snapshots alone, so comparing the two
// at scale 1 shows what changing flight values cost.
BENCHMARK_CAPTURE(fighterHud, glowRide, true, true)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Pitch and roll are constant in snapshotAt, so both styles draw the same tilt of 12 and -21
// degrees on each frame.
void fourByFour(benchmark::State& state, FourByFourGaugeStyle style) {
    const auto settings = std::make_shared<const FourByFourTiltSettings>()->copyWith({.style = style});
    paintFrames(
        state,
        [&](double t) {
            return std::make_unique<FourByFourPitchRollPainter>(snapshotAt(t), settings, FourByFourGaugeMode::dual);
        },
        QSize(461, 259), static_cast<int>(state.range(0)), 2.0);
}
BENCHMARK_CAPTURE(fourByFour, classic, FourByFourGaugeStyle::classic)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(fourByFour, neon, FourByFourGaugeStyle::neon)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void stopwatch(benchmark::State& state, StopwatchDesign design) {
    // The single start marker at 0 has no stop after it, and t begins at 61234, so the frames show
    // a stopwatch that has been started. The data is built once; the painter is rebuilt per frame.
    const auto data = StopwatchOverlayData().copyWith(
        {.design = design, .markers = std::vector<StopwatchMarker>{{0, StopwatchAction::start}}});
    paintFrames(
        state, [&](double t) { return std::make_unique<StopwatchOverlayPainter>(data, t); }, QSize(461, 259),
        static_cast<int>(state.range(0)));
}
BENCHMARK_CAPTURE(stopwatch, compact, StopwatchDesign::compact)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(stopwatch, strip, StopwatchDesign::strip)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(stopwatch, detailed, StopwatchDesign::detailed)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
}  // namespace orvelle

int main(int argc, char** argv) {
    return orvelle::runPainterBenchmarks(argc, argv);
}
