// The map overlay as the preview and every export frame draw it, at 480 × 480 over a 5 × 4
// basemap with a one-hour track (64,800 points, the list an export frame passes):
//   paintOverview / paintFollow: one frame once the trail geometry and its raster exist (goals:
//     under 3 ms and under 4 ms);
//   buildTrailGeometry: the geometry of the whole track, built once per basemap (goal: under 20 ms);
//   viewLayoutWithCachedLease: the map view's layout pass while its lease fits (goal: under 0.2 ms).
#include <QApplication>
#include <QBuffer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "canvas/paint/canvas.h"
#include "core/shared_list.h"
#include "map/model/map_mercator.h"
#include "map/model/map_tile_source.h"
#include "map/paint/map_basemap_provider.h"
#include "map/paint/map_overlay_painter.h"
#include "map/paint/map_trail_geometry.h"
#include "map/view/map_overlay_view.h"
#include "painter_bench_main.h"

namespace orvelle {
namespace {

constexpr int kZoom = 15;
constexpr int kFirstTileX = 16000;
constexpr int kFirstTileY = 11000;
constexpr int kColumns = 5;
constexpr int kRows = 4;
constexpr int kTrackPoints = 64800;  // one hour at 18 Hz
constexpr int kSide = 480;

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "bench setup failed: %s\n", what);
        std::exit(1);
    }
}

QColor tileColour(int x, int y) {
    return QColor((x * 40) % 256, (y * 40) % 256, 200);
}

MapBasemapPtr fiveByFourBasemap() {
    QImage image(kColumns * 256, kRows * 256, QImage::Format_RGBA8888_Premultiplied);
    QPainter painter(&image);
    std::vector<MapTileCoord> tiles;
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            painter.fillRect(column * 256, row * 256, 256, 256, tileColour(kFirstTileX + column, kFirstTileY + row));
            tiles.push_back({QStringLiteral("streets"), kZoom, kFirstTileX + column, kFirstTileY + row, 1});
        }
    }
    painter.end();
    return std::make_shared<const MapBasemap>(std::move(image), std::move(tiles), kZoom, kFirstTileX * 256.0,
                                              kFirstTileY * 256.0, 1.0);
}

// A ride that winds around the middle of the basemap for an hour, never nearer its edge than the
// follow window's half, its speed rising and falling.
TelemetryTrackPoints hourTrack() {
    std::vector<TelemetryTrackPoint> points;
    points.reserve(kTrackPoints);
    const double cx = kFirstTileX * 256.0 + kColumns * 128.0;
    const double cy = kFirstTileY * 256.0 + kRows * 128.0;
    for (int i = 0; i < kTrackPoints; ++i) {
        const double t = static_cast<double>(i) / kTrackPoints;
        const double angle = 2.0 * std::numbers::pi * t;
        TelemetryTrackPoint point;
        point.ctsMs = i * (1000.0 / 18.0);
        const double x = cx + 360.0 * std::sin(3.0 * angle) + 20.0 * std::sin(97.0 * angle);
        const double y = cy + 230.0 * std::sin(2.0 * angle + 0.5) + 20.0 * std::cos(89.0 * angle);
        point.longitudeDeg = mercatorLongitude(kZoom, x);
        point.latitudeDeg = mercatorLatitude(kZoom, y);
        point.xMeters = (x - cx) * 4.0;
        point.yMeters = (cy - y) * 4.0;
        point.speedNorm = 0.5 + 0.5 * std::sin(11.0 * angle);
        points.push_back(point);
    }
    return makeSharedList(std::move(points));
}

struct Ride {
    MapBasemapPtr basemap = fiveByFourBasemap();
    TelemetryTrackPoints track = hourTrack();
};

const Ride& ride() {
    static const Ride made;
    return made;
}

TelemetrySnapshot::Ptr snapshotAt(int index) {
    const TelemetryTrackPoint& point = (*ride().track)[static_cast<std::size_t>(index) % kTrackPoints];
    TelemetrySnapshot snapshot;
    snapshot.latitudeDeg = point.latitudeDeg;
    snapshot.longitudeDeg = point.longitudeDeg;
    snapshot.headingDeg = index % 360;
    snapshot.trackX = point.xMeters;
    snapshot.trackY = point.yMeters;
    return std::make_shared<const TelemetrySnapshot>(snapshot);
}

