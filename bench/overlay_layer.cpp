// The overlay layer's inputs for 40 overlay clips at the playhead of a 1,000-clip project with
// telemetry: the placements, the base telemetry and each card's own telemetry view. The layer
// rebuilds on every published position. Goal: under 2 ms a rebuild.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "analytics/model/desktop_analytics.h"
#include "clip_row_project.h"
#include "ride_telemetry_models.h"
#include "diagnostics/model/crash_reporting.h"
#include "main/model/http_client_factory.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "telemetry/model/telemetry_state.h"
#include "util/model/cache_maintenance.h"
#include "util/model/subprocess_registry.h"
#include "overlays/model/overlay_catalog.h"
#include "text/model/text_overlay_data.h"
#include "workspace/model/video_workspace_state.h"
#include "qt_core_bench_main.h"

using namespace orvelle;

namespace {

constexpr int kLayerVideoClips = 1000;
constexpr int kLayerAssets = 40;
constexpr double kLayerGoalMs = 2.0;
constexpr int kLayerOverlayClips = 40;
// 1,500 ms past the 500 x 3,000 ms mark, at 1,501,500 ms. The overlay spans and the timed loop are
// both laid out from this point.
constexpr double kLayerPlayheadMs = 500 * 3000.0 + 1500.0;

// Guards the set-up before the timed loop, because a layer with no cards or no telemetry would
// give a fast time that says nothing.
void requireLayer(bool condition, const char* what) {
    bench::requireSetUp(condition, "overlay_layer", what);
}

// The video row with 40 overlay clips of every catalogue kind over the playhead, one per row,
// alternating between the clip's own span and the whole recording.
Project layerProject() {
    // Adding 1000 keeps the number at four digits: index 0 becomes /rides/GX011000.MP4.
    Project project = bench::clipRowProject(kLayerVideoClips, kLayerAssets,
                                            [](int i) { return "/rides/GX01" + std::to_string(1000 + i) + ".MP4"; });
    std::vector<OverlayClip::Ptr> overlays;
    const auto catalogue = overlayCatalog();
    for (int i = 0; i < kLayerOverlayClips; ++i) {
        auto clip = std::make_shared<OverlayClip>();
        clip->clipId = "overlay-" + std::to_string(i);
        // Wraps round the catalogue, so kinds repeat when it has fewer than 40 entries; it needs
        // at least one.
        clip->overlayId = std::string(catalogue[static_cast<std::size_t>(i) % catalogue.size()].id);
        clip->trackIndex = i;
        // Starts are staggered by 100 ms, from 1,481,500 for clip 0 back to 1,477,600 for clip 39,
        // and all end at 1,521,500. Every clip therefore covers the playhead and the 15 s the loop
        // moves over.
        clip->timelineStartMs = kLayerPlayheadMs - 20000.0 - i * 100.0;
        clip->timelineEndMs = kLayerPlayheadMs + 20000.0;
        // Ten columns by four rows of overlapping cards; the integer division picks the row, so
        // clip 23 sits at {0.06, 0.10}.
        clip->offset = {0.02 * (i % 10), 0.05 * (i / 10)};
        clip->size = {0.2, 0.2};
        clip->dataRange = i % 2 == 0 ? OverlayDataRange::overlaySpan : OverlayDataRange::fullRecording;
        if (clip->overlayId == "textOverlay") {
            clip->text = TextOverlayData::defaultOverlay();
        }
        overlays.push_back(clip);
    }
    project.timeline = project.timeline->copyWith({.overlayClips = makeSharedList(std::move(overlays))});
    return project;
}

// Times one published position together with the layer inputs built from it. The models, studio
// and project are declared before the workspace that points to them, so they outlive it.
void overlayLayerInputs(benchmark::State& state) {
    bench::RideTelemetryModels models(kLayerAssets, "overlay_layer");
    TelemetryState& telemetry = *models.telemetry;
    StudioState studio(*models.analytics);
    ProjectState project(nullptr, &telemetry);
    project.loadProject(layerProject());
    project.setPlayheadMs(kLayerPlayheadMs);

    VideoWorkspaceServices services;
    services.crashReporting = &models.reporting;
    services.resolveDecodeDecision = [] { return PreviewDecodeDecision{false, PreviewDecodeMode::off, false}; };
    // The delay is over at once and the after-frame callback is dropped, so neither service brings
    // timers or later work into the measurement.
    services.delay = [](int) { return QtFuture::makeReadyFuture(); };
    services.afterThisFrame = [](QObject*, std::function<void()>) {};
    services.debugLog = [](const QString&) {};
    VideoWorkspaceState workspace(std::move(services));
    workspace.setDependencies({&studio, &telemetry, &project, nullptr, nullptr, nullptr, nullptr});
    workspace.setPlaybackPosition(2500.0, kLayerPlayheadMs);

    // This first build stays outside the timing and serves the two checks below; the telemetry
    // check looks at the front card only.
    const OverlayLayerInputs first = workspace.overlayLayerInputs();
    requireLayer(first.cards.size() == static_cast<std::size_t>(kLayerOverlayClips),
                 "not every overlay clip is at the playhead");
    requireLayer(first.cards.front().snapshot && first.cards.front().snapshot->speedKmh > 0.0,
                 "no telemetry under the playhead");

    double playhead = kLayerPlayheadMs;
    for (auto _ : state) {
        // Steps 33 ms at a time so that each iteration publishes a different position. It turns
        // back after reaching 15,015 ms past the start, well before the clips end at 20,000 ms, so
        // all 40 stay under the playhead.
        playhead = playhead >= kLayerPlayheadMs + 15000.0 ? kLayerPlayheadMs : playhead + 33.0;
        workspace.setPlaybackPosition(playhead - 500 * 3000.0, playhead);
        benchmark::DoNotOptimize(workspace.overlayLayerInputs());
    }
    // The goal is in milliseconds while the benchmark reports microseconds: 2.0 here compares with
    // 2,000 there.
    state.counters["goal_ms"] = kLayerGoalMs;
    state.counters["overlay_clips"] = kLayerOverlayClips;
    // Runs while the studio, telemetry and project objects it was given are still alive.
    workspace.dispose();
}
BENCHMARK(overlayLayerInputs)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return orvelle::bench::runQtCoreBenchmarks(argc, argv);
}
