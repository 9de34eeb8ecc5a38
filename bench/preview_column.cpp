// One rebuild's derivations of the preview column on a 1,000-clip project with telemetry: the
// column's checks, the telemetry status, the telemetry under the playhead and the choice of the
// picture's surface. The column rebuilds on every published position, so this runs up to 30
// times a second. Goal: under 1 ms a rebuild.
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
#include "workspace/model/video_workspace_state.h"
#include "qt_core_bench_main.h"

using namespace orvelle;

namespace {

constexpr int kColumnClips = 1000;
constexpr int kColumnAssets = 40;
constexpr double kColumnGoalMs = 1.0;

void requireColumn(bool condition, const char* what) {
    bench::requireSetUp(condition, "preview_column", what);
}

// The lambda gives index 20 the path /rides/GX011020.MP4, the one selected as the studio's video
// below.
Project columnProject() {
    return bench::clipRowProject(kColumnClips, kColumnAssets,
                                 [](int i) { return "/rides/GX01" + std::to_string(1000 + i) + ".MP4"; });
}

void previewColumnRebuild(benchmark::State& state) {
    bench::RideTelemetryModels models(kColumnAssets, "preview_column");
    TelemetryState& telemetry = *models.telemetry;
    StudioState studio(*models.analytics);
    studio.selectVideo(QStringLiteral("/rides/GX011020.MP4"));
    ProjectState project(nullptr, &telemetry);
    project.loadProject(columnProject());
    project.setPlayheadMs(500 * 3000.0 + 1500.0);

    VideoWorkspaceServices services;
    services.crashReporting = &models.reporting;
    // The services are fixed so that nothing outside the workspace adds to the time: decoding is
    // off, delays are already finished, callbacks for after the frame are dropped and log lines
    // are discarded.
    services.resolveDecodeDecision = [] { return PreviewDecodeDecision{false, PreviewDecodeMode::off, false}; };
    services.delay = [](int) { return QtFuture::makeReadyFuture(); };
    services.afterThisFrame = [](QObject*, std::function<void()>) {};
    services.debugLog = [](const QString&) {};
    VideoWorkspaceState workspace(std::move(services));
    workspace.setDependencies({&studio, &telemetry, &project, nullptr, nullptr, nullptr, nullptr});
    workspace.setPlaybackPosition(2500.0, 500 * 3000.0 + 1500.0, false);

    const TelemetryStatusView status = workspace.telemetryStatus();
    requireColumn(status.healthStatus.has_value(), "no dataset health");
    const TimelineTelemetryView view = workspace.telemetryUnderPlayhead();
    // Either a positive speed or a non-empty track is enough to pass.
    requireColumn(view.snapshot.speedKmh > 0.0 || !view.trackPoints->empty(), "no telemetry under the playhead");
    requireColumn(workspace.previewSurfaceAtPlayhead(QSizeF(800, 450)).kind == PreviewSurfaceKind::video,
                  "the flat clip does not show the player's view");

    double playhead = 500 * 3000.0 + 1500.0;
    for (auto _ : state) {
        // The playhead moves in 33 ms steps from 1,501,500 and returns to 1,500,000 once it has
        // reached 1,800,000. The test comes before the step, so it can overshoot a little: the
        // first sweep ends at 1,800,018.
        playhead = playhead >= 600 * 3000.0 ? 500 * 3000.0 : playhead + 33.0;
        workspace.setPlaybackPosition(playhead - 500 * 3000.0, playhead, false);
        workspace.runPreviewColumnChecks();
        benchmark::DoNotOptimize(workspace.telemetryStatus());
        benchmark::DoNotOptimize(workspace.telemetryUnderPlayhead());
        benchmark::DoNotOptimize(workspace.previewSurfaceAtPlayhead(QSizeF(800, 450)));
    }
    // The goal is only reported beside the result; missing it fails nothing.
    state.counters["goal_ms"] = kColumnGoalMs;
    state.counters["clips"] = kColumnClips;
    // Runs while the studio, telemetry and project states that the workspace points to are still
    // alive.
    workspace.dispose();
}
BENCHMARK(previewColumnRebuild)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return orvelle::bench::runQtCoreBenchmarks(argc, argv);
}