void paintFrame(const MapOverlayPainter& painter, QImage& image) {
    image.fill(Qt::transparent);
    QPainter qp(&image);
    Canvas canvas(qp);
    painter.paint(canvas, QSizeF(kSide, kSide));
}

// The basemap is drawn, not the fallback: the middle of the frame shows a tile's blue.
void requireBasemapDrawn(const MapOverlayPainter& painter) {
    QImage image = makeCanvasImage(kSide, kSide);
    paintFrame(painter, image);
    require(image.pixelColor(20, kSide / 2).blue() == 200, "the frame shows the basemap");
}

void paintOverMap(benchmark::State& state, MapViewMode mode, MapOverlayShape shape = MapOverlayShape::rounded) {
    const auto settings = MapOverlaySettings().copyWith({.mode = mode, .shape = shape});
    requireBasemapDrawn(MapOverlayPainter(ride().basemap, ride().track, snapshotAt(0), settings));
    QImage image = makeCanvasImage(kSide, kSide);
    int frame = 0;
    for (auto _ : state) {
        // A new painter every frame, as the export's frames make them, over the same objects.
        const MapOverlayPainter painter(ride().basemap, ride().track, snapshotAt(frame * 18), settings);
        paintFrame(painter, image);
        ++frame;
    }
    benchmark::DoNotOptimize(image.constBits());
}

void paintOverview(benchmark::State& state) {
    paintOverMap(state, MapViewMode::overview);
}
BENCHMARK(paintOverview)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void paintFollow(benchmark::State& state) {
    paintOverMap(state, MapViewMode::follow);
}
BENCHMARK(paintFollow)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void paintFollowRectangle(benchmark::State& state) {
    paintOverMap(state, MapViewMode::follow, MapOverlayShape::rectangle);
}
BENCHMARK(paintFollowRectangle)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void buildTrailGeometry(benchmark::State& state) {
    std::size_t kept = 0;
    for (auto _ : state) {
        const MapTrailGeometry geometry =
            buildMapTrailGeometry(*ride().basemap, *ride().track, MapTrailColorMode::speed, 0);
        kept = geometry.fullPath.size();
        benchmark::DoNotOptimize(kept);
    }
    require(kept > 1000, "the trail keeps its shape");
    state.counters["kept_points"] = static_cast<double>(kept);
}
BENCHMARK(buildTrailGeometry)->Unit(benchmark::kMillisecond);

// Tiles drawn in memory, answered at once.
class DrawnTiles : public MapTileSource {
public:
    QFuture<std::optional<QByteArray>> fetchTile(const MapTileCoord& coord) override {
        QImage tile(256, 256, QImage::Format_RGB32);
        tile.fill(tileColour(coord.x, coord.y));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        tile.save(&buffer, "PNG");
        return QtFuture::makeReadyFuture(std::optional<QByteArray>(bytes));
    }
};

void viewLayoutWithCachedLease(benchmark::State& state) {
    DrawnTiles tiles;
    MapBasemapProvider provider(tiles, QString(), nullptr, nullptr);
    MapOverlayView view({.provider = [&] { return &provider; }, .devicePixelRatio = 1.0});
    view.resize(kSide / 2, kSide / 2);
    const auto settings = MapOverlaySettings().copyWith({.mode = MapViewMode::follow});
    const auto fieldsAt = [&](int index) {
        return MapOverlayView::Fields{.trackPoints = ride().track, .snapshot = snapshotAt(index),
                                      .settings = settings, .loadBasemap = true, .projectId = {}};
    };
    view.setFields(fieldsAt(0));
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (view.state().leaseKey()) {
            loop.quit();
        }
    });
    poll.start(5);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    require(view.state().leaseKey().has_value(), "the view holds a lease");
    const QString key = *view.state().leaseKey();
    int index = 0;
    for (auto _ : state) {
        // Moving a few points along the track stays inside the leased window.
        view.setFields(fieldsAt(index % 4));
        ++index;
    }
    require(view.state().leaseKey() == key && !view.state().pendingKey(), "the layouts kept the cached lease");
}
BENCHMARK(viewLayoutWithCachedLease)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvelle

int main(int argc, char** argv) {
    return orvelle::runPainterBenchmarks<QApplication>(argc, argv);
}
