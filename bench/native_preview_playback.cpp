// The native previews while they play and hover, on Mesa's software rasteriser:
// - the playback thread on a 1080p30 flat H.264 clip into a 960 x 540 read-back texture for 10 s
//   of real time: every tick's decode and render before its next 60 Hz deadline (goal: under
//   16.7 ms), and no deadline moved for lateness (goal: 0);
// - a new frame of a dual-lens recording, two 1440 x 1440 lenses at 30 fps, decoded as playback
//   reads it and drawn into 1280 x 720 (goal: under 33 ms);
// - "seekHover" on a 1080p flat clip to 100 random targets, answered by the hover worker (goals:
//   median under 40 ms, 95th percentile under 120 ms), with the median of the first 20 beside
//   them (a clip nothing was decoded of yet); with toleranceMs 0 (the exact picture, as the
//   split tool asks), 80, and 100 (what a hovered tile allows at most zooms);
// - "seekHover" on a 3840 x 1920 equirect clip with one key frame in 10 s (camera footage), as
//   the timeline hovers it: the tile's start, exact, then a target 300 ms on with toleranceMs 80,
//   from a fresh open each time: the time until each is answered, which is when its own picture
//   is drawn (goal: the tile start's within 1.5 s).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "channels/channel_messenger.h"
#include "channels/method_result.h"
#include "channels/texture_registrar.h"
#include "channels/ui_thread_poster.h"
#include "compositor/host_seconds.h"
#include "native_preview/hover_preview_session.h"
#include "native_preview/main_preview_session.h"
#include "native_preview/native_preview_bridge.h"
#include "native_preview/playback_pacing.h"
#include "native_preview/preview_texture.h"
#include "qt_core_bench_main.h"
#include "testsrc_clip.h"
#include "machine_load.h"

