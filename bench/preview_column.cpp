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
#include "diagnostics/model/crash_reporting.h"
#include "main/model/http_client_factory.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "telemetry/model/telemetry_state.h"
#include "util/model/cache_maintenance.h"
#include "util/model/subprocess_registry.h"
#include "workspace/model/video_workspace_state.h"

using namespace orvelle;

namespace {

constexpr int kColumnClips = 1000;
constexpr int kColumnAssets = 40;
constexpr double kColumnGoalMs = 1.0;

void columnCheck(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "preview_column bench set-up failed: %s\n", what);
        std::exit(1);
    }
}

template <typename T>
void columnWait(const QFuture<T>& future) {
    while (!future.isFinished()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// 90 s of a ride: GPS at 10 Hz with dates, the accelerometer at 100 Hz.
std::shared_ptr<const TelemetryDataset> columnDataset(int seed) {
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

Project columnProject() {
    return bench::clipRowProject(kColumnClips, kColumnAssets,
                                 [](int i) { return "/rides/GX01" + std::to_string(1000 + i) + ".MP4"; });
}

void previewColumnRebuild(benchmark::State& state) {
    QTemporaryDir folder;
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "APPDATA", "LOCALAPPDATA"}) {
        qputenv(name, folder.filePath(QString::fromLatin1(name)).toUtf8());
    }
    qputenv("ORVELLE_API_BASE_URL", "http://127.0.0.1:9");
    HttpClientFactory clients{QString()};
    DesktopAnalyticsOptions options;
    options.flushDelay = std::chrono::hours(1);
    DesktopAnalytics analytics(clients, options);
    columnWait(analytics.initialize());
    CrashReporting reporting;
    SubprocessRegistry registry{reporting};
    CacheMaintenance maintenance;
    TelemetryState telemetry(analytics, reporting, registry, maintenance);
    JsonMap documents;
    for (int i = 0; i < kColumnAssets; ++i) {
        documents["media-" + std::to_string(i)] = columnDataset(i)->toJson();
    }
    columnWait(telemetry.restoreProjectTelemetry(documents));
    columnCheck(telemetry.hasCachedDataset(QStringLiteral("media-20")), "telemetry not held");
    telemetry.activateCachedDataset(QStringLiteral("media-20"), false);

    StudioState studio(analytics);
    studio.selectVideo(QStringLiteral("/rides/GX011020.MP4"));
    ProjectState project(nullptr, &telemetry);
    project.loadProject(columnProject());
    project.setPlayheadMs(500 * 3000.0 + 1500.0);

    VideoWorkspaceServices services;
    services.crashReporting = &reporting;
    services.resolveDecodeDecision = [] { return PreviewDecodeDecision{false, PreviewDecodeMode::off, false}; };
    services.delay = [](int) { return QtFuture::makeReadyFuture(); };
    services.afterThisFrame = [](QObject*, std::function<void()>) {};
    services.debugLog = [](const QString&) {};
    VideoWorkspaceState workspace(std::move(services));
    workspace.setDependencies({&studio, &telemetry, &project, nullptr, nullptr, nullptr, nullptr});
    workspace.setPlaybackPosition(2500.0, 500 * 3000.0 + 1500.0, false);

    const TelemetryStatusView status = workspace.telemetryStatus();
    columnCheck(status.healthStatus.has_value(), "no dataset health");
    const TimelineTelemetryView view = workspace.telemetryUnderPlayhead();
    columnCheck(view.snapshot.speedKmh > 0.0 || !view.trackPoints->empty(), "no telemetry under the playhead");
    columnCheck(workspace.previewSurfaceAtPlayhead(QSizeF(800, 450)).kind == PreviewSurfaceKind::video,
                "the flat clip does not show the player's view");

    double playhead = 500 * 3000.0 + 1500.0;
    for (auto _ : state) {
        playhead = playhead >= 600 * 3000.0 ? 500 * 3000.0 : playhead + 33.0;
        workspace.setPlaybackPosition(playhead - 500 * 3000.0, playhead, false);
        workspace.runPreviewColumnChecks();
        benchmark::DoNotOptimize(workspace.telemetryStatus());
        benchmark::DoNotOptimize(workspace.telemetryUnderPlayhead());
        benchmark::DoNotOptimize(workspace.previewSurfaceAtPlayhead(QSizeF(800, 450)));
    }
    state.counters["goal_ms"] = kColumnGoalMs;
    state.counters["clips"] = kColumnClips;
    workspace.dispose();
    telemetry.dispose();
}
BENCHMARK(previewColumnRebuild)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
