#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compositor/flat_provider_rules.h"

using namespace orvelle::runner;

TEST(FlatProviderRules, FrameDurationFallsBackToThirtyFramesASecond) {
    EXPECT_EQ(FrameDurationUs(0.0), 33'333);
    EXPECT_EQ(FrameDurationUs(1.0), 33'333);
    EXPECT_EQ(FrameDurationUs(-5.0), 33'333);
    EXPECT_EQ(FrameDurationUs(59.94), 16'683);
    EXPECT_EQ(FrameDurationUs(25.0), 40'000);
}

namespace {

// A streaming provider: reader open, frames 1,000,000..1,100,000 queued, last reprime long ago.
PrimeState StreamingState() {
    PrimeState state;
    state.readerOpen = true;
    state.firstReadyUs = 1'000'000;
    state.newestReadyUs = 1'100'000;
    state.queued = 4;
    state.primedAtUs = 1'000'000;
    state.sinceLastPrime = 10.0;
    state.sinceFailedPrime = 10.0;
    return state;
}

}  // namespace

TEST(FlatProviderRules, PrimeDecisionTable) {
    struct Case {
        const char* name;
        PrimeState state;
        int64_t targetUs;
        bool force;
        PrimeAction action;
        std::string reason;
    };
    PrimeState fresh;
    fresh.sinceLastPrime = 10.0;
    PrimeState pending = StreamingState();
    pending.pendingPrimeUs = 5'000'000;
    PrimeState recent = StreamingState();
    recent.sinceLastPrime = 0.4;
    PrimeState exhausted = StreamingState();
    exhausted.exhausted = true;
    PrimeState retired = StreamingState();
    retired.wasRetired = true;
    retired.sinceLastPrime = 0.1;
    PrimeState openFailed = StreamingState();
    openFailed.openFailed = true;
    openFailed.sinceLastPrime = 0.7;
    PrimeState drained = StreamingState();
    drained.firstReadyUs.reset();
    drained.newestReadyUs.reset();
    drained.exhausted = true;
    drained.heldUs = 3'000'000;
    PrimeState full = StreamingState();
    full.queued = 5;
    PrimeState failed = StreamingState();
    failed.exhausted = true;
    failed.firstReadyUs.reset();
    failed.newestReadyUs.reset();
    failed.failedPrimeUs = 8'000'000;
    failed.sinceFailedPrime = 0.5;
    // Decoding ahead with nothing uploaded yet: the held frame at 1 s, decoded up to 1.1 s.
    PrimeState decodingAhead = StreamingState();
    decodingAhead.firstReadyUs.reset();
    decodingAhead.newestReadyUs.reset();
    decodingAhead.heldUs = 1'000'000;
    decodingAhead.newestRawUs = 1'100'000;
    decodingAhead.queued = 3;
    PrimeState heldOnly = decodingAhead;
    heldOnly.newestRawUs.reset();
    heldOnly.queued = 0;
    const Case cases[] = {
        {"first prime", fresh, 0, false, PrimeAction::reprime, "closed"},
        {"nothing ready, beyond the window after the newest decoded", decodingAhead, 2'400'001, true,
         PrimeAction::reprime, "forward-jump"},
        {"nothing ready, within the window after the newest decoded", decodingAhead, 2'400'000, true,
         PrimeAction::wakeWorker, ""},
        {"nothing ready or decoded, beyond the window after the held frame", heldOnly, 2'300'001, true,
         PrimeAction::reprime, "forward-jump"},
        {"nothing ready or decoded, within the window after the held frame", heldOnly, 2'300'000, true,
         PrimeAction::wakeWorker, ""},
        {"backward by exactly half a second", StreamingState(), 500'000, true, PrimeAction::wakeWorker, ""},
        {"backward by half a second and 1 us", StreamingState(), 499'999, true, PrimeAction::reprime, "backward"},
        {"forward beyond the window", StreamingState(), 2'400'001, true, PrimeAction::reprime, "forward-jump"},
        {"forward within the window", StreamingState(), 2'400'000, true, PrimeAction::wakeWorker, ""},
        {"forward beyond while exhausted", exhausted, 2'400'001, true, PrimeAction::nothing, ""},
        {"enough queued", full, 1'050'000, false, PrimeAction::nothing, ""},
        {"unforced 0.4 s after a reprime", recent, 100'000, false, PrimeAction::nothing, ""},
        {"forced 0.4 s after a reprime", recent, 100'000, true, PrimeAction::reprime, "backward"},
        {"pending prime covers half a second before", pending, 4'500'000, true, PrimeAction::nothing, ""},
        {"pending prime covers one window after", pending, 6'300'000, true, PrimeAction::nothing, ""},
        {"pending prime does not cover further", pending, 6'300'001, true, PrimeAction::reprime, "forward-jump"},
        {"retired resumes at once", retired, 1'000'000, false, PrimeAction::reprime, "idle-resume"},
        {"failed open waits a second", openFailed, 1'000'000, true, PrimeAction::nothing, ""},
        {"held frame still serves", drained, 2'600'000, true, PrimeAction::nothing, ""},
        {"held frame too far", drained, 500'000, true, PrimeAction::reprime, "backward"},
        {"drained and beyond the held frame", drained, 4'400'000, true, PrimeAction::reprime, "exhausted"},
        {"same target as the failed prime", failed, 8'010'000, true, PrimeAction::nothing, ""},
        {"another target within the back-off", failed, 9'500'000, true, PrimeAction::nothing, ""},
        {"more than a frame before the failed prime", failed, 7'900'000, true, PrimeAction::reprime, "exhausted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PrimeDecision decision = DecidePrime(c.state, c.targetUs, 1'300'000, c.force);
        EXPECT_EQ(decision.action, c.action);
        EXPECT_EQ(decision.reason, c.action == PrimeAction::reprime ? c.reason : decision.reason);
    }
    EXPECT_TRUE(DecidePrime(failed, 7'900'000, 1'300'000, true).clearFailedPrime);
    EXPECT_EQ(DecidePrime(fresh, 0, 1'300'000, false).headUs, 0);
}

// A file that cannot be opened is tried again less and less often, not every second for ever.
TEST(FlatProviderRules, ReopeningAFileThatFailedBacksOff) {
    for (const auto& [failures, seconds] : std::vector<std::pair<int32_t, double>>{
             {0, 1.0}, {1, 1.0}, {2, 2.0}, {3, 4.0}, {5, 16.0}, {6, 30.0}, {40, 30.0}}) {
        EXPECT_EQ(ReopenBackoffSeconds(failures), seconds) << failures << " failures";
    }
    PrimeState thirdFailure;
    thirdFailure.openFailed = true;
    thirdFailure.exhausted = true;
    thirdFailure.openFailures = 3;
    thirdFailure.sinceFailedPrime = 100.0;
    for (const auto& [since, action] : std::vector<std::pair<double, PrimeAction>>{
             {1.5, PrimeAction::nothing}, {3.9, PrimeAction::nothing}, {4.0, PrimeAction::reprime}}) {
        thirdFailure.sinceLastPrime = since;
        const PrimeDecision decision = DecidePrime(thirdFailure, 2'000'000, 1'300'000, true);
        EXPECT_EQ(decision.action, action) << since << " s after the last try";
        EXPECT_EQ(decision.reason, action == PrimeAction::reprime ? "closed" : decision.reason);
    }
}

TEST(FlatProviderRules, FrameChoiceTable) {
    constexpr int64_t t = 10'000'000;
    constexpr int64_t d = 33'333;
    struct Case {
        const char* name;
        std::deque<QueuedFrameTime> ready;
        std::optional<QueuedFrameTime> held;
        std::size_t taken;
        bool showTaken;
        bool showHeld;
    };
    const Case cases[] = {
        {"newest due frame", {{t - 40'000, 1}, {t - 7'000, 1}, {t + 20'000, 1}}, std::nullopt, 2, true, false},
        {"half a frame early counts as due", {{t + d / 2, 1}}, std::nullopt, 1, true, false},
        {"early frame rather than nothing", {{t + 400'000, 1}}, std::nullopt, 1, true, false},
        {"held frame close by wins over an early one",
         {{t + 400'000, 1}},
         QueuedFrameTime{t - 100'000, 1},
         0,
         false,
         true},
        {"held frame of an old generation is ignored",
         {{t + 400'000, 1}},
         QueuedFrameTime{t - 100'000, 0},
         1,
         true,
         false},
        {"too early and nothing held", {{t + 500'001, 1}}, std::nullopt, 0, false, false},
        {"held frame too far", {}, QueuedFrameTime{t - 500'001, 1}, 0, false, false},
        {"held frame of an old generation alone", {}, QueuedFrameTime{t, 0}, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FrameChoice choice = ChooseFrame(c.ready, c.held, 1, t, d);
        EXPECT_EQ(choice.taken, c.taken);
        EXPECT_EQ(choice.showTaken, c.showTaken);
        EXPECT_EQ(choice.showHeld, c.showHeld);
    }
}

// While a prime to the asked time is under way, the frames it decodes on its way there are taken
// off the queue but never shown (the picture on screen stays); its target's frame is shown as
// soon as it is queued, and a time before the target shows what is due then.
TEST(FlatProviderRules, APrimesFramesOnItsWayAreNotShown) {
    constexpr int64_t target = 9'500'000;
    constexpr int64_t d = 33'333;
    struct Case {
        const char* name;
        std::deque<QueuedFrameTime> ready;
        int64_t timeUs;
        std::optional<int64_t> priming;
        std::size_t taken;
        bool showTaken;
    };
    const Case cases[] = {
        {"frames seconds before the target", {{5'500'000, 1}, {5'533'333, 1}, {5'566'666, 1}}, target, target, 3,
         false},
        {"the target's frame behind the pre-roll", {{9'433'333, 1}, {9'466'666, 1}, {9'500'000, 1}}, target, target, 3,
         true},
        {"half a frame before the target reaches it", {{target - d / 2, 1}}, target, target, 1, true},
        {"an asked time before the target shows what is due then", {{5'500'000, 1}, {5'533'333, 1}}, 5'533'333,
         target, 2, true},
        {"no prime under way", {{5'500'000, 1}, {5'533'333, 1}}, target, std::nullopt, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FrameChoice choice = ChooseFrame(c.ready, std::nullopt, 1, c.timeUs, d, c.priming);
        EXPECT_EQ(choice.taken, c.taken);
        EXPECT_EQ(choice.showTaken, c.showTaken);
        EXPECT_FALSE(choice.showHeld);
    }
}

TEST(FlatProviderRules, PoolShrinksByTwoDownToTwo) {
    const std::pair<std::size_t, std::size_t> cases[] = {{5, 2}, {3, 1}, {2, 0}, {0, 0}, {15, 2}};
    for (const auto& [pooled, released] : cases) {
        EXPECT_EQ(PoolTrimCount(pooled), released) << pooled;
    }
}
