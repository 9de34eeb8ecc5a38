/*
 * Brings up a telemetry state on its real collaborators and fills it through the project restore
 * path. Both steps are asynchronous, so each is waited for on the event loop, and held() can be
 * asked as soon as hold() returns.
 */
#include "support/held_telemetry.h"

#include <chrono>

#include "support/event_loop.h"

namespace orvelle::testing {

HeldTelemetry::HeldTelemetry() {
    DesktopAnalyticsOptions options;
    options.flushDelay = std::chrono::hours(1);  // nothing is sent while a test runs
    analytics_ = std::make_unique<DesktopAnalytics>(clients_, options);
    const QFuture<void> initialized = analytics_->initialize();
    // Analytics finishes starting, or the wait runs out, before the telemetry state is built on
    // it.
    waitUntil([&] { return initialized.isFinished(); });
    state_ = std::make_unique<TelemetryState>(*analytics_, reporting_, registry_, maintenance_);
}

HeldTelemetry::~HeldTelemetry() {
    // Disposed while the analytics, registry and maintenance objects it was given still exist;
    // members are destroyed after this body.
    state_->dispose();
}

void HeldTelemetry::hold(const std::map<std::string, std::shared_ptr<const TelemetryDataset>>& datasets) {
    JsonMap documents;
    for (const auto& [assetId, dataset] : datasets) {
        documents[assetId] = dataset->toJson();
    }
    const QFuture<int64_t> restored = state_->restoreProjectTelemetry(documents);
    waitUntil([&] { return restored.isFinished(); }, 30000);
}

std::shared_ptr<const TelemetryDataset> HeldTelemetry::held(const std::string& assetId) const {
    return state_->cachedDatasetFor(QString::fromStdString(assetId));
}

}  // namespace orvelle::testing
