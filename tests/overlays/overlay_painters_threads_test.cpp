/*
 * Draws the catalogue's overlays from four worker threads at once and checks that each draw leaves
 * ink on its image. The main thread first collects the ids for which the dispatch gives a painter,
 * then the workers go through that list with their own image, painter and snapshot. They share the
 * id list, the sample points, the settings and two atomic counters, which are compared with the
 * expected totals only after the workers have been joined.
 */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "overlays/model/overlay_catalog.h"
#include "overlays/paint/overlay_painter_dispatch.h"
#include "telemetry/model/telemetry_series_records.h"

namespace orvelle {
namespace {

// A moment whose readouts change with `step`, so every frame lays out texts some other thread may
// have laid out (or be laying out) at the same time.
TelemetrySnapshot::Ptr threadsSnapshot(int step) {
    // The moduli keep values in a range and differ from field to field, so readouts repeat at
    // different steps. Step 31 gives pitch 31 % 30 - 15 = -14 and heading 31 * 13 % 360 = 43.
    TelemetrySnapshot value;
    value.positionMs = 1000 + step;
    value.speedMph = 40 + step % 70;
    value.speedKmh = 64 + step % 110;
    value.altitudeFt = 900 + 7 * step;
    value.pitchDeg = step % 30 - 15;
    value.rollDeg = step % 50 - 25;
    value.headingDeg = (step * 13) % 360;
    value.turnRateDegPerSec = step % 7 - 3;
    value.verticalSpeedFpm = 40 * (step % 20) - 400;
    value.accelXG = 0.01 * (step % 30);
    value.trackX = step % 40;
    value.trackY = step % 25;
    value.drivingGForce = DrivingGForce{0.02 * (step % 20), -0.01 * (step % 15)};
    value.fourByFourPitchDeg = step % 24 - 12;
    value.fourByFourRollDeg = 12 - step % 24;
    return std::make_shared<const TelemetrySnapshot>(value);
}

}  // namespace

// The export draws several frames at once on workers while the preview draws on the UI thread:
// every painter the dispatch hands out must draw from several threads at once, whatever caches
// they share.
TEST(OverlayPaintersThreads, EveryPainterDrawsFromFourThreadsAtOnce) {
    const auto trackPoints = makeSharedList<TelemetryTrackPoint>(
        {{0, 0, 0, 5, 0.2, 0, 39, -106}, {1000, 10, 4, 9, 0.9, 0.01, 39.1, -106}, {2000, 30, 9, 12, 1.1, 0.02, 39.2, -106}});
    const auto altitudePoints = makeSharedList<TelemetryAltitudePoint>({{0, 1100}, {1000, 1200}, {2000, 1150}});
    const AviationOverlaySettings::Ptr settings = std::make_shared<const AviationOverlaySettings>();
    std::vector<std::string> ids;
    for (const OverlayDefinition& definition : overlayCatalog()) {
        // A null snapshot is enough to find out whether an id has a painter; ids without one are
        // left out, as a worker dereferences its painter unchecked.
        if (painterForOverlay(altitudePoints, settings, definition.id, nullptr)) {
            ids.emplace_back(definition.id);
        }
    }
    // With an empty list the workers would draw nothing and both final checks would pass at 0.
    ASSERT_GE(ids.size(), 20u);

    constexpr int kThreads = 4;
    constexpr int kRounds = 12;
    std::atomic<int> drawn = 0;
    std::atomic<int> blank = 0;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        // The loop variable is captured by value because it changes while the worker runs. The
        // rest is captured by reference and outlives the workers through the joins below.
        threads.emplace_back([&, thread] {
            QImage image(281, 281, QImage::Format_RGBA8888_Premultiplied);
            for (int round = 0; round < kRounds; ++round) {
                for (size_t i = 0; i < ids.size(); ++i) {
                    // Neighbouring threads meet the same step on different overlays: in round 0,
                    // thread 0 at i = 1 and thread 1 at i = 0 both use step 1.
                    const int step = round * kThreads + thread + static_cast<int>(i);
                    const auto painter = painterForOverlay(altitudePoints, settings, ids[i], threadsSnapshot(step),
                                                           {.trackPoints = trackPoints});
                    // The image is reused, so ink left by the previous overlay would hide a blank
                    // draw.
                    image.fill(Qt::transparent);
                    {
                        // The inner scope ends the QPainter before the pixels are read.
                        QPainter qp(&image);
                        Canvas canvas(qp);
                        painter->paint(canvas, QSizeF(image.size()));
                    }
                    bool painted = false;
                    for (int y = 0; y < image.height() && !painted; ++y) {
                        for (int x = 0; x < image.width() && !painted; ++x) {
                            painted = qAlpha(image.pixel(x, y)) > 0;
                        }
                    }
                    (painted ? drawn : blank) += 1;
                }
            }
        });
    }
    // Joining comes before the counters are read, and destroying a std::thread that is still
    // joinable would end the program.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(blank, 0);
    EXPECT_EQ(drawn, kThreads * kRounds * static_cast<int>(ids.size()));
}

}  // namespace orvelle
