/*
 * Builds a StudioState on top of initialized analytics and lets a test read the events that the
 * studio queues. eventsSeen_ marks how much of the queue is accounted for: the constructor and
 * clearEvents set it to the queue's current length, and events returns what lies beyond it.
 */
#include "support/studio_state_fixture.h"

#include <chrono>

#include "support/event_loop.h"

namespace orvelle::testing {

StudioFixture::StudioFixture(AfterThisFrame afterThisFrame) {
    DesktopAnalyticsOptions options;
    options.stateFile = folder_.file(QStringLiteral("analytics_state.json"));
    options.flushDelay = std::chrono::hours(1);  // queued events stay where the test reads them
    analytics_ = std::make_unique<DesktopAnalytics>(clients_, options);
    const QFuture<void> initialized = analytics_->initialize();
    waitUntil([&] { return initialized.isFinished(); });
    eventsSeen_ = analytics_->queuedEvents().size();  // the session's own start events
    studio_ = std::make_unique<StudioState>(*analytics_, std::move(afterThisFrame));
    changes_ = std::make_unique<QSignalSpy>(studio_.get(), &StudioState::changed);
}

StudioFixture::~StudioFixture() = default;

std::vector<RecordedEvent> StudioFixture::events() const {
    const std::vector<Json> queued = analytics_->queuedEvents();
    std::vector<RecordedEvent> result;
    // With 3 events seen and 5 queued, this returns those at indexes 3 and 4.
    for (std::size_t index = eventsSeen_; index < queued.size(); ++index) {
        Json properties = queued[index].value("properties", Json::object());
        // The session's age depends on timing, so it is dropped to let tests compare whole
        // property sets.
        properties.erase("session_age_seconds");
        result.push_back({queued[index].value("event", std::string()), std::move(properties)});
    }
    return result;
}

void StudioFixture::clearEvents() {
    eventsSeen_ = analytics_->queuedEvents().size();
}

}  // namespace orvelle::testing
