/*
 * Counts change signals with a spy and reads events from a remembered position in the analytics
 * list; reading does not advance it.
 */
#include "studio_state_fixture.h"

namespace orvelle::testing {

StudioFixture::StudioFixture()
    : studio_(std::make_unique<StudioState>(analytics_)),
      changes_(std::make_unique<QSignalSpy>(studio_.get(), &StudioState::changed)) {}

StudioFixture::~StudioFixture() = default;

std::vector<RecordedEvent> StudioFixture::events() const {
    std::vector<RecordedEvent> result;
    for (std::size_t index = eventsSeen_; index < analytics_.events.size(); ++index) {
        result.push_back({analytics_.events[index].first, analytics_.events[index].second});
    }
    return result;
}

void StudioFixture::clearEvents() {
    // Moves the position only; the model keeps its earlier events.
    eventsSeen_ = analytics_.events.size();
}

}  // namespace orvelle::testing
