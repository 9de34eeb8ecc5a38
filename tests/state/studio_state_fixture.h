#pragma once

#include <QSignalSpy>

#include <memory>
#include <string>
#include <vector>

#include "analytics/model/desktop_analytics.h"
#include "core/json.h"
#include "state/model/studio_state.h"

namespace orvelle::testing {

struct RecordedEvent {
    std::string name;
    Json properties;
};

// A studio state over a real analytics model; events() reads what the studio handed to it.
class StudioFixture {
public:
    StudioFixture();
    ~StudioFixture();

    StudioState& studio() { return *studio_; }
    int notifications() const { return static_cast<int>(changes_->count()); }
    // Every event tracked since the fixture was made (or since the last clearEvents()).
    std::vector<RecordedEvent> events() const;
    void clearEvents();

private:
    DesktopAnalytics analytics_;
    std::unique_ptr<StudioState> studio_;
    std::unique_ptr<QSignalSpy> changes_;
    std::size_t eventsSeen_ = 0;
};

}  // namespace orvelle::testing
