// One timeline edit through ProjectState's edit entry (normalisation, resolver, undo snapshot with
// its signature) on a large timeline, and the memory that 100 undo snapshots of it hold.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <string>
#include <vector>

#include "state/model/project_state.h"

using namespace orvelle;

namespace {

// Of the 1,000 video clips, 900 go on track 0 and 100 on track 1, because indices ending in 9 go
// up. The 2,000 overlays spread over four rows, 500 to a row.
constexpr int kVideoClips = 1000;
constexpr int kOverlayClips = 2000;
constexpr int kAudioClips = 200;
constexpr int kOverlayRows = 4;

Timeline::Ptr largeTimeline() {
    std::vector<VideoClip::Ptr> video;
    for (int i = 0; i < kVideoClips; ++i) {
        auto clip = std::make_shared<VideoClip>();
        clip->clipId = "video-" + std::to_string(i);
        // Fifty assets serve the 1,000 clips, so twenty clips share each one.
        clip->assetId = "asset-" + std::to_string(i % 50);
        // Main track end to end, every tenth clip on an upper track over it.
        clip->trackIndex = i % 10 == 9 ? 1 : 0;
        // Clip 8 covers 32,000 to 36,000 ms on the main track. Clip 9 starts at 8 * 4000 + 1000 =
        // 33,000 and lasts 2,000 ms, so it lies wholly over clip 8.
        clip->timelineStartMs = clip->trackIndex == 0 ? i * 4000.0 : (i - 1) * 4000.0 + 1000.0;
        clip->sourceInMs = 500;
        clip->sourceOutMs = clip->trackIndex == 0 ? 4500 : 2500;
        video.push_back(clip);
    }
    std::vector<OverlayClip::Ptr> overlays;
    for (int i = 0; i < kOverlayClips; ++i) {
        auto clip = std::make_shared<OverlayClip>();
        clip->clipId = "overlay-" + std::to_string(i);
        clip->overlayId = i % 3 == 0 ? "speedometer" : "altimeter";
        clip->trackIndex = i % kOverlayRows;
        // Integer division gives four neighbouring clips the same start, one on each row: clip 5
        // is on row 1 from 7,000 to 13,000 ms. The 1,000 ms left free before the next clip of a
        // row is the room the 250 ms shift below moves into.
        clip->timelineStartMs = (i / kOverlayRows) * 7000.0;
        clip->timelineEndMs = clip->timelineStartMs + 6000.0;
        overlays.push_back(clip);
    }
    auto track = std::make_shared<AudioTrack>();
    track->id = "audio-track";
    std::vector<AudioClip::Ptr> audio;
    for (int i = 0; i < kAudioClips; ++i) {
        auto clip = std::make_shared<AudioClip>();
        clip->id = "audio-" + std::to_string(i);
        // The clip refers to its track by id, so this must equal the id of the one track put in
        // the timeline.
        clip->trackId = track->id;
        clip->assetId = "audio-asset";
        clip->timelineStartMs = i * 20000.0;
        clip->durationMs = 15000.0;
        audio.push_back(clip);
    }
    return Timeline::empty()->copyWith({.videoClips = makeSharedList(std::move(video)),
                                        .overlayClips = makeSharedList(std::move(overlays)),
                                        .overlayTrackCount = kOverlayRows,
                                        .audioTracks = makeSharedList<AudioTrack::Ptr>({track}),
                                        .audioClips = makeSharedList(std::move(audio))});
}

// The timeline with one overlay clip moved by `shiftMs` (still free on its row).
Timeline::Ptr withOverlayMoved(const Timeline::Ptr& timeline, std::size_t index, double shiftMs) {
    // Only the list of pointers is copied. Clips that are not edited stay shared with the old
    // timeline, so neither list may change a clip in place.
    std::vector<OverlayClip::Ptr> overlays(timeline->overlayClips->begin(), timeline->overlayClips->end());
    const auto& clip = overlays[index];
    // Start and end move together, which keeps the clip's length. The new clip is built before the
    // slot is overwritten, so reading through the reference into that slot is sound. The index is
    // not checked.
    overlays[index] = clip->copyWith(
        {.timelineStartMs = clip->timelineStartMs + shiftMs, .timelineEndMs = clip->timelineEndMs + shiftMs});
    return timeline->copyWith({.overlayClips = makeSharedList(std::move(overlays))});
}

// The timeline with one main-track video clip trimmed by `trimMs` at its end.
Timeline::Ptr withVideoTrimmed(const Timeline::Ptr& timeline, std::size_t index, double trimMs) {
    std::vector<VideoClip::Ptr> video(timeline->videoClips->begin(), timeline->videoClips->end());
    // A trim of 100 turns an out point of 4500 into 4400; a negative trim lengthens the clip
    // again.
    video[index] = video[index]->copyWith({.sourceOutMs = video[index]->sourceOutMs - trimMs});
    return timeline->copyWith({.videoClips = makeSharedList(std::move(video))});
}

// Bytes the allocator has handed out and not taken back.
double allocatedBytes() {
    // The fields of mallinfo2 are size_t, so the figure does not wrap at 2 GiB as the int fields
    // of mallinfo do. It is specific to glibc.
    return static_cast<double>(mallinfo2().uordblks);
}

void applyOverlayEditWithSnapshot(benchmark::State& state) {
    ProjectState project(nullptr);
    project.applyTimeline(largeTimeline(), {.recordHistory = false});
    std::size_t edit = 0;
    for (auto _ : state) {
        // Alternate the shift so every edit changes the timeline.
        const double shiftMs = edit % 2 == 0 ? 250.0 : -250.0;
        // Edits come in pairs on one list index: edits 0 and 1 move index 0 forth and back, edits
        // 2 and 3 index 1. Copying the list of 2,000 pointers is part of the measured time.
        project.applyTimelineKeepingVideoLayout(
            withOverlayMoved(project.timeline(), (edit / 2) % kOverlayClips, shiftMs));
        ++edit;
    }
    state.counters["undo_entries"] = static_cast<double>(project.undoStack().size());
}
BENCHMARK(applyOverlayEditWithSnapshot)->Unit(benchmark::kMillisecond);

void applyVideoEditWithSnapshot(benchmark::State& state) {
    ProjectState project(nullptr);
    project.applyTimeline(largeTimeline(), {.recordHistory = false});
    std::size_t edit = 0;
    for (auto _ : state) {
        const double trimMs = edit % 2 == 0 ? 100.0 : -100.0;
        // The same pairing as for overlays: 100 ms off, then 100 ms back on the same index, so
        // lengths do not drift however many iterations run.
        project.applyTimeline(withVideoTrimmed(project.timeline(), (edit / 2) % kVideoClips, trimMs));
        ++edit;
    }
}
BENCHMARK(applyVideoEditWithSnapshot)->Unit(benchmark::kMillisecond);

// The first edit after a project is opened writes the text of every record once.
void firstEditAfterOpening(benchmark::State& state) {
    const Timeline::Ptr timeline = largeTimeline();
    for (auto _ : state) {
        state.PauseTiming();
        // A new project for each iteration makes the timed edit the first one it sees; building
        // and loading it stay untimed.
        auto project = std::make_unique<ProjectState>(nullptr);
        Project document;
        document.timeline = timeline;
        project->loadProject(document);
        state.ResumeTiming();
        project->applyTimeline(withVideoTrimmed(project->timeline(), 3, 100.0));
        state.PauseTiming();
        // Destroyed here while the clock is stopped; left to the end of the scope, the teardown
        // would be timed.
        project.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(firstEditAfterOpening)->Unit(benchmark::kMillisecond);

void undoVideoEdit(benchmark::State& state) {
    ProjectState project(nullptr);
    project.applyTimeline(largeTimeline(), {.recordHistory = false});
    // The one recorded edit that the loop steps over.
    project.applyTimeline(withVideoTrimmed(project.timeline(), 10, 100.0));
    for (auto _ : state) {
        // Undo followed by redo ends where it began, so each iteration starts from the same state.
        // The figure covers both steps.
        project.undo();
        project.redo();
    }
}
BENCHMARK(undoVideoEdit)->Unit(benchmark::kMillisecond);

void memoryOfHundredSnapshots(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto project = std::make_unique<ProjectState>(nullptr);
        project->applyTimeline(largeTimeline(), {.recordHistory = false});
        // Read after the timeline is in place, so that its own size is not counted as held by the
        // snapshots.
        const double before = allocatedBytes();
        state.ResumeTiming();
        for (std::size_t edit = 0; edit < ProjectState::kUndoLimit; ++edit) {
            // Steps of 7 give 100 edits the indices 0 to 693 without a repeat, so each edit trims
            // a different clip and the trim need not alternate.
            project->applyTimeline(withVideoTrimmed(project->timeline(), edit * 7 % kVideoClips, 100.0));
        }
        state.PauseTiming();
        state.counters["snapshots"] = static_cast<double>(project->undoStack().size());
        // Must be read before the project is reset, which frees the undo stack.
        state.counters["held_MiB"] = (allocatedBytes() - before) / (1024.0 * 1024.0);
        project.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(memoryOfHundredSnapshots)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
