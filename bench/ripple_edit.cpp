// The ripple of a main-track edit on a large timeline, alone and inside the project state's edit
// entry with its undo snapshot. Goals: the ripple alone under 2 ms, each whole edit under 5 ms;
// every row prints its goal beside its figure ("goal_ms").
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "state/model/project_state.h"
#include "timeline/model/ripple.h"

using namespace orvelle;

namespace {

constexpr int kVideoClips = 1000;
constexpr int kOverlayClips = 2000;
constexpr int kStopwatchEvery = kOverlayClips / 50;
constexpr int kAudioClips = 200;
constexpr int kGpsClips = 100;
constexpr int kOverlayRows = 4;

Timeline::Ptr largeTimeline() {
    std::vector<VideoClip::Ptr> video;
    for (int i = 0; i < kVideoClips; ++i) {
        auto clip = std::make_shared<VideoClip>();
        clip->clipId = "video-" + std::to_string(i);
        clip->assetId = "asset-" + std::to_string(i % 50);
        // Main track end to end, every tenth clip on an upper track over it.
        clip->trackIndex = i % 10 == 9 ? 1 : 0;
        clip->timelineStartMs = clip->trackIndex == 0 ? (i - i / 10) * 4000.0 : (i - 1 - i / 10) * 4000.0 + 1000.0;
        clip->sourceInMs = 500;
        clip->sourceOutMs = clip->trackIndex == 0 ? 4500 : 2500;
        video.push_back(clip);
    }
    const auto stopwatch = std::make_shared<const StopwatchOverlayData>()->copyWith(
        {.markers = std::vector<StopwatchMarker>{{0, StopwatchAction::start}, {3000, StopwatchAction::stop}}});
    std::vector<OverlayClip::Ptr> overlays;
    for (int i = 0; i < kOverlayClips; ++i) {
        auto clip = std::make_shared<OverlayClip>();
        clip->clipId = "overlay-" + std::to_string(i);
        clip->overlayId = i % kStopwatchEvery == 0 ? "stopwatch" : "speedometer";
        if (i % kStopwatchEvery == 0) {
            clip->stopwatch = stopwatch;
        }
        clip->trackIndex = i % kOverlayRows;
        clip->timelineStartMs = (i / kOverlayRows) * 7000.0 + 300.0 * clip->trackIndex;
        clip->timelineEndMs = clip->timelineStartMs + 6000.0;
        overlays.push_back(clip);
    }
    auto track = std::make_shared<AudioTrack>();
    track->id = "audio-track";
    std::vector<AudioClip::Ptr> audio;
    for (int i = 0; i < kAudioClips; ++i) {
        auto clip = std::make_shared<AudioClip>();
        clip->id = "audio-" + std::to_string(i);
        clip->trackId = track->id;
        clip->assetId = "audio-asset";
        clip->timelineStartMs = i * 17000.0;
        clip->durationMs = 15000.0;
        // Every other clip carries the sound of a main-track clip.
        if (i % 2 == 0) {
            clip->linkedVideoClipId = "video-" + std::to_string(i * 4);
        }
        audio.push_back(clip);
    }
    std::vector<GpsStagingClip::Ptr> gps;
    for (int i = 0; i < kGpsClips; ++i) {
        auto clip = std::make_shared<GpsStagingClip>();
        clip->clipId = "gps-" + std::to_string(i);
        clip->assetId = "gps-asset";
        clip->timelineStartMs = i * 35000.0;
        clip->sourceInMs = 0;
        clip->sourceOutMs = 30000;
        gps.push_back(clip);
    }
    return Timeline::empty()->copyWith({.videoClips = makeSharedList(std::move(video)),
                                        .gpsStagingClips = makeSharedList(std::move(gps)),
                                        .overlayClips = makeSharedList(std::move(overlays)),
                                        .overlayTrackCount = kOverlayRows,
                                        .audioTracks = makeSharedList<AudioTrack::Ptr>({track}),
                                        .audioClips = makeSharedList(std::move(audio))});
}

// A main-track clip in the middle of the timeline.
const std::string kMiddleClipId = "video-500";

void applyRippleForMiddleDelete(benchmark::State& state) {
    ProjectState project(nullptr);
    project.applyTimeline(largeTimeline(), {.recordHistory = false});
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
    project.applyTimeline(largeTimeline(), {.recordHistory = false});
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
    project.applyTimeline(largeTimeline(), {.recordHistory = false});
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
