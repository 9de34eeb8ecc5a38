#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "diagnostics/model/responsiveness_detector.h"

namespace {

// One step of a detector script at a time on the watcher's clock: a tick (which also checks for a
// hang, as the watcher does), the answer to the newest ping, or a change of pause.
struct Step {
    enum Kind { tick, answer, pause, resume } kind;
    int64_t atMs;
};

struct Outcome {
    std::vector<int64_t> stalls;
    std::vector<int64_t> hangs;
};

Outcome run(const std::vector<Step>& steps) {
    orvelle::ResponsivenessDetector detector;
    Outcome outcome;
    std::optional<int64_t> lastPing;
    for (const Step& step : steps) {
        switch (step.kind) {
        case Step::tick:
            if (const auto ping = detector.tick(step.atMs)) {
                lastPing = ping;
            }
            if (const auto hang = detector.checkHang(step.atMs)) {
                outcome.hangs.push_back(*hang);
            }
            break;
        case Step::answer:
            if (lastPing) {
                if (const auto stall = detector.answer(*lastPing, step.atMs)) {
                    outcome.stalls.push_back(*stall);
                }
            }
            break;
        case Step::pause:
            detector.setPaused(true);
            break;
        case Step::resume:
            detector.setPaused(false);
            break;
        }
    }
    return outcome;
}

// Resumed, a ping at 0, ticks every second up to `untilMs` with the UI thread blocked, then the
// answer at `answerMs`.
std::vector<Step> blocked(int64_t untilMs, int64_t answerMs) {
    std::vector<Step> steps{{Step::resume, 0}};
    for (int64_t at = 0; at <= untilMs; at += 1000) {
        steps.push_back({Step::tick, at});
    }
    steps.push_back({Step::answer, answerMs});
    return steps;
}

}  // namespace

TEST(ResponsivenessDetector, oneEpisodeGivesOneReportOfTheRightKind) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<int64_t> stalls;
        std::vector<int64_t> hangs;
    };
    std::vector<Step> slept = {{Step::resume, 0}, {Step::tick, 0}, {Step::tick, 1000},
                               {Step::tick, 3601000}, {Step::answer, 3601500}};
    std::vector<Step> flipped = blocked(8000, 12000);
    flipped.insert(flipped.end() - 1, {{Step::pause, 8500}, {Step::resume, 8600}});
    std::vector<Step> pausedThroughout = blocked(45000, 45000);
    pausedThroughout.erase(pausedThroughout.begin());
    const std::vector<Case> cases{
        {"answered after 9.5 s", blocked(9000, 9500), {}, {}},
        {"answered after 12 s", blocked(12000, 12000), {12000}, {}},
        {"answered at the stall threshold", blocked(10000, 10000), {10000}, {}},
        {"blocked for 45 s: one hang at 30 s, the late answer adds nothing", blocked(45000, 45000), {}, {30000}},
        {"an hour's sleep between ticks discards the ping", slept, {}, {}},
        {"a pause flip discards the pending ping", flipped, {}, {}},
        {"paused: no pings, nothing reported", pausedThroughout, {}, {}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const Outcome outcome = run(testCase.steps);
        EXPECT_EQ(outcome.stalls, testCase.stalls);
        EXPECT_EQ(outcome.hangs, testCase.hangs);
    }
}

// After an answer the next tick sends a new ping; an answer to a ping discarded by a gap counts
// for nothing.
TEST(ResponsivenessDetector, staleAnswersAreIgnored) {
    orvelle::ResponsivenessDetector detector;
    detector.setPaused(false);
    const auto first = detector.tick(0);
    ASSERT_TRUE(first);
    EXPECT_FALSE(detector.tick(1000));  // still pending
    const auto second = detector.tick(10000);  // a gap: the first is discarded and a new one sent
    ASSERT_TRUE(second);
    EXPECT_NE(*first, *second);
    for (int64_t at = 11000; at <= 21000; at += 1000) {
        EXPECT_FALSE(detector.tick(at));
    }
    EXPECT_FALSE(detector.answer(*first, 21000));
    EXPECT_EQ(detector.answer(*second, 21000), 11000);
    EXPECT_TRUE(detector.tick(22000));
}
