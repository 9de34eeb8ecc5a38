// Adding and moving an overlay clip through ProjectState's overlay-only edit entry (row
// compaction, resolver keeping its video layout, undo snapshot with its signature) on a timeline
// of 2,000 overlay clips over 1,000 video clips.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "project/model/project.h"
#include "state/model/project_state.h"

using namespace orvelle;

namespace {

constexpr int kVideoClips = 1000;
constexpr int kOverlayClips = 2000;
constexpr int kOverlayRows = 4;
constexpr double kVideoClipMs = 4000.0;

Project largeProject() {
    std::vector<VideoClip::Ptr> video;
    for (int i = 0; i < kVideoClips; ++i) {
        auto clip = std::make_shared<VideoClip>();
        clip->clipId = "video-" + std::to_string(i);
        clip->assetId = "asset-" + std::to_string(i % 50);
        clip->timelineStartMs = i * kVideoClipMs;
        clip->sourceInMs = 500;
        clip->sourceOutMs = 500 + kVideoClipMs;
        video.push_back(clip);
    }
    std::vector<OverlayClip::Ptr> overlays;
    for (int i = 0; i < kOverlayClips; ++i) {
        auto clip = std::make_shared<OverlayClip>();
        clip->clipId = "overlay-" + std::to_string(i);
        clip->overlayId = i % 3 == 0 ? "speedometer" : "altimeter";
        clip->trackIndex = i % kOverlayRows;
        clip->timelineStartMs = (i / kOverlayRows) * 7000.0;
        clip->timelineEndMs = clip->timelineStartMs + 6000.0;
        overlays.push_back(clip);
    }
    Project project;
    project.projectId = "bench";
    project.timeline = Timeline::empty()->copyWith({.videoClips = makeSharedList(std::move(video)),
                                                    .overlayClips = makeSharedList(std::move(overlays)),
                                                    .overlayTrackCount = kOverlayRows});
    return project;
}

// A gauge dropped into the middle of the busy rows, then taken away again outside the timing.
void addOverlayClip(benchmark::State& benchState) {
    ProjectState state(nullptr);
    state.loadProject(largeProject());
    double startMs = 1000.0;
    for (auto _ : benchState) {
        const OverlayClip::Ptr clip = state.addOverlayClip("speedometer", nullptr, 1, startMs);
        benchmark::DoNotOptimize(clip);
        benchState.PauseTiming();
        state.undo();
        startMs = startMs > 3.0e6 ? 1000.0 : startMs + 7919.0;
        benchState.ResumeTiming();
    }
}
BENCHMARK(addOverlayClip)->Unit(benchmark::kMillisecond);

// A clip dragged to another row and time; the free start is searched on that row.
void moveOverlayClip(benchmark::State& benchState) {
    ProjectState state(nullptr);
    state.loadProject(largeProject());
    int step = 0;
    for (auto _ : benchState) {
        const std::string clipId = "overlay-" + std::to_string((step * 37) % kOverlayClips);
        state.moveOverlayClip(clipId, (step % 400) * 7000.0 + 3500.0, step % kOverlayRows);
        ++step;
    }
}
BENCHMARK(moveOverlayClip)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
