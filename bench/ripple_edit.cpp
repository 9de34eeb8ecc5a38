// The ripple of a main-track edit on a large timeline, alone and inside the project state's edit
// entry with its undo snapshot. Goals: the ripple alone under 2 ms, each whole edit under 5 ms;
// every row prints its goal beside its figure ("goal_ms").
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "large_edit_timeline.h"
#include "state/model/project_state.h"
#include "timeline/model/ripple.h"

using namespace orvelle;

namespace {

// A main-track clip in the middle of the timeline.
const std::string kMiddleClipId = "video-500";

void applyRippleForMiddleDelete(benchmark::State& state) {
    ProjectState project(nullptr);
    project.applyTimeline(largeEditTimeline(), {.recordHistory = false});
    const Timeline& timeline = *project.timeline();
    const VideoClipList after = project.videoClipsAfterDelete(*project.videoClipById(kMiddleClipId));
    std::size_t removed = 0;
    for (auto _ : state) {
        const RippleResult result = applyRipple(after, timeline.audioClips, timeline.videoClips,
                                                timeline.gpsStagingClips, timeline.overlayClips);
        removed = result.cascade->removedCount();
        benchmark::DoNotOptimize(result);
    }
    state.counters["removed"] = static_cast<double>(removed);
    state.counters["goal_ms"] = 2;
}
BENCHMARK(applyRippleForMiddleDelete)->Unit(benchmark::kMillisecond);

// The whole delete: ripple, edit entry with its undo snapshot, asset pruning. Undone untimed.
void deleteMiddleVideoClip(benchmark::State& state) {
    ProjectState project(nullptr);
    project.applyTimeline(largeEditTimeline(), {.recordHistory = false});
    for (auto _ : state) {
        project.deleteVideoClip(kMiddleClipId);
        state.PauseTiming();
        project.undo();
        state.ResumeTiming();
    }
    state.counters["goal_ms"] = 5;
}
BENCHMARK(deleteMiddleVideoClip)->Unit(benchmark::kMillisecond);

// The end of an end-trim drag as the timeline panel runs it: the commit with its ripple and the
// closing of the drag's transaction, which records the undo snapshot. The drag's opening and live
// step are untimed.
void commitTrimEndOfMiddleClip(benchmark::State& state) {
    ProjectState project(nullptr);
    project.applyTimeline(largeEditTimeline(), {.recordHistory = false});
    std::size_t edit = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const VideoClip before = *project.videoClipById(kMiddleClipId);
        project.beginEditTransaction();
        project.previewVideoClipTrimEnd(kMiddleClipId, before.sourceOutMs + (edit % 2 == 0 ? -1000.0 : 1000.0));
        state.ResumeTiming();
        project.commitVideoClipTrimEnd(kMiddleClipId, before);
        project.endEditTransaction();
        ++edit;
    }
    state.counters["undo_entries"] = static_cast<double>(project.undoStack().size());
    state.counters["goal_ms"] = 5;
}
BENCHMARK(commitTrimEndOfMiddleClip)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
