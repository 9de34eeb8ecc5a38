// Crash reporting on the UI thread and in its watcher.
//   - captureFailure as a caller pays for it: the checks, the tags and the stack's addresses; the
//     rest runs later from the event loop. Goal: 1 ms ("budget_us" 1000). The later work (symbol
//     names, the before-send hook, the sanitiser and the queue write with its flushes) is timed
//     beside it for the record.
//   - One round of the watcher: its tick with the hang check and the ping it posts, and the
//     answer it takes back (the context's filter, the detector). Goal: 50 us ("budget_us").
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#include "core/file_system_error.h"
#include "diagnostics/model/crash_reporting.h"
#include "diagnostics/model/responsiveness_detector.h"
#include "qt_core_bench_main.h"

namespace {

constexpr double captureBudgetUs = 1000.0;
constexpr double watcherTickBudgetUs = 50.0;

struct StartedReporting {
    StartedReporting() {
        orvelle::CrashReportingOptions options;
        options.reportingFolder = folder.path();
        // The service is not part of the figure: every report is accepted at once.
        options.send = [](const orvelle::Json&) { return QtFuture::makeReadyFuture(orvelle::DiagnosticResponse{204, {}}); };
        reporting = std::make_unique<orvelle::CrashReporting>(std::move(options));
        auto started = reporting->initialize();
        while (!started.isFinished()) {
            QCoreApplication::processEvents();
        }
        if (!reporting->started()) {
            std::fprintf(stderr, "crash reporting did not start\n");
            std::abort();
        }
    }

    void settle() const {
        while (reporting->client().capturesInFlight() > 0 || reporting->transport()->isUploading()) {
            QCoreApplication::processEvents();
        }
    }

    QTemporaryDir folder;
    std::unique_ptr<orvelle::CrashReporting> reporting;
};

std::exception_ptr failure(int index) {
    return std::make_exception_ptr(orvelle::FileSystemError("disk full", "/x", 28 + index));
}

// Each iteration is a new failure of its own kind, so none is dropped as a duplicate; a process
// reports at most 50 events, hence 40 iterations.
void captureFailureCall(benchmark::State& state) {
    StartedReporting rig;
    auto endExport = rig.reporting->beginActivity(orvelle::DiagnosticActivity::export_);
    int index = 0;
    double laterWorkUs = 0;
    for (auto _ : state) {
        rig.reporting->captureFailure(failure(index), std::string(), orvelle::FailureOperation::exportVideo,
                                      {{"video_clip_count", std::to_string(index)}});
        state.PauseTiming();
        if (rig.reporting->client().capturesInFlight() != 1) {
            std::fprintf(stderr, "the capture was not taken\n");
            std::abort();
        }
        QElapsedTimer later;
        later.start();
        rig.settle();
        laterWorkUs += static_cast<double>(later.nsecsElapsed()) / 1000.0;
        ++index;
        state.ResumeTiming();
    }
    // The setup is what the figure claims: every capture became a queued and sent report.
    if (rig.reporting->transport()->queue().pendingFiles().size() != 0) {
        std::fprintf(stderr, "reports were left in the queue\n");
        std::abort();
    }
    endExport();
    state.counters["budget_us"] = captureBudgetUs;
    state.counters["later_work_us"] = laterWorkUs / static_cast<double>(index);
}
BENCHMARK(captureFailureCall)->Iterations(40)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The watcher's round, as its thread runs it: tick and hang check, the ping posted to the UI
// side, the answer's context filtered and timed.
void watcherTick(benchmark::State& state) {
    orvelle::ResponsivenessDetector detector;
    detector.setPaused(false);
    QObject uiSide;
    const orvelle::FailureTags context{{"playback_state", "playing"}, {"export_active", "false"},
                                       {"video_clip_count", "12"}, {"audio_clip_count", "3"},
                                       {"overlay_clip_count", "8"}, {"active_activity", "export"}};
    int64_t nowMs = 0;
    int64_t delivered = 0;
    for (auto _ : state) {
        nowMs += 1000;
        const auto ping = detector.tick(nowMs);
        benchmark::DoNotOptimize(detector.checkHang(nowMs));
        if (!ping) {
            std::fprintf(stderr, "no ping was sent\n");
            std::abort();
        }
        QMetaObject::invokeMethod(&uiSide, [&delivered, sequence = *ping] { delivered = sequence; },
                                  Qt::QueuedConnection);
        const orvelle::FailureTags tags = orvelle::sanitizeContextTags(context);
        benchmark::DoNotOptimize(detector.answer(*ping, nowMs + 5));
        benchmark::DoNotOptimize(tags);
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    if (delivered == 0) {
        std::abort();
    }
    state.counters["budget_us"] = watcherTickBudgetUs;
}
BENCHMARK(watcherTick)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return orvelle::bench::runQtCoreBenchmarks(argc, argv);
}
