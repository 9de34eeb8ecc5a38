// The timeline's filmstrips on one core. Goals:
//   - the tile requests of one layout of 200 clips in view (12 tiles each) under 0.5 ms, both a
//     layout that shows the same tiles again and one with the view scrolled by a tile;
//   - while 200 tiles are extracted by the real FFmpeg and loaded, no slice of the UI thread over
//     4 ms: the longest gap of a 1 ms timer ("max_slice_ms", which counts the time other
//     processes held the core as well) and the UI thread's own CPU time between two of its ticks
//     ("max_slice_cpu_ms");
//   - a full paint of the panel over the large edit with every tile in memory under 8 ms.
// Rows print "goal_ms".
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <time.h>

#include "large_edit_timeline.h"
#include "painter_bench_main.h"
#include "project/model/project.h"
#include "state/model/project_state.h"
#include "timeline_panel/model/ffmpeg_filmstrip_frame_extractor.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/paint/timeline_filmstrip_cache.h"
#include "timeline_panel/paint/timeline_filmstrip_strips.h"
#include "timeline_panel/view/timeline_panel.h"
#include "timeline_panel/view/timeline_track_view.h"
#include "diagnostics/model/crash_reporting.h"
#include "util/model/subprocess_registry.h"

using namespace orvelle;

namespace {

// The cores the bench was given, before its main thread was pinned to one of them.
cpu_set_t benchGivenCores;

double benchThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

constexpr int kBenchStripClips = 200;
constexpr double kBenchClipMs = 12'000;
// 16:9 tiles of the 68 px strip are 121 px wide: a 1000 ms step at this zoom.
constexpr double kBenchStripPxPerMs = 0.125;

MediaAsset::Ptr benchAsset(const std::string& id, const std::string& path) {
    auto asset = std::make_shared<MediaAsset>();
    asset->assetId = id;
    asset->filePath = path;
    asset->fileSizeBytes = 1'000'000;
    asset->fileMtimeMs = 1;
    asset->durationMs = 3'600'000;
    asset->sourceWidth = 1920;
    asset->sourceHeight = 1080;
    return asset;
}

// 200 clips of 12 s, side by side, each of its own file.
struct StripBench {
    StripBench() {
        Project loaded;
        std::vector<MediaAsset::Ptr> assets;
        std::vector<VideoClip::Ptr> clips;
        for (int i = 0; i < kBenchStripClips; ++i) {
            const std::string id = "asset-" + std::to_string(i);
            assets.push_back(benchAsset(id, "/media/clip-" + std::to_string(i) + ".mp4"));
            auto clip = std::make_shared<VideoClip>();
            clip->clipId = "clip-" + std::to_string(i);
            clip->assetId = id;
            clip->timelineStartMs = i * kBenchClipMs;
            clip->sourceInMs = 0;
            clip->sourceOutMs = kBenchClipMs;
            clips.push_back(clip);
        }
        loaded.assets = makeSharedList<MediaAsset::Ptr>(std::move(assets));
        auto timeline = std::make_shared<Timeline>();
        timeline->videoClips = makeSharedList<VideoClip::Ptr>(std::move(clips));
        loaded.timeline = timeline;
        project.loadProject(loaded);
        project.setTimelinePxPerMs(kBenchStripPxPerMs);
        layout = std::make_unique<TimelineLayout>(
            project.timeline(), TimelineLayoutInputs{.projectPxPerMs = kBenchStripPxPerMs, .maxWidthPx = 1600});
    }
    TimelineFilmstripStrips::Pass pass(double scrollPx) const {
        TimelineFilmstripStrips::Pass pass;
        pass.layout = layout.get();
        pass.project = &project;
        pass.window = VisibleContentWindow{116 + scrollPx, 116 + scrollPx + kBenchStripClips * kBenchClipMs * 0.125};
        pass.stackTop = 0;
        pass.stackBottom = 1000;
        return pass;
    }

