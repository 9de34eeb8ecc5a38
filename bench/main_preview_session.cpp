// The main 360 preview while the user scrubs a paused 1080p dual-lens recording, on Mesa's
// software rasteriser:
// - a paused seek 33, 250 and 750 ms ahead of the frame on screen: both lenses decoded forward
//   and drawn into the 960 x 540 preview with read-back and green test (goal: under 30 ms); once
//   back to back (a scrub), once with a person's pause of 400 ms after each picture is drawn (a
//   step forward, a click a little ahead on the ruler), outside the timed part; on a pair with
//   B-pictures (the encoder's default) and, back to back, on one without, as the cameras record;
// - a viewport change while paused, from the call until the view thread has drawn it (goal: under
//   16 ms, one 60 Hz tick), between two views in turn and to a new view each time;
// - a drag of the view: bursts of viewport changes, each call's time on the calling thread (goal:
//   under 1 ms, the UI never waits for a frame) and the time from the burst's last call until its
//   view is drawn.
// The CPU column is the whole process's (decoder and rasteriser threads included): on a loaded
// machine it tells the work a seek costs from the time it waits for a core.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QObject>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "channels/channel_messenger.h"
#include "channels/texture_registrar.h"
#include "channels/ui_thread_poster.h"
#include "native_preview/main_preview_session.h"
#include "native_preview/native_preview_bridge.h"
#include "native_preview/preview_texture.h"
#include "testsrc_clip.h"
#include "machine_load.h"
#include "qt_core_bench_main.h"

namespace {

namespace channels = orvelle::channels;
namespace runner = orvelle::runner;

constexpr double kDualClipMs = 20000.0;

// Every thread of the process (glibc's clock is the process's CPU clock).
double ProcessCpuMs() {
    return static_cast<double>(std::clock()) * 1000.0 / static_cast<double>(CLOCKS_PER_SEC);
}

// A bridge with a registrar and a main preview opened on the 1080p pair, paused at 0.
struct OpenedDualPreview {
    QObject uiContext;
    channels::UiThreadPoster poster{&uiContext};
    channels::ChannelMessenger messenger{poster};
    channels::TextureRegistrar textures{poster};
    std::unique_ptr<runner::NativePreviewBridge> bridge;
    runner::MainPreviewSession session{runner::MainPreviewSessionOptions{{}, {}, {}, [](const std::string&) {}}};
    bool opened = false;

