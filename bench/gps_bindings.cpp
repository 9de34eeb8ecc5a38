// Binding GPS matches to the video clips of a large timeline: 1,000 matches over 1,000 clips,
// with 100 staging clips of the track to cut, through the project state's edit entry with its
// undo snapshot.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "gps/model/gps_telemetry_match.h"
#include "state/model/project_state.h"

using namespace orvelle;

namespace {

constexpr int kVideoClips = 1000;
constexpr int kStagingClips = 100;
constexpr double kClipMs = 4000.0;

struct Ride {
    Timeline::Ptr timeline;
    GpsAsset::Ptr track;
};

// Clips end to end on the main track, each showing 4 s of one long recording; the track covers the
// whole recording and lies on the GPS lane as 100 staging clips of 40 s each.
Ride largeRide() {
    std::vector<VideoClip::Ptr> video;
    for (int i = 0; i < kVideoClips; ++i) {
        auto clip = std::make_shared<VideoClip>();
        clip->clipId = "video-" + std::to_string(i);
        clip->assetId = "recording";
        clip->timelineStartMs = i * kClipMs;
        clip->sourceInMs = i * kClipMs;
        clip->sourceOutMs = (i + 1) * kClipMs;
        video.push_back(clip);
    }
    std::vector<GpsStagingClip::Ptr> staging;
    const double stagingMs = kVideoClips * kClipMs / kStagingClips;
    for (int i = 0; i < kStagingClips; ++i) {
        auto clip = std::make_shared<GpsStagingClip>();
        clip->clipId = "gps-" + std::to_string(i);
        clip->assetId = "track";
        clip->timelineStartMs = i * stagingMs;
        clip->sourceInMs = i * stagingMs;
        clip->sourceOutMs = (i + 1) * stagingMs;
        staging.push_back(clip);
    }
    auto track = std::make_shared<GpsAsset>();
    track->assetId = "track";
    track->startEpochMs = 1714557600000;
    track->endEpochMs = 1714557600000 + static_cast<int64_t>(kVideoClips * kClipMs);
    return {Timeline::empty()->copyWith({.videoClips = makeSharedList(std::move(video)),
                                         .gpsStagingClips = makeSharedList(std::move(staging))}),
            track};
}

// One match per clip over the middle two seconds of it, so every staging clip is cut ten times.
std::vector<GpsTelemetryMatch> matchesOf(const ProjectState& project, const GpsAsset::Ptr& track) {
    std::vector<GpsTelemetryMatch> matches;
    for (const auto& clip : *project.timeline()->videoClips) {
        GpsTelemetryMatch match;
        match.videoClip = clip;
        match.gpsAsset = track;
        match.videoSourceInMs = clip->sourceInMs + 1000.0;
        match.videoSourceOutMs = clip->sourceOutMs - 1000.0;
        match.gpsSourceInMs = match.videoSourceInMs;
        match.gpsSourceOutMs = match.videoSourceOutMs;
        match.overlapStartEpochMs = *track->startEpochMs + static_cast<int64_t>(match.gpsSourceInMs);
        match.overlapEndEpochMs = *track->startEpochMs + static_cast<int64_t>(match.gpsSourceOutMs);
        matches.push_back(match);
    }
    return matches;
}

// The attach and its edit entry; the undo that restores the timeline is untimed.
void attachThousandMatches(benchmark::State& state) {
    const Ride ride = largeRide();
    ProjectState project(nullptr);
    project.applyTimeline(ride.timeline, {.recordHistory = false});
    const std::vector<GpsTelemetryMatch> matches = matchesOf(project, ride.track);
    std::size_t added = 0;
    std::size_t staging = 0;
    for (auto _ : state) {
        added = project.attachGpsMatches(matches);
        staging = project.timeline()->gpsStagingClips->size();
        state.PauseTiming();
        project.undo();
        state.ResumeTiming();
    }
    state.counters["bindings"] = static_cast<double>(added);
    state.counters["staging_after"] = static_cast<double>(staging);
}
BENCHMARK(attachThousandMatches)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