    QTemporaryDir folder;
    ProjectState project{nullptr};
    std::unique_ptr<TimelineLayout> layout;
    TimelineFilmstripCache cache{{.folder = folder.path()}};
};

void layoutRequestsOfTwoHundredClips(benchmark::State& state) {
    StripBench bench;
    TimelineFilmstripStrips strips(&bench.cache);
    const bool scrolled = state.range(0) == 1;
    strips.layOut(bench.pass(0));
    int64_t turn = 0;
    for (auto _ : state) {
        // Scrolled: the view one tile (121 px) on and back again, so the strips at its edges ask
        // for other tiles.
        strips.layOut(bench.pass(scrolled && (++turn % 2) ? 121.0 : 0.0));
    }
    state.counters["tiles"] = static_cast<double>(bench.cache.queuedCount());
    state.counters["goal_ms"] = 0.5;
}
BENCHMARK(layoutRequestsOfTwoHundredClips)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The longest the UI thread went without turning while 200 tiles of a real clip were made.
void uiSlicesWhileTwoHundredTilesAreExtracted(benchmark::State& state) {
    // FFmpeg children take the thread's cores: they get all the bench was given, as the program's
    // get the machine's.
    cpu_set_t pinned;
    sched_getaffinity(0, sizeof(pinned), &pinned);
    sched_setaffinity(0, sizeof(benchGivenCores), &benchGivenCores);
    QTemporaryDir folder;
    const QString clip = folder.filePath(QStringLiteral("clip.mp4"));
    QProcess::execute(QStringLiteral("ffmpeg"),
                      {"-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=30:duration=20", "-c:v",
                       "libx264", "-preset", "ultrafast", "-g", "30", clip});
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir tiles;
        CrashReporting reporting;
        SubprocessRegistry registry(reporting);
        FfmpegFilmstripFrameExtractor frames(registry);
        TimelineFilmstripCache cache({.frames = &frames, .folder = tiles.path()});
        FilmstripAssetIdentity identity{
            .filePath = clip.toStdString(), .fileSizeBytes = 1, .fileMtimeMs = 1, .durationMs = 20'000};
        std::vector<int64_t> times;
        for (int i = 0; i < 200; ++i) times.push_back(i * 100);
        std::vector<std::string> keys;
        for (int64_t time : times) keys.push_back(TimelineFilmstripCache::memoryKey(identity.key(), "", 128, time));
        int owner = 0;
        QElapsedTimer gap;
        double longestMs = 0;
        // The UI thread's own CPU time between two ticks: what it did, whatever else the machine
        // ran meanwhile.
        double longestCpuMs = 0;
        double lastCpuMs = benchThreadCpuMs();
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longestMs = std::max(longestMs, gap.nsecsElapsed() / 1e6 - 1.0);
            gap.restart();
            const double cpuMs = benchThreadCpuMs();
            longestCpuMs = std::max(longestCpuMs, cpuMs - lastCpuMs);
            lastCpuMs = cpuMs;
        });
        state.ResumeTiming();
        cache.requestTiles(identity, 128, times, &owner);
        gap.start();
        tick.start();
        const auto done = [&] {
            for (const std::string& key : keys) {
                if (!cache.memoryTile(key)) return false;
            }
            return true;
        };
        QElapsedTimer limit;
        limit.start();
        while (!done() && limit.elapsed() < 300'000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        tick.stop();
        state.counters["max_slice_ms"] = longestMs;
        state.counters["max_slice_cpu_ms"] = longestCpuMs;
        state.counters["tiles_made"] = static_cast<double>(
            std::count_if(keys.begin(), keys.end(), [&](const std::string& key) { return cache.memoryTile(key); }));
        state.counters["extraction_s"] = limit.elapsed() / 1000.0;
    }
    sched_setaffinity(0, sizeof(pinned), &pinned);
    state.counters["goal_ms"] = 4;
}
BENCHMARK(uiSlicesWhileTwoHundredTilesAreExtracted)->Iterations(1)->Unit(benchmark::kMillisecond);

// The panel over the large edit, scrolled to its middle, with every tile it shows in memory.
void fullPaintWithEveryTileInMemory(benchmark::State& state) {
    QTemporaryDir folder;
    ProjectState project{nullptr};
    Project loaded;
    std::vector<MediaAsset::Ptr> assets;
    for (int i = 0; i < 50; ++i) {
        assets.push_back(benchAsset("asset-" + std::to_string(i), "/media/clip-" + std::to_string(i) + ".mp4"));
    }
    loaded.assets = makeSharedList<MediaAsset::Ptr>(std::move(assets));
    loaded.timeline = largeEditTimeline();
    project.loadProject(loaded);
    project.setTimelinePxPerMs(0.05);
    project.setTimelinePxPerMs(0.04);
    TimelineFilmstripCache cache({.folder = folder.path()});
    TimelinePanelState panel{project};
    TimelinePanel shown{project, panel};
    shown.setFilmstripCache(&cache);
    shown.resize(1600, 420);
    shown.show();
    QCoreApplication::processEvents();
    panel.setHorizontalScrollOffset(1'000'000 * 0.04 + 116 - 800);
    QCoreApplication::processEvents();
    // Every wanted tile arrives at once.
    QImage tile(228, 128, QImage::Format_RGB32);
    tile.fill(Qt::darkCyan);
    int stored = 0;
    const TimelineFilmstripStrips* strips = shown.trackView()->filmstrips();
    for (const auto& row : shown.trackView()->layout().videoRows()) {
        for (const auto& clip : row.clips) {
            const TimelineFilmstripStrip* strip = strips->stripFor(clip->clipId);
            if (!strip || strip->identityKey.empty()) continue;
            for (const auto& placement : strip->placements) {
                const std::string key = TimelineFilmstripCache::memoryKey(
                    strip->identityKey, strip->variant, strip->tileHeight, placement.index * placement.stepMs);
                if (TileWantPtr want = cache.wantOf(key)) {
                    cache.storeTile(key, want, tile.copy());
                    ++stored;
                }
            }
        }
    }
    QImage image(1600, 420, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        shown.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["tiles"] = stored;
    state.counters["goal_ms"] = 8;
}
BENCHMARK(fullPaintWithEveryTileInMemory)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    sched_getaffinity(0, sizeof(benchGivenCores), &benchGivenCores);
    return runPainterBenchmarks<QApplication>(argc, argv);
}
