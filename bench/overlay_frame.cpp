// One overlay frame as the export draws it: three gauges side by side in a 1536 x 384 region,
// drawn, read back and un-premultiplied (goal: at most 5 ms a frame on one core).
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "painter_bench_main.h"

#include "export/paint/composite_overlay_frame.h"

namespace orvelle {
namespace {

void threeGaugesInARegion(benchmark::State& state) {
    const auto settings = std::make_shared<const AviationOverlaySettings>();
    std::vector<CompositeOverlayLayout> layouts;
    const char* ids[] = {"airspeed", "altitude", "heading"};
    for (int i = 0; i < 3; ++i) {
        CompositeOverlayLayout layout;
        layout.overlayId = ids[i];
        layout.left = 100.0 + 512.0 * i;
        layout.top = 600.0;
        layout.width = 384.0;
        layout.height = 384.0;
        layouts.push_back(layout);
    }
    const OverlayRegion region{100, 600, 1536, 384};
    int frame = 0;
    for (auto _ : state) {
        TelemetrySnapshot snapshot;
        snapshot.speedMph = 60.0 + (frame % 100) * 0.3;
        snapshot.altitudeFt = 5000.0 + frame;
        snapshot.headingDeg = (frame * 1.7) - 360.0 * static_cast<int>(frame * 1.7 / 360.0);
        ++frame;
        const QByteArray bytes =
            drawCompositeOverlayFrame(nullptr, settings, layouts, region,
                                      std::make_shared<const TelemetrySnapshot>(snapshot), nullptr, {}, nullptr);
        benchmark::DoNotOptimize(bytes.constData());
    }
}
BENCHMARK(threeGaugesInARegion)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvelle

int main(int argc, char** argv) {
    return orvelle::runPainterBenchmarks(argc, argv);
}
