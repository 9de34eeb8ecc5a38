#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compositor/render_loop.h"

namespace orvelle::runner {
namespace {

// The loop on a clock of the test's own: waits and sleeps move it, so the ticks' times are exact.
struct VirtualLoop {
    double now = 100.0;
    std::vector<double> ticks;
    std::vector<double> timerWaits;
    std::vector<std::string> log;
    size_t stopAfter = 8;
    // Seconds the frame step takes, by tick index.
    std::function<double(size_t)> stepSeconds = [](size_t) { return 0.0; };

    RenderLoopHooks hooks() {
        RenderLoopHooks h;
        h.stopping = [this] { return ticks.size() >= stopAfter; };
        h.composeFrame = [this] {
            ticks.push_back(now);
            now += stepSeconds(ticks.size() - 1);
        };
        h.hostSeconds = [this] { return now; };
        h.sleepFor = [this](double seconds) { now += seconds; };
        h.waitTimer = [this](double seconds) {
            timerWaits.push_back(seconds);
            now += seconds;
        };
        h.log = [this](std::string_view line) { log.emplace_back(line); };
        return h;
    }
};

class ScriptedVBlank final : public VBlankSource {
public:
    ScriptedVBlank(VirtualLoop& loop, double blockSeconds, int failOnCall)
        : loop_(loop), blockSeconds_(blockSeconds), failOnCall_(failOnCall) {}
    bool WaitForVBlank() override {
        ++calls;
        if (calls == failOnCall_) {
            return false;
        }
        loop_.now += blockSeconds_;
        return true;
    }
    int calls = 0;

private:
    VirtualLoop& loop_;
    double blockSeconds_;
    int failOnCall_;
};

TEST(RenderLoop, AVBlankThatReturnsAtOnceStillLeavesTwoMillisecondsBetweenTicks) {
    VirtualLoop loop;
    std::unique_ptr<VBlankSource> vblank = std::make_unique<ScriptedVBlank>(loop, 0.0, -1);
    RunRenderLoop(vblank, loop.hooks());
    ASSERT_EQ(loop.ticks.size(), 8u);
    for (size_t i = 1; i < loop.ticks.size(); ++i) {
        EXPECT_GE(loop.ticks[i] - loop.ticks[i - 1], 0.002 - 1e-12);
    }
    EXPECT_TRUE(loop.timerWaits.empty());
    EXPECT_NE(vblank, nullptr);
}

TEST(RenderLoop, OneFailedVBlankWaitMovesToTheTimerForGood) {
    VirtualLoop loop;
    std::unique_ptr<VBlankSource> vblank = std::make_unique<ScriptedVBlank>(loop, 0.016, 3);
    RunRenderLoop(vblank, loop.hooks());
    EXPECT_EQ(vblank, nullptr);
    EXPECT_EQ(loop.log, std::vector<std::string>{"session: WaitForVBlank failed; falling back to 60 Hz timer"});
    // Three ticks on the vblank, the other five on the timer.
    EXPECT_EQ(loop.timerWaits.size(), 5u);
}

TEST(RenderLoop, ALateTickRestartsTheCadenceWithoutACatchUpBurst) {
    VirtualLoop loop;
    loop.stopAfter = 7;
    loop.stepSeconds = [](size_t tick) { return tick == 2 ? 0.040 : 0.0; };
    std::unique_ptr<VBlankSource> none;
    RunRenderLoop(none, loop.hooks());
    ASSERT_EQ(loop.ticks.size(), 7u);
    const double start = loop.ticks[0];
    EXPECT_NEAR(loop.ticks[1] - start, 0.016666, 1e-9);
    EXPECT_NEAR(loop.ticks[2] - start, 2 * 0.016666, 1e-9);
    // The 40 ms step overran its deadline: the next tick starts at once...
    EXPECT_NEAR(loop.ticks[3] - loop.ticks[2], 0.040, 1e-9);
    // ...and the cadence goes on in fixed steps from that moment, one tick per period.
    for (size_t i = 4; i < loop.ticks.size(); ++i) {
        EXPECT_NEAR(loop.ticks[i] - loop.ticks[i - 1], 0.016666, 1e-9) << i;
    }
}

TEST(RenderLoop, ThePacingTimerWaitsAndReturns) {
    PacingTimer timer;
    EXPECT_TRUE(timer.hasTimer());
    // Twice, so an expiry left from the first wait does not make the second return early.
    timer.Wait(0.002);
    timer.Wait(0.002);
    timer.Wait(0.0);
    timer.Wait(-1.0);
    RaiseRenderThreadPriority();
}

}  // namespace
}  // namespace orvelle::runner