namespace {

namespace channels = orvelle::channels;
namespace runner = orvelle::runner;

int64_t PlaybackBenchNowNs() {
    return static_cast<int64_t>(runner::HostSeconds() * 1e9);
}

double PercentileOf(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// A bridge with a registrar, on the bench thread as the UI thread.
struct PlaybackBenchBridge {
    QObject uiContext;
    channels::UiThreadPoster poster{&uiContext};
    channels::ChannelMessenger messenger{poster};
    channels::TextureRegistrar textures{poster};
    std::unique_ptr<runner::NativePreviewBridge> bridge;

    explicit PlaybackBenchBridge(runner::NativePreviewHandlers handlers = {}) {
        runner::NativePreviewBridgeOptions options;
        options.handlers = std::move(handlers);
        options.textures = &textures;
        bridge = runner::RegisterNativePreviewChannel({messenger, poster}, std::move(options));
    }
    ~PlaybackBenchBridge() { bridge->shutDown(); }
};

// Each wait of the playback thread: the deadline it waits for and when it began to wait, so the
// time a tick took is the wait's start minus the tick's own deadline.
struct TickWaits {
    std::mutex mutex;
    std::vector<std::pair<int64_t, int64_t>> waits;  // deadline, start of the wait
};

void flatPlaybackOf1080pInto960x540(benchmark::State& state) {
    const std::string clip = orvelle::bench::testsrcClip("flat_1080p.mp4", "1920x1080", 14);
    PlaybackBenchBridge bench;
    TickWaits ticks;
    runner::MainPreviewSessionOptions options;
    options.log = [](const std::string&) {};
    options.sleepUntil = [&ticks](int64_t deadlineNs) {
        const int64_t now = PlaybackBenchNowNs();
        {
            const std::lock_guard lock(ticks.mutex);
            ticks.waits.emplace_back(deadlineNs, now);
        }
        if (deadlineNs > now) {
            std::this_thread::sleep_for(std::chrono::nanoseconds(deadlineNs - now));
        }
    };
    runner::MainPreviewSession session(std::move(options));
    bool answered = false;
    bool opened = false;
    auto result = std::make_unique<channels::MethodResult>([&](const channels::MethodReply& reply) {
        answered = true;
        opened = reply.isSuccess();
    });
    runner::FlatOpenArguments arguments;
    arguments.sourcePath = clip;
    arguments.width = 960;
    arguments.height = 540;
    session.OpenFlatPreview(*bench.bridge, arguments, std::move(result));
    // The reader opens on a thread of its own and the answer comes through the event loop.
    while (!answered) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    if (!opened) {
        state.SkipWithError("the 1080p clip did not open");
        return;
    }
    for (auto _ : state) {
        session.PlayPreview();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        session.PausePreview(false);
    }
    session.DisposeMainPreview(*bench.bridge);
    std::vector<double> tickMs;
    int64_t movedDeadlines = 0;
    {
        const std::lock_guard lock(ticks.mutex);
        for (size_t i = 1; i < ticks.waits.size(); ++i) {
            const int64_t previousDeadline = ticks.waits[i - 1].first;
            // A tick that woke too late to wait moves the next deadline off the grid.
            movedDeadlines += ticks.waits[i].first - previousDeadline != runner::kPlaybackTickNs ? 1 : 0;
            tickMs.push_back(static_cast<double>(ticks.waits[i].second - previousDeadline) / 1e6);
        }
    }
    state.counters["ticks"] = static_cast<double>(tickMs.size());
    state.counters["late_ticks"] = static_cast<double>(movedDeadlines);
    state.counters["median_tick_ms"] = PercentileOf(tickMs, 0.5);
    state.counters["max_tick_ms"] = PercentileOf(tickMs, 1.0);
    state.counters["goal_ms"] = 16.7;
    state.counters["load_1min"] = orvelle::bench::oneMinuteLoad();
}
BENCHMARK(flatPlaybackOf1080pInto960x540)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void dualLens1440FrameInto1280x720(benchmark::State& state) {
    const std::string clip = orvelle::bench::testsrcDualClip("dual_1440.mp4", "1440x1440", 12);
    runner::PreviewTexture texture({}, 1280, 720, false);
    if (!texture.EnsureDevice()) {
        state.SkipWithError("no device");
        return;
    }
    runner::LensReader front(texture.Device());
    runner::LensReader back(texture.Device());
    if (!front.Open(clip, 0) || !back.Open(clip, 1) || !front.usesGpu() || !back.usesGpu()) {
        state.SkipWithError("the 1440 pair did not open");
        return;
    }
    runner::LensGpuFrame frontFrame;
    runner::LensGpuFrame backFrame;
    double sourceMs = 0.0;
    int64_t frames = 0;
    int64_t failures = 0;
    for (auto _ : state) {
        // What a playback tick does when the clock reached the next frame.
        sourceMs += 1000.0 / 30.0;
        if (sourceMs > 11000.0) {
            state.PauseTiming();
            sourceMs = 0.0;
            front.Seek(0.0);
            back.Seek(0.0);
            frontFrame.Reset();
            backFrame.Reset();
            state.ResumeTiming();
        }
        const bool read = front.ReadGpuFrameAt(sourceMs, frontFrame, true, true, 1.0, false) &&
                          back.ReadGpuFrameAt(sourceMs, backFrame, true, true, 1.0, false);
        failures += read && texture.RenderGpu(frontFrame, backFrame, {}, {}) ? 0 : 1;
        ++frames;
    }
    if (failures > 0) {
        state.SkipWithError("frames were not drawn");
    }
    state.SetItemsProcessed(frames);
    state.counters["goal_ms"] = 33.0;
    state.counters["load_1min"] = orvelle::bench::oneMinuteLoad();
}
BENCHMARK(dualLens1440FrameInto1280x720)->MinTime(5.0)->Unit(benchmark::kMillisecond)->UseRealTime();

void seekHoverOn1080pFlatClip(benchmark::State& state) {
    const std::string clip = orvelle::bench::testsrcClip("flat_1080p.mp4", "1920x1080", 14);
    runner::HoverPreviewOptions options;
    options.log = [](const std::string&) {};
    auto hover = std::make_shared<runner::HoverPreviewSession>(std::move(options));
    // The bridge's worker serves this hover; the bench stands where the channel would.
    runner::NativePreviewHandlers handlers;
    handlers.serveHoverRequest = [hover](runner::NativePreviewBridge& bridge, runner::HoverRequest& request) {
        hover->ServeHoverRequest(bridge, request);
    };
    PlaybackBenchBridge bench(std::move(handlers));

    bool opened = false;
    channels::MethodResult result([&opened](const channels::MethodReply& reply) { opened = reply.isSuccess(); });
    runner::FlatOpenArguments arguments;
    arguments.sourcePath = clip;
    arguments.width = 192;
    arguments.height = 108;
    arguments.useGpuSurface = true;
    hover->OpenFlatHoverPreview(*bench.bridge, arguments, result);
    if (!opened) {
        state.SkipWithError("the hover did not open");
        return;
    }
    const auto toleranceMs = static_cast<double>(state.range(0));
    auto seek = [&bench, toleranceMs](double targetMs) {
        std::atomic<int> answer{-1};
        bench.bridge->hoverMailbox().PostSeek(
            targetMs, toleranceMs,
            std::make_unique<channels::MethodResult>([&answer](const channels::MethodReply& reply) {
                const bool* value = reply.value.getIf<bool>();
                answer.store(value != nullptr && *value ? 1 : 0);
                answer.notify_all();
            }));
        answer.wait(-1);
        return answer.load() == 1;
    };
    seek(0.0);  // the worker opens the reader with the first request
    std::mt19937 random(85);
    std::uniform_real_distribution<double> target(0.0, 13000.0);
    std::vector<double> seekMs;
    int64_t failures = 0;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            const int64_t started = PlaybackBenchNowNs();
            failures += seek(target(random)) ? 0 : 1;
            seekMs.push_back(static_cast<double>(PlaybackBenchNowNs() - started) / 1e6);
        }
    }
    if (failures > 0) {
        state.SkipWithError("hover seeks did not render");
    }
    state.counters["median_ms"] = PercentileOf(seekMs, 0.5);
    state.counters["p95_ms"] = PercentileOf(seekMs, 0.95);
    // The first hovers over a clip find nothing decoded before them: what a fresh clip costs.
    state.counters["first_20_median_ms"] =
        PercentileOf(std::vector<double>(seekMs.begin(), seekMs.begin() + std::min<size_t>(seekMs.size(), 20)), 0.5);
    state.counters["goal_median_ms"] = 40.0;
    state.counters["load_1min"] = orvelle::bench::oneMinuteLoad();
    state.counters["goal_p95_ms"] = 120.0;
    state.counters["tolerance_ms"] = toleranceMs;
}
BENCHMARK(seekHoverOn1080pFlatClip)
    ->ArgName("toleranceMs")
    ->Arg(0)
    ->Arg(80)
    ->Arg(100)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void seekHoverOn4kLongRunEquirect(benchmark::State& state) {
    const std::string clip = orvelle::bench::testsrcClip("equirect_4k_long_run.mp4", "3840x1920", 10, 300);
    std::vector<double> tileStartMs;
    std::vector<double> refineMs;
    int64_t failures = 0;
    // Tile starts across the run; each from a fresh hover, as a first hover over the clip is.
    const std::vector<double> tileStarts{2000.0, 5000.0, 8500.0};
    for (auto _ : state) {
        for (const double tileStart : tileStarts) {
            runner::HoverPreviewOptions options;
            options.log = [](const std::string&) {};
            auto hover = std::make_shared<runner::HoverPreviewSession>(std::move(options));
            runner::NativePreviewHandlers handlers;
            handlers.serveHoverRequest = [hover](runner::NativePreviewBridge& bridge, runner::HoverRequest& request) {
                hover->ServeHoverRequest(bridge, request);
            };
            PlaybackBenchBridge bench(std::move(handlers));
            bool opened = false;
            channels::MethodResult result([&opened](const channels::MethodReply& reply) { opened = reply.isSuccess(); });
            runner::SphericalOpenArguments arguments;
            arguments.sourcePath = clip;
            arguments.sourceKind = "stitchedEquirectangular";
            hover->OpenSphericalHoverPreview(*bench.bridge, arguments, result);
            if (!opened) {
                state.SkipWithError("the hover did not open");
                return;
            }
            auto seek = [&bench](double targetMs, double toleranceMs) {
                std::atomic<int> answer{-1};
                bench.bridge->hoverMailbox().PostSeek(
                    targetMs, toleranceMs,
                    std::make_unique<channels::MethodResult>([&answer](const channels::MethodReply& reply) {
                        const bool* value = reply.value.getIf<bool>();
                        answer.store(value != nullptr && *value ? 1 : 0);
                        answer.notify_all();
                    }));
                answer.wait(-1);
                return answer.load() == 1;
            };
            seek(0.0, 0.0);  // the worker opens the reader with the first request
            const int64_t started = PlaybackBenchNowNs();
            failures += seek(tileStart, 0.0) ? 0 : 1;
            const int64_t first = PlaybackBenchNowNs();
            failures += seek(tileStart + 300.0, 80.0) ? 0 : 1;
            const int64_t refined = PlaybackBenchNowNs();
            tileStartMs.push_back(static_cast<double>(first - started) / 1e6);
            refineMs.push_back(static_cast<double>(refined - first) / 1e6);
        }
    }
    if (failures > 0) {
        state.SkipWithError("hover seeks did not render");
    }
    state.counters["tile_start_picture_max_ms"] = PercentileOf(tileStartMs, 1.0);
    state.counters["refined_picture_max_ms"] = PercentileOf(refineMs, 1.0);
    state.counters["goal_tile_start_ms"] = 1500.0;
    state.counters["load_1min"] = orvelle::bench::oneMinuteLoad();
}
BENCHMARK(seekHoverOn4kLongRunEquirect)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return orvelle::bench::runQtCoreBenchmarks(argc, argv);
}
