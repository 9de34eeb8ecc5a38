// The 360 bridge's two hot paths. A log call from any of 8 threads at once (goal: under 5 µs a
// call: render, hover and export threads log while they work, so a call may only format and
// queue); the log goes to a temporary folder and stderr to /dev/null, as when the program runs
// without a terminal. One drain of 1,000 queued export progress events into channel calls (goal:
// under 2 ms: the UI thread sends them between two frames).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QObject>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>

#include "channels/channel_messenger.h"
#include "channels/ui_thread_poster.h"
#include "media/native_log_writer.h"
#include "native_preview/native_preview_bridge.h"
#include "native_preview/native_preview_log.h"

namespace channels = orvelle::channels;
namespace runner = orvelle::runner;

namespace {

void nativePreviewLogFromEightThreads(benchmark::State& state) {
    long long frame = 0;
    for (auto _ : state) {
        runner::NativePreviewLog("hover seek targetMs=" + std::to_string(++frame) + " toleranceMs=40 gen=3 openGen=2");
    }
    state.counters["goal_us"] = 5.0;
}
BENCHMARK(nativePreviewLogFromEightThreads)->Unit(benchmark::kMicrosecond)->Threads(8)->UseRealTime();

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
    state.counters["sent"] = static_cast<double>(sent);
}
BENCHMARK(drainOfThousandProgressEvents)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir folder;
    ::setenv("LOCALAPPDATA", folder.path().toLocal8Bit().constData(), 1);
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(devNull, STDERR_FILENO);
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    runner::NativeLogWriter::StopInstance();
    return 0;
}
