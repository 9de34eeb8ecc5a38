/*
 * Drives a HostTimeSessionClock on a host time held in a local variable, so positions are exact
 * and nothing waits. While playing, the position is the last start or seek target plus the elapsed
 * host time multiplied by the rate; while paused it stands still. The first test runs scripts of
 * steps directly on the clock, the second goes through SessionPlay, SessionPause and SessionSeek.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "compositor/session_clock.h"
#include "support/test_folders.h"

using namespace orvelle::runner;

namespace {

// One step of a script on a host clock whose time the test sets.
struct ClockStep {
    enum class Action { at, play, pause, seek } action;
    // Host time is in seconds, but play and seek take timeline microseconds, so 5e6 is 5 s; pause
    // ignores the value.
    double value = 0;       // seconds for `at`, start or target for play and seek
    double rate = 1.0;      // for play
};

}  // namespace

TEST(HostTimeSessionClock, Transport) {
    const orvelle::testing::ScopedUserFolders folders;  // the non-finite rate is logged
    using A = ClockStep::Action;
    struct Case {
        const char* name;
        std::vector<ClockStep> steps;
        int64_t positionUs;
        bool playing;
    };
    // Host time starts at 10.0, so `at` 10.5 means half a second later: at 2x from 5000000 that
    // adds 1000000. A seek restarts the count, so 0.25 s after seeking to 1000000 the position is
    // 1250000.
    const Case cases[] = {
        {"new clock", {}, 0, false},
        {"play at 1x for 0.5 s", {{A::play, 5e6}, {A::at, 10.5}}, 5500000, true},
        {"play at 2x for 0.5 s", {{A::play, 5e6, 2.0}, {A::at, 10.5}}, 6000000, true},
        {"seek while playing continues from there", {{A::play, 5e6}, {A::at, 10.25}, {A::seek, 1e6}, {A::at, 10.5}},
         1250000, true},
        {"pause freezes; a second pause keeps the first position",
         {{A::play, 0}, {A::at, 11}, {A::pause}, {A::at, 12}, {A::pause}, {A::at, 13}}, 1000000, false},
        {"seek while paused stays paused", {{A::seek, 7e6}, {A::at, 20}}, 7000000, false},
        {"negative rate runs backwards", {{A::play, 1e6, -1.0}, {A::at, 10.5}}, 500000, true},
        {"non-finite rate plays at 1x", {{A::play, 0, std::nan("")}, {A::at, 10.5}}, 500000, true},
        {"huge rate saturates", {{A::play, 1e6, 1e300}, {A::at, 11}}, std::numeric_limits<int64_t>::max(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double now = 10.0;
        HostTimeSessionClock clock([&] { return now; });
        for (const ClockStep& step : c.steps) {
            switch (step.action) {
            case A::at: now = step.value; break;
            case A::play: clock.play(static_cast<int64_t>(step.value), step.rate); break;
            case A::pause: clock.pause(); break;
            case A::seek: clock.seek(static_cast<int64_t>(step.value)); break;
            }
        }
        EXPECT_EQ(clock.positionUs(), c.positionUs);
        EXPECT_EQ(clock.isPlaying(), c.playing);
    }
}

TEST(HostTimeSessionClock, SessionPlaySeeksThenPlaysOn) {
    const orvelle::testing::ScopedUserFolders folders;  // play and pause are logged
    double now = 1.0;
    HostTimeSessionClock clock([&] { return now; });
    // Without a start position, play goes on from the current one, here 0.
    SessionPlay(clock, 3, std::nullopt, 1.0);
    now = 1.25;
    EXPECT_EQ(clock.positionUs(), 250000);
    // An explicit start replaces the position reached: 4000000 plus 0.25 s at 2x gives 4500000.
    SessionPlay(clock, 3, 4000000, 2.0);
    now = 1.5;
    EXPECT_EQ(clock.positionUs(), 4500000);
    SessionPause(clock, 3);
    SessionSeek(clock, 9);
    // The host jumps 7.5 s ahead, yet the paused clock stays at the 9 microseconds it was sought
    // to.
    now = 9.0;
    EXPECT_EQ(clock.positionUs(), 9);
    EXPECT_FALSE(clock.isPlaying());
}
