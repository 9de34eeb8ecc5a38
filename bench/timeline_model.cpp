// The timeline panel's model on a large edit (1,000 video, 2,000 overlay, 200 audio and 100 GPS
// clips): the layout pass of every rebuild, and the snapping of one pointer update of a drag.
// Goals: the layout pass under 1 ms; the anchors and the snap of one pointer update under 0.2 ms.
// Every row prints its goal beside its figure ("goal_ms").
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "large_edit_timeline.h"
#include "state/model/project_state.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_snapping.h"

using namespace orvelle;

namespace {

constexpr double kZoom = 0.04;
const std::string kDraggedVideoClip = "video-500";
const std::string kDraggedOverlayClip = "overlay-1000";

void loadLargeEdit(ProjectState& project) {
    project.applyTimeline(largeEditTimeline(), {.recordHistory = false});
    project.setPlayheadMs(1'000'000);
}

void layoutPass(benchmark::State& state) {
    ProjectState project(nullptr);
    loadLargeEdit(project);
    const TimelineLayoutInputs inputs{.projectPxPerMs = kZoom, .maxWidthPx = 1600, .maxHeightPx = 420};
    std::size_t rows = 0;
    for (auto _ : state) {
        const TimelineLayout layout(project.timeline(), inputs);
        rows = layout.overlayRows().size() + layout.videoRows().size() + layout.audioRows().size();
        benchmark::DoNotOptimize(layout.contentHeight());
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["goal_ms"] = 1;
}
BENCHMARK(layoutPass)->Unit(benchmark::kMillisecond);

void collectAnchors(benchmark::State& state) {
    ProjectState project(nullptr);
    loadLargeEdit(project);
    std::size_t anchors = 0;
    for (auto _ : state) {
        const std::vector<double> collected = collectSnapAnchorsMs(project, kDraggedVideoClip);
        anchors = collected.size();
        benchmark::DoNotOptimize(collected.data());
    }
    state.counters["anchors"] = static_cast<double>(anchors);
    state.counters["goal_ms"] = 0.2;
}
BENCHMARK(collectAnchors)->Unit(benchmark::kMillisecond);

// One pointer update of a trim: the anchors collected again and the edge snapped.
void snapPointerUpdate(benchmark::State& state) {
    ProjectState project(nullptr);
    loadLargeEdit(project);
    const double dragStartMs = project.videoClipById(kDraggedVideoClip)->timelineStartMs;
    double timeMs = dragStartMs;
    for (auto _ : state) {
        timeMs += 37.0;
        benchmark::DoNotOptimize(snapTimeMs(project, kDraggedVideoClip, timeMs, kZoom, dragStartMs));
    }
    state.counters["goal_ms"] = 0.2;
}
BENCHMARK(snapPointerUpdate)->Unit(benchmark::kMillisecond);

// One pointer update of an overlay trim: its anchors (audio in, GPS out) and the edge snap.
void snapEdge(benchmark::State& state) {
    ProjectState project(nullptr);
    loadLargeEdit(project);
    const double originMs = project.timeline()->overlayClips->at(1000)->timelineStartMs;
    double timeMs = originMs;
    for (auto _ : state) {
        timeMs -= 37.0;
        const std::vector<double> anchors = overlaySnapAnchorsMs(project, kDraggedOverlayClip);
        benchmark::DoNotOptimize(
            snapOverlayEdgeMs(anchors, project.effectivePlayheadMs(), timeMs, originMs, 0.0, std::nullopt, kZoom));
    }
    state.counters["goal_ms"] = 0.2;
}
BENCHMARK(snapEdge)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
