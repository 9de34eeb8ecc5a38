#pragma once

#include <QCoreApplication>
#include <QFuture>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_user_session.h"
#include "diagnostics/model/crash_reporting.h"
#include "main/model/http_client_factory.h"
#include "telemetry/model/telemetry_state.h"
#include "util/model/cache_maintenance.h"
#include "util/model/subprocess_registry.h"

namespace orvelle::bench {

// Stops the bench when its set-up does not hold what it measures.
inline void requireSetUp(bool condition, const char* bench, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "%s bench set-up failed: %s\n", bench, what);
        std::exit(1);
    }
}

template <typename T>
void awaitFuture(const QFuture<T>& future) {
    while (!future.isFinished()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// 90 s of a ride: GPS at 10 Hz with dates, the accelerometer at 100 Hz.
inline std::shared_ptr<const TelemetryDataset> rideDataset(int seed) {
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

// The models a workspace bench reads telemetry through: analytics that never sends, in folders of
// its own, and a telemetry model holding one ride per asset ("media-0" on), "media-20" active.
class RideTelemetryModels {
public:
    RideTelemetryModels(int assetCount, const char* bench) {
        useBenchUserFolders(folder_);
        analytics = holdingBenchAnalytics(clients_);
        awaitFuture(analytics->initialize());
        telemetry = std::make_unique<TelemetryState>(*analytics, reporting, registry_, maintenance_);
        JsonMap documents;
        for (int i = 0; i < assetCount; ++i) {
            documents["media-" + std::to_string(i)] = rideDataset(i)->toJson();
        }
        awaitFuture(telemetry->restoreProjectTelemetry(documents));
        requireSetUp(telemetry->hasCachedDataset(QStringLiteral("media-20")), bench, "telemetry not held");
        telemetry->activateCachedDataset(QStringLiteral("media-20"), false);
    }
    ~RideTelemetryModels() { telemetry->dispose(); }

private:
    QTemporaryDir folder_;
    HttpClientFactory clients_{QString()};

public:
    std::unique_ptr<DesktopAnalytics> analytics;
    CrashReporting reporting;

private:
    SubprocessRegistry registry_{reporting};
    CacheMaintenance maintenance_;

public:
    std::unique_ptr<TelemetryState> telemetry;
};

}  // namespace orvelle::bench
