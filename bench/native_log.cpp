// One compositor log call while the log writer is busy writing, and one 360 bridge log call from
// each of 8 threads at once (goal: under 5 µs a call): render, audio, hover and export threads
// log, so a call may only format and queue. The log goes to a temporary folder, and stderr to
// /dev/null, as when the program runs without a terminal.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <cstdlib>

#include "media/native_log.h"
#include "media/native_log_writer.h"
#include "native_preview/native_preview_log.h"

using namespace orvelle;

namespace {

void compositionLogWhileWriting(benchmark::State& state) {
    long long frame = 0;
    for (auto _ : state) {
        runner::CompositionLog("session 7: boundary crossing at " + std::to_string(++frame) +
                               "us held 2 ticks (layers a#0,b#1)");
    }
    state.counters["goal_us"] = 5.0;
}
BENCHMARK(compositionLogWhileWriting)->Unit(benchmark::kMicrosecond)->Threads(1)->Threads(4);

void nativePreviewLogFromEightThreads(benchmark::State& state) {
    long long frame = 0;
    for (auto _ : state) {
        runner::NativePreviewLog("hover seek targetMs=" + std::to_string(++frame) + " toleranceMs=40 gen=3 openGen=2");
    }
    // Per call, not summed over the threads.
    state.counters["goal_us"] = benchmark::Counter(5.0, benchmark::Counter::kAvgThreads);
}
BENCHMARK(nativePreviewLogFromEightThreads)->Unit(benchmark::kMicrosecond)->Threads(8);

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir folder;
    ::setenv("LOCALAPPDATA", folder.path().toLocal8Bit().constData(), 1);
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(devNull, STDERR_FILENO);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    runner::NativeLogWriter::StopInstance();
    return 0;
}
