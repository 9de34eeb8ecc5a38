// Basemaps from the tile cache, as every preview move and export frame asks for them:
//   composeFiveByFourFromCachedTiles: a 5 x 4 basemap of 512 px tiles all on disk, through the
//     provider's gate and the disk cache, read, decoded and drawn on the pool (goal: under 40 ms
//     in all, under 1 ms of it on the UI thread);
//   tryLeaseCachedHit: a memory-cache hit and its release (goal: under 2 µs).
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "core/atomic_file_write.h"
#include "map/model/disk_cached_map_tile_source.h"
#include "map/paint/compose_basemap.h"
#include "map/paint/map_basemap_provider.h"

namespace orvelle {
namespace {

// Times what the UI thread spends delivering events (the continuations of the fetches and the
// composition), outermost deliveries only.
class TimedApplication : public QGuiApplication {
public:
    using QGuiApplication::QGuiApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (QThread::currentThread() != thread() || depth_ > 0) {
            return QGuiApplication::notify(receiver, event);
        }
        ++depth_;
        const auto start = std::chrono::steady_clock::now();
        const bool handled = QGuiApplication::notify(receiver, event);
        uiThreadNs += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
        --depth_;
        return handled;
    }

    int64_t uiThreadNs = 0;

private:
    int depth_ = 0;
};

TimedApplication* timedApplication = nullptr;

int64_t cpuClockNs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int64_t threadCpuNs() {
    return cpuClockNs(CLOCK_THREAD_CPUTIME_ID);
}

int64_t processCpuNowNs() {
    return cpuClockNs(CLOCK_PROCESS_CPUTIME_ID);
}

// The network behind the cache: it must never be asked, every tile being on disk.
class UnreachableTiles : public MapTileSource {
public:
    QFuture<std::optional<QByteArray>> fetchTile(const MapTileCoord&) override {
        ++asked;
        return QtFuture::makeReadyFuture(std::optional<QByteArray>());
    }
    int asked = 0;
};

// A 512 px tile with a street-map's worth of detail: blocks, roads and labels.
QByteArray drawnTile(int seed) {
    QImage image(512, 512, QImage::Format_ARGB32);
    image.fill(QColor(242, 239, 233));
    QRandomGenerator random(static_cast<quint32>(seed));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int block = 0; block < 60; ++block) {
        painter.fillRect(random.bounded(512), random.bounded(512), 20 + random.bounded(60), 20 + random.bounded(60),
                         QColor(200 + random.bounded(40), 200 + random.bounded(40), 190 + random.bounded(40)));
    }
    for (int road = 0; road < 25; ++road) {
        painter.setPen(QPen(QColor(255, 255, 255), 3 + random.bounded(8)));
        painter.drawLine(random.bounded(512), random.bounded(512), random.bounded(512), random.bounded(512));
    }
    painter.setPen(Qt::darkGray);
    for (int label = 0; label < 12; ++label) {
        painter.drawText(random.bounded(480), random.bounded(500), QStringLiteral("Street %1").arg(label));
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Runs the event loop until `future` has finished, blocked while nothing arrives (as the studio's
// loop is).
template <typename T>
void waitOnTheEventLoop(const QFuture<T>& future) {
    QEventLoop loop;
    QFutureWatcher<T> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished()) {
        loop.exec();
    }
}

const MapBasemapRequest kFiveByFour{QStringLiteral("streets"), 15, 5410 * 256.0, 12343 * 256.0, 5415 * 256.0,
                                    12347 * 256.0, 2};

struct CachedTiles {
    CachedTiles() : disk(network, folder.path()), provider(disk, folder.path(), nullptr, nullptr) {
        for (const MapTileCoord& coord : mapBasemapTileGrid(kFiveByFour)) {
            replaceFileAtomically(disk.fileFor(coord), drawnTile(coord.x * 31 + coord.y));
        }
    }
    QTemporaryDir folder;
    UnreachableTiles network;
    DiskCachedMapTileSource disk;
    MapBasemapProvider provider;
};

MapBasemapPtr composeNow(CachedTiles& tiles) {
    QFuture<MapBasemapPtr> composed = composeBasemap(
        kFiveByFour, [&](const MapTileCoord& coord) { return tiles.provider.gatedFetch(coord); });
    waitOnTheEventLoop(composed);
    return composed.result();
}

void composeFiveByFourFromCachedTiles(benchmark::State& state) {
    CachedTiles tiles;
    // The setup this measures: 20 cached 512 px tiles, nothing from the network.
    const MapBasemapPtr first = composeNow(tiles);
    state.counters["tile_kib"] = static_cast<double>(drawnTile(1).size()) / 1024.0;
    if (!first || first->tiles().size() != 20 || first->image().size() != QSize(2560, 2048) || tiles.network.asked != 0) {
        state.SkipWithError("the basemap is not the 5 x 4 of cached 512 px tiles");
        return;
    }
    int64_t uiNs = 0;
    int64_t uiCpuNs = 0;
    int64_t processCpuNs = 0;
    for (auto _ : state) {
        const int64_t processStart = processCpuNowNs();
        timedApplication->uiThreadNs = 0;
        const int64_t cpuStart = threadCpuNs();
        const auto start = std::chrono::steady_clock::now();
        QFuture<MapBasemapPtr> composed = composeBasemap(
            kFiveByFour, [&](const MapTileCoord& coord) { return tiles.provider.gatedFetch(coord); });
        const int64_t callNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
        waitOnTheEventLoop(composed);
        benchmark::DoNotOptimize(composed.result().get());
        uiNs += callNs + timedApplication->uiThreadNs;
        uiCpuNs += threadCpuNs() - cpuStart;
        processCpuNs += processCpuNowNs() - processStart;
    }
    state.counters["ui_thread_ms"] = benchmark::Counter(static_cast<double>(uiNs) / 1e6 / static_cast<double>(state.iterations()));
    state.counters["ui_thread_cpu_ms"] =
        benchmark::Counter(static_cast<double>(uiCpuNs) / 1e6 / static_cast<double>(state.iterations()));
    state.counters["all_threads_cpu_ms"] =
        benchmark::Counter(static_cast<double>(processCpuNs) / 1e6 / static_cast<double>(state.iterations()));
    state.counters["goal_ms"] = 40;
    state.counters["ui_goal_ms"] = 1;
}
BENCHMARK(composeFiveByFourFromCachedTiles)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void tryLeaseCachedHit(benchmark::State& state) {
    CachedTiles tiles;
    QFuture<std::optional<MapBasemapLease>> built = tiles.provider.acquire(kFiveByFour, QString());
    waitOnTheEventLoop(built);
    if (!built.result()) {
        state.SkipWithError("no basemap was built");
        return;
    }
    built.result()->release();
    for (auto _ : state) {
        std::optional<MapBasemapLease> lease = tiles.provider.tryLeaseCached(kFiveByFour);
        benchmark::DoNotOptimize(lease->basemap.get());
        lease->release();
    }
    state.counters["goal_us"] = 2;
}
BENCHMARK(tryLeaseCachedHit)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvelle

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    orvelle::TimedApplication application(argc, argv);
    orvelle::timedApplication = &application;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
