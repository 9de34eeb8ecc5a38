// The capture path of a native crash report: one event with 100 frames and 256 images sanitised
// and written to the diagnostic queue (temporary file, flush, rename, flush of the folder), as the
// native crash import and the hang writer do it. Goal: 2 ms for both ("budget_ms").
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#include "diagnostics/model/diagnostic_event_sanitizer.h"
#include "diagnostics/model/diagnostic_queue.h"

namespace {

// Times the step from a raw crash event to a file in the queue, once as a whole and once for each
// half. The benchmarks share one event builder and build their input before the timed loop, so the
// two partial figures show which half uses up the budget.
constexpr double captureBudgetMs = 2.0;

// Number fields are padded to a fixed width, so text lengths stay the same across entries: frame 1
// gives 0x1000 + 64, written as "0x7f1200001040".
orvelle::Json largestNativeCrashEvent() {
    orvelle::Json frames = orvelle::Json::array();
    for (int index = 0; index < 100; ++index) {
        char address[32];
        std::snprintf(address, sizeof address, "0x7f12%08x", 0x1000 + index * 64);
        frames.push_back({{"instruction_addr", address}});
    }
    orvelle::Json images = orvelle::Json::array();
    for (int index = 0; index < 256; ++index) {
        char address[32];
        char debugId[40];
        char codeId[48];
        std::snprintf(address, sizeof address, "0x7f%010x", 0x100000 * (index + 1));
        // The index leads both ids, so no two images share one: image 255 gets
        // "000000ff-1111-...".
        std::snprintf(debugId, sizeof debugId, "%08x-1111-2222-3333-444455556666", index);
        std::snprintf(codeId, sizeof codeId, "%08x111122223333444455556666aabbccdd", index);
        images.push_back({{"type", "elf"},
                          {"debug_id", debugId},
                          {"code_id", codeId},
                          {"image_addr", address},
                          {"image_size", 2097152}});
    }
    orvelle::Json event = orvelle::Json::object();
    event["event_id"] = "0123abcd-4567-89ef-0123-456789abcdef";
    event["timestamp"] = "2026-12-19T08:55:00.123Z";
    event["release"] = "orvelle@0.1.0+7";
    event["environment"] = "prod";
    event["tags"] = {{"desktop_os", "linux"}, {"native_code", "0000000b"}};
    event["exception"] = {{"values", orvelle::Json::array({{{"stacktrace", {{"frames", frames}}}}})}};
    event["debug_meta"] = {{"images", images}};
    return event;
}

void sanitizeAndQueueNativeCrash(benchmark::State& state) {
    QTemporaryDir folder;
    const orvelle::DiagnosticQueue queue(folder.filePath(QStringLiteral("diagnostic-queue")));
    const orvelle::Json event = largestNativeCrashEvent();
    // The setup is what the figure claims: every frame and image survives the sanitiser.
    const orvelle::Json sanitized = orvelle::sanitizeCrashEvent(event);
    // The write comes last in the condition, so an event that lost entries is never queued.
    // Aborting keeps a smaller event from giving a flattering time.
    if (sanitized["exception"]["values"][0]["stacktrace"]["frames"].size() != 100 ||
        sanitized["debug_meta"]["images"].size() != 256 || !queue.write(sanitized)) {
        std::fprintf(stderr, "the event lost frames or images, or was not queued\n");
        std::abort();
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(queue.write(orvelle::sanitizeCrashEvent(event)));
    }
    // The counter only prints the budget beside the time; exceeding it does not fail the run.
    state.counters["budget_ms"] = captureBudgetMs;
}
// Real time counts here because waiting for the disk during a flush uses hardly any CPU time.
BENCHMARK(sanitizeAndQueueNativeCrash)->Unit(benchmark::kMillisecond)->UseRealTime();

// Touches no disk, so the default CPU time is the fitting measure.
void sanitizeNativeCrashOnly(benchmark::State& state) {
    const orvelle::Json event = largestNativeCrashEvent();
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvelle::sanitizeCrashEvent(event));
    }
}
BENCHMARK(sanitizeNativeCrashOnly)->Unit(benchmark::kMillisecond);

void queueWriteOnly(benchmark::State& state) {
    QTemporaryDir folder;
    const orvelle::DiagnosticQueue queue(folder.filePath(QStringLiteral("diagnostic-queue")));
    // Sanitised once, outside the loop, so that only the write is timed.
    const orvelle::Json sanitized = orvelle::sanitizeCrashEvent(largestNativeCrashEvent());
    for (auto _ : state) {
        benchmark::DoNotOptimize(queue.write(sanitized));
    }
}
BENCHMARK(queueWriteOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
