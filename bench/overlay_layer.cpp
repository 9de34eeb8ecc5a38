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

using namespace orvelle;

namespace {

constexpr int kLayerVideoClips = 1000;
constexpr int kLayerAssets = 40;
constexpr double kLayerGoalMs = 2.0;
constexpr int kLayerOverlayClips = 40;
constexpr double kLayerPlayheadMs = 500 * 3000.0 + 1500.0;

void layerCheck(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "overlay_layer bench set-up failed: %s\n", what);
        std::exit(1);
    }
}

template <typename T>
void layerWait(const QFuture<T>& future) {
    while (!future.isFinished()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// 90 s of a ride: GPS at 10 Hz with dates, the accelerometer at 100 Hz.
std::shared_ptr<const TelemetryDataset> layerDataset(int seed) {
    std::vector<TelemetryRawSample> gps;
    std::vector<TelemetryRawSample> accl;
    const double startEpochMs = 1.7e12 + seed * 1.0e6;
    for (int i = 0; i < 900; ++i) {
        const double t = i * 100.0;
        gps.push_back({t,
                       {46.0 + i * 1e-5, 7.0 + seed * 1e-3 + i * 1e-5, 500.0 + std::sin(i * 0.01) * 20.0, 8.0, 8.0},
                       startEpochMs + t});
    }
    for (int i = 0; i < 9000; ++i) {
        accl.push_back({i * 10.0, {0.1 * std::sin(i * 0.05), 9.8, 0.2}, std::nullopt});
    }
    TelemetryStreams streams;
    streams.gps = makeSharedList(std::move(gps));
    streams.accl = makeSharedList(std::move(accl));
    return TelemetryDataset::create(90.0, 59.94, std::move(streams));
}

// The video row with 40 overlay clips of every catalogue kind over the playhead, one per row,
// alternating between the clip's own span and the whole recording.
Project layerProject() {
    Project project = bench::clipRowProject(kLayerVideoClips, kLayerAssets,
                                            [](int i) { return "/rides/GX01" + std::to_string(1000 + i) + ".MP4"; });
    std::vector<OverlayClip::Ptr> overlays;
    const auto catalogue = overlayCatalog();
    for (int i = 0; i < kLayerOverlayClips; ++i) {
        auto clip = std::make_shared<OverlayClip>();
        clip->clipId = "overlay-" + std::to_string(i);
        clip->overlayId = std::string(catalogue[static_cast<std::size_t>(i) % catalogue.size()].id);
        clip->trackIndex = i;
        clip->timelineStartMs = kLayerPlayheadMs - 20000.0 - i * 100.0;
        clip->timelineEndMs = kLayerPlayheadMs + 20000.0;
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

void overlayLayerInputs(benchmark::State& state) {
    QTemporaryDir folder;
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "APPDATA", "LOCALAPPDATA"}) {
        qputenv(name, folder.filePath(QString::fromLatin1(name)).toUtf8());
    }
    qputenv("ORVELLE_API_BASE_URL", "http://127.0.0.1:9");
    HttpClientFactory clients{QString()};
    DesktopAnalyticsOptions options;
    options.flushDelay = std::chrono::hours(1);
    DesktopAnalytics analytics(clients, options);
    layerWait(analytics.initialize());
    CrashReporting reporting;
    SubprocessRegistry registry{reporting};
    CacheMaintenance maintenance;
    TelemetryState telemetry(analytics, reporting, registry, maintenance);
    JsonMap documents;
    for (int i = 0; i < kLayerAssets; ++i) {
        documents["media-" + std::to_string(i)] = layerDataset(i)->toJson();
    }
    layerWait(telemetry.restoreProjectTelemetry(documents));
    layerCheck(telemetry.hasCachedDataset(QStringLiteral("media-20")), "telemetry not held");
    telemetry.activateCachedDataset(QStringLiteral("media-20"), false);

    StudioState studio(analytics);
    ProjectState project(nullptr, &telemetry);
    project.loadProject(layerProject());
    project.setPlayheadMs(kLayerPlayheadMs);

    VideoWorkspaceServices services;
    services.crashReporting = &reporting;
    services.resolveDecodeDecision = [] { return PreviewDecodeDecision{false, PreviewDecodeMode::off, false}; };
    services.delay = [](int) { return QtFuture::makeReadyFuture(); };
    services.afterThisFrame = [](QObject*, std::function<void()>) {};
    services.debugLog = [](const QString&) {};
    VideoWorkspaceState workspace(std::move(services));
    workspace.setDependencies({&studio, &telemetry, &project, nullptr, nullptr, nullptr, nullptr});
    workspace.setPlaybackPosition(2500.0, kLayerPlayheadMs);

    const OverlayLayerInputs first = workspace.overlayLayerInputs();
    layerCheck(first.cards.size() == static_cast<std::size_t>(kLayerOverlayClips), "not every overlay clip is at the playhead");
    layerCheck(first.cards.front().snapshot && first.cards.front().snapshot->speedKmh > 0.0,
               "no telemetry under the playhead");

    double playhead = kLayerPlayheadMs;
    for (auto _ : state) {
        playhead = playhead >= kLayerPlayheadMs + 15000.0 ? kLayerPlayheadMs : playhead + 33.0;
        workspace.setPlaybackPosition(playhead - 500 * 3000.0, playhead);
        benchmark::DoNotOptimize(workspace.overlayLayerInputs());
    }
    state.counters["goal_ms"] = kLayerGoalMs;
    state.counters["overlay_clips"] = kLayerOverlayClips;
    workspace.dispose();
    telemetry.dispose();
}
BENCHMARK(overlayLayerInputs)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
