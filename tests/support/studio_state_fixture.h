#pragma once

#include <QSignalSpy>

#include <memory>
#include <string>
#include <vector>

#include "analytics/model/desktop_analytics.h"
#include "core/json.h"
#include "main/model/http_client_factory.h"
#include "state/model/studio_state.h"
#include "support/test_folders.h"

namespace orvelle::testing {

struct RecordedEvent {
    std::string name;
    Json properties;  // as the studio handed them over (the analytics model's own additions left out)
};

// A studio state over a real, initialised analytics model whose state file lives in a temporary
// folder and which never sends; events() reads the events the studio queued.
class StudioFixture {
public:
    // `afterThisFrame` is the studio's deferral of events (the real timer when empty).
    explicit StudioFixture(AfterThisFrame afterThisFrame = AfterThisFrame());
    ~StudioFixture();

    StudioState& studio() { return *studio_; }
    DesktopAnalytics& analytics() { return *analytics_; }
    int notifications() const { return static_cast<int>(changes_->count()); }
    // Every event tracked since the fixture was made (or since the last clearEvents()).
    std::vector<RecordedEvent> events() const;
    void clearEvents();

private:
    TempFolder folder_;
    HttpClientFactory clients_{QString()};
    std::unique_ptr<DesktopAnalytics> analytics_;
    std::unique_ptr<StudioState> studio_;
    std::unique_ptr<QSignalSpy> changes_;
    std::size_t eventsSeen_ = 0;
};

}  // namespace orvelle::testing
