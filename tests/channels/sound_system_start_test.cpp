// The sound system's start as a preview meets it: once per process, and a start that never
// returns costs the caller its wait, not its thread.
#include "channels/sound_system_start.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace orvelle::channels {
namespace {

using namespace std::chrono_literals;

// A start that stays inside its initialize until the test lets it go, as libjack's probe does.
struct HeldStart {
    std::mutex mutex;
    std::condition_variable released;
    bool letGo = false;
    std::atomic<int> calls{0};

    // The start's initialize: stays until released, then succeeds.
    bool hold() {
        ++calls;
        std::unique_lock lock(mutex);
        released.wait(lock, [this] { return letGo; });
        return true;
    }

    void release() {
        const std::lock_guard lock(mutex);
        letGo = true;
        released.notify_all();
    }
};

TEST(SoundSystemStart, AStartThatHangsAnswersStartingAndALaterWaitFindsItReady) {
    auto held = std::make_shared<HeldStart>();
    SoundSystemStart start([held] { return held->hold(); });

    EXPECT_EQ(start.await(10ms), SoundSystemStart::State::starting);
    EXPECT_EQ(start.await(0ms), SoundSystemStart::State::starting);
    held->release();
    EXPECT_EQ(start.await(std::chrono::hours(1)), SoundSystemStart::State::ready);
    EXPECT_EQ(start.await(0ms), SoundSystemStart::State::ready);
    EXPECT_EQ(held->calls.load(), 1) << "the sound system starts once, however often it is asked for";
}

TEST(SoundSystemStart, AFailedStartStaysFailedWithoutAnotherProbe) {
    std::atomic<int> calls{0};
    SoundSystemStart start([&calls] {
        ++calls;
        return false;
    });
    EXPECT_EQ(start.await(std::chrono::hours(1)), SoundSystemStart::State::failed);
    EXPECT_EQ(start.await(std::chrono::hours(1)), SoundSystemStart::State::failed);
    EXPECT_EQ(calls.load(), 1);
}

TEST(SoundSystemStart, AHungStartOutlivesItsOwnerWithoutHoldingIt) {
    auto held = std::make_shared<HeldStart>();
    {
        SoundSystemStart start([held] { return held->hold(); });
        EXPECT_EQ(start.await(0ms), SoundSystemStart::State::starting);
    }
    // The owner is gone and its start still runs; letting it finish must touch nothing freed.
    held->release();
}

}  // namespace
}  // namespace orvelle::channels
