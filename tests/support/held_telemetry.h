#pragma once

#include <QString>

#include <map>
#include <memory>
#include <string>

#include "analytics/model/desktop_analytics.h"
#include "main/model/http_client_factory.h"
#include "support/process_support.h"
#include "support/test_folders.h"
#include "telemetry/model/telemetry_state.h"
#include "util/model/cache_maintenance.h"
#include "util/model/subprocess_registry.h"

namespace orvelle::testing {

// A real telemetry state, in temporary user folders, holding datasets for video assets the way an
// opened project's stored telemetry puts them there (each dataset through its JSON form).
class HeldTelemetry {
public:
    HeldTelemetry();
    ~HeldTelemetry();

    TelemetryState& state() { return *state_; }
    // Holds each dataset under its asset id; a second call adds to the held ones.
    void hold(const std::map<std::string, std::shared_ptr<const TelemetryDataset>>& datasets);
    std::shared_ptr<const TelemetryDataset> held(const std::string& assetId) const;

private:
    ScopedUserFolders user_;
    HttpClientFactory clients_{QString()};
    std::unique_ptr<DesktopAnalytics> analytics_;
    RecordingCrashReporting reporting_;
    SubprocessRegistry registry_{reporting_};
    CacheMaintenance maintenance_;
    std::unique_ptr<TelemetryState> state_;
};

}  // namespace orvelle::testing