    explicit OpenedDualPreview(bool bFrames = true) {
        const std::string clip = bFrames
                                     ? orvelle::bench::testsrcDualClip("dual_1080p.mp4", "1920x1080", 20)
                                     : orvelle::bench::testsrcDualClip("dual_1080p_ippp.mp4", "1920x1080", 20, false);
        runner::NativePreviewBridgeOptions options;
        options.textures = &textures;
        bridge = runner::RegisterNativePreviewChannel({messenger, poster}, std::move(options));
        bool answered = false;
        auto result = std::make_unique<channels::MethodResult>([this, &answered](const channels::MethodReply& reply) {
            answered = true;
            opened = reply.isSuccess();
        });
        runner::SphericalOpenArguments arguments;
        arguments.assetId = "bench";
        arguments.sourcePath = clip;
        arguments.sourceKind = "insta360";
        session.OpenSphericalPreview(*bridge, arguments, std::move(result));
        // The readers open on a thread of their own and the answer comes through the event loop.
        while (!answered) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    ~OpenedDualPreview() {
        session.DisposeMainPreview(*bridge);
        bridge->shutDown();
    }
};

void pausedSeekOnA1080pDualPair(benchmark::State& state) {
    OpenedDualPreview preview(state.range(2) != 0);
    if (!preview.opened) {
        state.SkipWithError("the 1080p pair did not open");
        return;
    }
    const double stepMs = static_cast<double>(state.range(0));
    const auto pause = std::chrono::milliseconds(state.range(1));
    double targetMs = 0.0;
    int64_t seeks = 0;
    // The person looks at the first picture too.
    std::this_thread::sleep_for(pause);
    const double cpuBeforeMs = ProcessCpuMs();
    const int64_t decodedBefore = preview.session.DecodedLensPictures();
    for (auto _ : state) {
        targetMs += stepMs;
        if (targetMs > kDualClipMs - 1000.0) {
            state.PauseTiming();
            preview.session.SeekPreview({});
            targetMs = stepMs;
            state.ResumeTiming();
        }
        preview.session.SeekPreview({targetMs, std::nullopt});
        ++seeks;
        if (pause.count() > 0) {
            // The person looks at the picture before the next step.
            state.PauseTiming();
            std::this_thread::sleep_for(pause);
            state.ResumeTiming();
        }
    }
    if (preview.session.playheadMs() != targetMs) {
        state.SkipWithError("the seeks did not land");
    }
    state.SetItemsProcessed(seeks);
    // What a seek decoded, both lenses, the read-ahead's pictures among them: what the skips and
    // the start at a key frame leave.
    state.counters["decoded_per_seek"] = static_cast<double>(preview.session.DecodedLensPictures() - decodedBefore) /
                                         static_cast<double>(std::max<int64_t>(seeks, 1));
    // The CPU column leaves out the pauses; this is all the process spent, pauses included (what
    // decoding ahead while the person looks costs), per seek.
    state.counters["cpu_with_pauses_ms"] =
        (ProcessCpuMs() - cpuBeforeMs) / static_cast<double>(std::max<int64_t>(seeks, 1));
    // Lens pictures the seeks took from what was decoded ahead while paused (two a seek when the
    // read-ahead answered both lenses): what the figure measured.
    state.counters["taken_ahead_per_seek"] = static_cast<double>(preview.session.readAheadPicturesTaken()) /
                                             static_cast<double>(std::max<int64_t>(seeks, 1));
    state.counters["goal_ms"] = 30.0;
    state.counters["load_1min"] = orvelle::bench::oneMinuteLoad();
}
// Arguments: the step ahead and the pause after each seek, in ms, and whether the pair has
// B-pictures.
BENCHMARK(pausedSeekOnA1080pDualPair)
    ->Args({33, 0, 1})
    ->Args({250, 0, 1})
    ->Args({750, 0, 1})
    ->Args({33, 0, 0})
    ->Args({250, 0, 0})
    ->Args({750, 0, 0})
    ->MinTime(3.0)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
// With the pause the timed part is a small share of the run: a fixed count keeps it short.
BENCHMARK(pausedSeekOnA1080pDualPair)
    ->Args({33, 400, 1})
    ->Args({250, 400, 1})
    ->Args({750, 400, 1})
    ->Iterations(24)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void renderCurrentOfTheHeldPair(benchmark::State& state) {
    OpenedDualPreview preview;
    if (!preview.opened) {
        state.SkipWithError("the 1080p pair did not open");
        return;
    }
    preview.session.SeekPreview({5000.0, std::nullopt});
    const std::vector<uint8_t> before = preview.session.mainTexture()->CopyPixels();
    // Views that stay clear of the test pattern's green bars, which the green test would refuse
    // (and the frames refused are dropped, leaving nothing to re-render): two in turn, or a new one
    // at every change, as a person's changes are.
    const bool newViews = state.range(0) != 0;
    bool turned = false;
    double yaw = 0.0;
    for (auto _ : state) {
        turned = !turned;
        yaw = yaw >= 12.0 ? 0.01 : yaw + 0.01;
        // SetMainViewport while paused asks the view thread for one RenderCurrent with the new view.
        preview.session.SetMainViewport({newViews ? yaw : turned ? 12.0 : 0.0, 0.0, 0.0, 90.0});
        preview.session.WaitForViewRenders();
    }
    preview.session.SetMainViewport({12.0, 0.0, 0.0, 90.0});
    preview.session.WaitForViewRenders();
    if (preview.session.mainTexture()->greenRejected() || preview.session.mainTexture()->CopyPixels() == before) {
        state.SkipWithError("the held frames were not re-rendered");
    }
    state.counters["goal_ms"] = 16.0;
    state.counters["load_1min"] = orvelle::bench::oneMinuteLoad();
}
// Argument: 0 for two views in turn, 1 for a new view at every change.
BENCHMARK(renderCurrentOfTheHeldPair)
    ->Arg(0)
    ->Arg(1)
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void dragOfTheHeldView(benchmark::State& state) {
    OpenedDualPreview preview;
    if (!preview.opened) {
        state.SkipWithError("the 1080p pair did not open");
        return;
    }
    preview.session.SeekPreview({5000.0, std::nullopt});
    constexpr int kCallsPerBurst = 16;
    double yaw = 0.0;
    double slowestCallMs = 0.0;
    double callsMs = 0.0;
    int64_t calls = 0;
    const int64_t rendersBefore = preview.session.viewRendersStarted();
    for (auto _ : state) {
        for (int call = 0; call < kCallsPerBurst; ++call) {
            // Small steps of a hand's drag, clear of the pattern's green bars.
            yaw = yaw >= 12.0 ? 0.0 : yaw + 0.75;
            const auto started = std::chrono::steady_clock::now();
            preview.session.SetMainViewport({yaw, 0.0, 0.0, 90.0});
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            slowestCallMs = std::max(slowestCallMs, ms);
            callsMs += ms;
            ++calls;
        }
        preview.session.WaitForViewRenders();
    }
    if (preview.session.mainTexture()->greenRejected()) {
        state.SkipWithError("the held frames were refused as green, leaving nothing to draw");
    }
    state.counters["call_mean_ms"] = calls > 0 ? callsMs / static_cast<double>(calls) : 0.0;
    state.counters["call_max_ms"] = slowestCallMs;
    state.counters["renders_per_burst"] = static_cast<double>(preview.session.viewRendersStarted() - rendersBefore) /
                                          static_cast<double>(std::max<int64_t>(1, state.iterations()));
    state.counters["call_goal_ms"] = 1.0;
    state.counters["load_1min"] = orvelle::bench::oneMinuteLoad();
}
BENCHMARK(dragOfTheHeldView)->MinTime(2.0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return orvelle::bench::runQtCoreBenchmarks(argc, argv);
}
