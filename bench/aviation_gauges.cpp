// Speed of the six aviation gauges on a video frame: per frame with the static layers cached, the
// first paint under a new key, and a cache hit with its key text. Pinned to one core.
#include <sched.h>

#include <memory>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "painter_bench_main.h"

#include "canvas/paint/canvas.h"
#include "canvas/paint/font_registry.h"
#include "painters/paint/airspeed_gauge_painter.h"
#include "painters/paint/altimeter_gauge_painter.h"
#include "painters/paint/attitude_gauge_painter.h"
#include "painters/paint/gauge_design_space.h"
#include "painters/paint/heading_gauge_painter.h"
#include "painters/paint/turn_coordinator_gauge_painter.h"
#include "painters/paint/vertical_speed_gauge_painter.h"

namespace orvelle {
namespace {

// A gauge as the preview builds it for one frame: from the telemetry of that instant.
std::unique_ptr<CanvasPainter> gaugeFor(int index, double t) {
    static const auto settings = std::make_shared<const AviationOverlaySettings>();
    switch (index) {
        case 0:
            return std::make_unique<AirspeedGaugePainter>(90.0 + 30.0 * t, settings, false);
        case 1:
            return std::make_unique<AttitudeGaugePainter>(5.0 + 3.0 * t, -12.0 + 20.0 * t, 1.0);
        case 2:
            return std::make_unique<AltimeterGaugePainter>(5240.0 + 300.0 * t, 1.0);
        case 3:
            return std::make_unique<TurnCoordinatorGaugePainter>(1.5 * t, 0.1 * t, 1.0);
        case 4:
            return std::make_unique<HeadingGaugePainter>(120.0 + 40.0 * t, 1.0);
        default:
            return std::make_unique<VerticalSpeedGaugePainter>(-600.0 + 900.0 * t, 1.0, false);
    }
}

const char* const kGaugeNames[] = {"airspeed", "attitude", "altimeter", "turnCoordinator", "heading", "verticalSpeed"};

// One gauge of `side` pixels on a frame of frameWidth × frameHeight, frame after frame.
void gaugeOnFrame(benchmark::State& state) {
    const int index = static_cast<int>(state.range(0));
    const int side = static_cast<int>(state.range(1));
    const int frameWidth = static_cast<int>(state.range(2));
    const int frameHeight = static_cast<int>(state.range(3));
    state.SetLabel(std::string(kGaugeNames[index]) + " " + std::to_string(side) + " px");
    // The heading and attitude dials, redrawn whole each frame, have a budget at their default size.
    if ((index == 1 || index == 4) && side == 281) {
        state.counters["budget_ms"] = 0.5;
    }
    QImage frame = makeCanvasImage(frameWidth, frameHeight);
    QPainter painter(&frame);
    Canvas canvas(painter);
    painter.translate(frameWidth - side - 40, 40);
    int tick = 0;
    gaugeFor(index, 0.0)->paint(canvas, QSizeF(side, side));  // the static layer, recorded once
    for (auto _ : state) {
        const double t = (tick++ % 100) / 100.0;
        gaugeFor(index, t)->paint(canvas, QSizeF(side, side));
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(gaugeOnFrame)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {281}, {1920}, {1080}})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1080}, {1920}, {1080}})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {562, 2160}, {3840}, {2160}})
    ->Unit(benchmark::kMicrosecond);

// A paint under a key never seen: the static layer's recording and its first raster.
void firstPaintUnderANewKey(benchmark::State& state) {
    QImage frame = makeCanvasImage(1920, 1080);
    QPainter painter(&frame);
    Canvas canvas(painter);
    int opacity = 0;
    for (auto _ : state) {
        // 500 opacities of three decimals, more than the cache keeps, so every paint misses.
        const AltimeterGaugePainter gauge(5240.0, 0.5 + (opacity++ % 500) / 1000.0);
        gauge.paint(canvas, QSizeF(281, 281));
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(firstPaintUnderANewKey)->Unit(benchmark::kMillisecond);

void staticLayerHitWithItsKey(benchmark::State& state) {
    const auto settings = std::make_shared<const AviationOverlaySettings>();
    const AirspeedGaugePainter gauge(100.0, settings, false);
    const auto record = [] { return recordGaugeLayer(QSizeF(480, 480), [](Canvas&) {}); };
    gaugeStaticLayerCache().getOrRecord(gauge.staticLayerKey(), record);
    for (auto _ : state) {
        benchmark::DoNotOptimize(gaugeStaticLayerCache().getOrRecord(gauge.staticLayerKey(), record));
    }
}
BENCHMARK(staticLayerHitWithItsKey)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvelle

int main(int argc, char** argv) {
    return orvelle::runPainterBenchmarks(argc, argv);
}
