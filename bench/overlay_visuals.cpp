// The painter dispatch, repaint tests, overlay visuals over a video-sized picture and the overlay
// library's swatches.
#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "canvas/view/painter_layer.h"
#include "overlays/model/overlay_catalog.h"
#include "overlays/model/overlay_preview_samples.h"
#include "overlays/paint/overlay_painter_dispatch.h"
#include "overlays/view/aviation_gauge_visual.h"
#include "overlays/view/overlay_preview_swatch.h"
#include "overlays/view/overlay_visual.h"
#include "painter_bench_main.h"
#include "state/model/overlay_ui_state.h"

namespace orvelle {
namespace {

// Times overlay drawing in stages: picking the painter for an id, asking it whether a repaint is
// needed, rendering ten overlay widgets over a black 1080p picture, and making the library's
// swatches. The first three draw on the shared preview samples, and snapshotAt turns a tick into
// the telemetry values that vary. VideoWithOverlays holds the widgets: show gives them a snapshot,
// render then draws them into one image, and paintRuns adds up the runs counted by their layers.
// Widgets are created here, so main passes QApplication and the benchmarks run on the UI thread.
constexpr std::array<std::string_view, 26> kIds{"stopwatch",
                                                "textOverlay",
                                                "airspeed",
                                                "attitude",
                                                "altitude",
                                                "heading",
                                                "turnCoordinator",
                                                "verticalSpeed",
                                                "map",
                                                "dirtbikeSpeed",
                                                "dirtbikeTrip",
                                                "dirtbikeEndurance",
                                                "trackOutline",
                                                "dirtbikeAltitudeGraph",
                                                "snowDescentRail",
                                                "snowDescentRate",
                                                "snowSlopeAngle",
                                                "dirtbikeCompass",
                                                "fighterHud",
                                                "carSpeed",
                                                "carGForce",
                                                "lapTimer",
                                                "acceleration",
                                                "fourByFourPitch",
                                                "fourByFourRoll",
                                                "fourByFourPitchRoll"};

// Copies the sample snapshot and overwrites five fields, so two calls with the same tick give
// equal values in separate objects. Tick 25 gives position 42825 ms, speed 65, heading 75,
// altitude 5025 and pitch 0. The remainders keep speed within 60 to 79 and pitch within -5 to 4,
// and bring the heading back to 0 after 120 ticks.
TelemetrySnapshot::Ptr snapshotAt(int tick) {
    TelemetrySnapshot value = *overlayPreviewSampleSnapshot();
    value.positionMs = 42000 + tick * 33;
    value.speedMph = 60 + (tick % 20);
    value.headingDeg = (tick * 3) % 360;
    value.altitudeFt = 5000 + tick % 100;
    value.pitchDeg = (tick % 10) - 5;
    return std::make_shared<const TelemetrySnapshot>(value);
}

// Everything the dispatch needs is fetched before the loop, so the time covers the
// painterForOverlay call and the release of its result.
void painterForOverlayPerId(benchmark::State& state) {
    const std::string_view id = kIds[static_cast<size_t>(state.range(0))];
    state.SetLabel(std::string(id));
    const auto& settings = overlayPreviewSettings();
    const auto& snapshot = overlayPreviewSampleSnapshot();
    const OverlayPainterInputs inputs{.trackPoints = overlayPreviewSampleTrack()};
    for (auto _ : state) {
        benchmark::DoNotOptimize(painterForOverlay(overlayPreviewSampleAltitude(), settings, id, snapshot, inputs));
    }
}
// DenseRange includes both ends, so 0 to 25 covers the 26 ids. The argument is an index into kIds,
// and the label puts the id itself in the report.
BENCHMARK(painterForOverlayPerId)->DenseRange(0, kIds.size() - 1);

// The repaint test of the dispatched painter against the previous frame's (new snapshot).
void repaintTestPerId(benchmark::State& state) {
    const std::string_view id = kIds[static_cast<size_t>(state.range(0))];
    state.SetLabel(std::string(id));
    const OverlayPainterInputs inputs{.trackPoints = overlayPreviewSampleTrack()};
    // Both painters are built before the loop, each with its own snapshot object, so that only
    // needsRepaint is timed.
    const auto previous =
        painterForOverlay(overlayPreviewSampleAltitude(), overlayPreviewSettings(), id, snapshotAt(0), inputs);
    const auto current =
        painterForOverlay(overlayPreviewSampleAltitude(), overlayPreviewSettings(), id, snapshotAt(0), inputs);
    // An id that yields no painter is reported and left here, because the loop dereferences the
    // pointers.
    if (!previous) {
        state.SkipWithError("no painter");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(current->needsRepaint(*previous));
    }
}
BENCHMARK(repaintTestPerId)->DenseRange(0, kIds.size() - 1);

// Ten gauges at their default sizes on a 1080p picture. (The fighter HUD, a full-screen HUD whose
// glow alone takes about 40 ms a frame, has its own benchmark.)
constexpr std::array<std::string_view, 10> kVisualIds{
    "airspeed",      "attitude",      "altitude",        "heading",         "turnCoordinator",
    "verticalSpeed", "dirtbikeSpeed", "dirtbikeCompass", "fourByFourPitch", "stopwatch"};

// The visuals are children of host, which deletes them, so the vector holds plain pointers that
// must not be deleted. The sizes of host and frame have to agree, or the picture would be cut off
// or partly left black.
struct VideoWithOverlays {
    QWidget host;
    std::vector<OverlayVisual*> visuals;
    QImage frame = QImage(1920, 1080, QImage::Format_RGBA8888_Premultiplied);

