// One drain of 1,000 queued export progress events by the 360 bridge, from the queue to the
// channel calls (goal: under 2 ms: the UI thread sends them between two frames). The events reach
// a handler on the application's side of the channel outside the measured time.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QObject>

#include <memory>

#include "channels/channel_messenger.h"
#include "channels/ui_thread_poster.h"
#include "native_preview/native_preview_bridge.h"
#include "qt_core_bench_main.h"

namespace {

namespace channels = orvelle::channels;
namespace runner = orvelle::runner;

void drainOfThousandProgressEvents(benchmark::State& state) {
    QObject uiContext;
    channels::UiThreadPoster poster(&uiContext);
    channels::ChannelMessenger messenger(poster);
    long long sent = 0;
    messenger.setHandler(channels::ChannelSide::application, runner::NativePreviewBridge::kChannelName,
                         [&sent](const channels::MethodCall&, std::unique_ptr<channels::MethodResult> result) {
                             ++sent;
                             result->success();
                         });
    runner::NativePreviewBridge bridge({messenger, poster}, {});
    for (auto _ : state) {
        state.PauseTiming();
        for (int index = 0; index < 1000; ++index) {
            bridge.EnqueueExportProgress("/tmp/base.mp4", index / 1000.0, "d3d_nv12");
        }
        state.ResumeTiming();
        bridge.DrainNativePreviewQueue();
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    bridge.shutDown();
    state.counters["goal_ms"] = 2.0;
    state.counters["events_sent"] = static_cast<double>(sent);
}
BENCHMARK(drainOfThousandProgressEvents)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return orvelle::bench::runQtCoreBenchmarks(argc, argv);
}
