#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "native_preview/coalesced_render_thread.h"
#include "support/event_loop.h"

namespace orvelle::runner {
namespace {

// A draw held at a gate until the test opens it, counting the draws that got through.
struct GatedDraw {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> finished{0};

    void Draw() {
        std::unique_lock held(lock);
        opened.wait(held, [this] { return open; });
        finished.fetch_add(1);
    }
    void Open() {
        {
            const std::lock_guard held(lock);
            open = true;
        }
        opened.notify_all();
    }
};

TEST(CoalescedRenderThread, RequestsDuringADrawFoldIntoOneMoreDraw) {
    GatedDraw gate;
    CoalescedRenderThread thread([&] { gate.Draw(); });
    thread.Request();
    ASSERT_TRUE(orvelle::testing::waitUntil([&] { return thread.drawsStarted() == 1; }));
    for (int i = 0; i < 10; ++i) {
        thread.Request();
    }
    gate.Open();
    thread.WaitUntilDrawn();
    EXPECT_EQ(gate.finished.load(), 2);
    EXPECT_EQ(thread.drawsStarted(), 2);
    // A request after the fold is drawn again.
    thread.Request();
    thread.WaitUntilDrawn();
    EXPECT_EQ(gate.finished.load(), 3);
}

TEST(CoalescedRenderThread, CancelDropsTheWantedDrawAndWaitsForTheOneInProgress) {
    GatedDraw gate;
    CoalescedRenderThread thread([&] { gate.Draw(); });
    thread.Request();
    ASSERT_TRUE(orvelle::testing::waitUntil([&] { return thread.drawsStarted() == 1; }));
    thread.Request();
    ASSERT_TRUE(thread.drawWanted());
    std::atomic<int> finishedAtReturn{-1};
    std::thread canceller([&] {
        thread.Cancel();
        finishedAtReturn.store(gate.finished.load());
    });
    // The draw in progress is held at its gate, so only the cancel clears what is wanted.
    ASSERT_TRUE(orvelle::testing::waitUntil([&] { return !thread.drawWanted(); }));
    EXPECT_EQ(finishedAtReturn.load(), -1);
    gate.Open();
    canceller.join();
    EXPECT_EQ(finishedAtReturn.load(), 1);
    thread.WaitUntilDrawn();
    EXPECT_EQ(thread.drawsStarted(), 1);
    EXPECT_EQ(gate.finished.load(), 1);
}

}  // namespace
}  // namespace orvelle::runner