    VideoWithOverlays() {
        host.resize(1920, 1080);
        int x = 0;
        int y = 0;
        for (std::string_view id : kVisualIds) {
            const QSizeF fraction = defaultOverlaySize(id);
            // Default sizes are fractions of the picture, cut to whole pixels: 0.25 by 0.2 would
            // give 480 by 216.
            const QSize size(static_cast<int>(fraction.width() * 1920), static_cast<int>(fraction.height() * 1080));
            // A visual that would cross the right edge starts a new row 300 pixels lower. The
            // remainder keeps row starts below 800: after 600 comes 900 % 800 = 100.
            if (x + size.width() > 1920) {
                x = 0;
                y = (y + 300) % 800;
            }
            auto* visual = new OverlayVisual(fieldsAt(id, snapshotAt(0)), &host);
            visual->setGeometry(QRect(QPoint(x, y), size));
            visuals.push_back(visual);
            x += size.width();
        }
        host.show();
    }

    static OverlayVisual::Fields fieldsAt(std::string_view id, const TelemetrySnapshot::Ptr& snapshot) {
        // The definition is dereferenced without a test, so the id must be in the overlay catalog.
        return {.definition = *overlayDefinitionById(id),
                .settings = overlayPreviewSettings(),
                .snapshot = snapshot,
                .trackPoints = overlayPreviewSampleTrack(),
                .altitudePoints = overlayPreviewSampleAltitude(),
                .requestBasemaps = true};
    }

    void show(const TelemetrySnapshot::Ptr& snapshot) {
        for (OverlayVisual* visual : visuals) {
            // The id is read back from the visual's own fields, so this does not depend on the
            // order of kVisualIds.
            visual->setFields(fieldsAt(visual->fields().definition.id, snapshot));
        }
    }

    void render() {
        // Clears the last frame, which translucent pixels would otherwise blend with. DrawChildren
        // without DrawWindowBackground keeps host from painting its own background over the black.
        frame.fill(Qt::black);
        QPainter painter(&frame);
        host.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }

    int paintRuns() const {
        int runs = 0;
        for (const OverlayVisual* visual : visuals) {
            // A visual without a layer of its own is counted through its gauge, which must then
            // exist.
            const PainterLayer* layer = visual->layer() ? visual->layer() : &visual->gauge()->layer();
            runs += layer->paintRuns();
        }
        return runs;
    }
};

void tenVisualsNewSnapshot(benchmark::State& state) {
    VideoWithOverlays video;
    video.render();
    // The constructor used tick 0 and that frame is already rendered, so counting from 1 makes the
    // first timed snapshot a different one. Making the snapshot is part of the measured time.
    int tick = 1;
    for (auto _ : state) {
        video.show(snapshotAt(tick++));
        video.render();
    }
}
BENCHMARK(tenVisualsNewSnapshot)->Unit(benchmark::kMillisecond);

void tenVisualsUnchanged(benchmark::State& state) {
    VideoWithOverlays video;
    const auto snapshot = snapshotAt(0);
    // The constructor's snapshot was another object. Showing and rendering this one first means
    // that the loop passes the same pointer the visuals already hold, and times show alone.
    video.show(snapshot);
    video.render();
    const int runs = video.paintRuns();
    for (auto _ : state) {
        video.show(snapshot);
    }
    if (video.paintRuns() != runs) {
        state.SkipWithError("a painter ran with unchanged inputs");
    }
}
BENCHMARK(tenVisualsUnchanged)->Unit(benchmark::kMicrosecond);

std::vector<OverlayPreviewSwatch::Fields> libraryFields() {
    std::vector<OverlayPreviewSwatch::Fields> fields;
    for (const OverlayDefinition& definition : overlayCatalog()) {
        fields.push_back({.definition = definition, .padding = QMarginsF(8, 8, 8, 8), .framed = true});
    }
    return fields;
}

void librarySwatchesFirstPaint(benchmark::State& state) {
    const auto fields = libraryFields();
    for (auto _ : state) {
        for (const auto& field : fields) {
            // A new swatch for each definition in each pass means that none keeps a picture from
            // the pass before. Its construction and destruction are timed too.
            OverlayPreviewSwatch swatch(field);
            swatch.resize(156, 104);
            benchmark::DoNotOptimize(swatch.currentPicture());
        }
    }
}
BENCHMARK(librarySwatchesFirstPaint)->Unit(benchmark::kMillisecond);

void librarySwatchesSameInputs(benchmark::State& state) {
    const auto fields = libraryFields();
    std::vector<std::unique_ptr<OverlayPreviewSwatch>> swatches;
    for (const auto& field : fields) {
        swatches.push_back(std::make_unique<OverlayPreviewSwatch>(field));
        swatches.back()->resize(156, 104);
        // Draws the first picture outside the timed loop, at the same size as in
        // librarySwatchesFirstPaint.
        swatches.back()->currentPicture();
    }
    for (auto _ : state) {
        for (size_t i = 0; i < swatches.size(); ++i) {
            // The swatches were made in the order of fields, so index i gives each one the fields
            // it already has.
            swatches[i]->setFields(fields[i]);
            benchmark::DoNotOptimize(swatches[i]->currentPicture());
        }
    }
}
BENCHMARK(librarySwatchesSameInputs)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvelle

int main(int argc, char** argv) {
    return orvelle::runPainterBenchmarks<QApplication>(argc, argv);
}
