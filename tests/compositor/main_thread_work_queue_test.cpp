#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "compositor/main_thread_work_queue.h"

using orvelle::runner::MainThreadWorkQueue;

namespace {

constexpr int kPostingThreads = 8;
constexpr int kTasksPerThread = 2000;

}  // namespace

// Many threads post while the "UI thread" drains: every task runs once, each thread's tasks in
// the order it posted them, and every accepted task woke the UI thread once.
TEST(MainThreadWorkQueue, ManyPostersKeepOrderAndOneWakePerTask) {
    MainThreadWorkQueue queue;
    std::atomic<int> wakes{0};
    queue.SetWake([&] { ++wakes; });

    std::vector<std::vector<int>> ranByThread(kPostingThreads);  // touched only by the draining thread
    std::vector<std::thread> posters;
    for (int thread = 0; thread < kPostingThreads; ++thread) {
        posters.emplace_back([&, thread] {
            for (int i = 0; i < kTasksPerThread; ++i) {
                queue.Post([&ranByThread, thread, i] { ranByThread[static_cast<std::size_t>(thread)].push_back(i); });
            }
        });
    }
    const auto total = [&] {
        std::size_t ran = 0;
        for (const auto& list : ranByThread) {
            ran += list.size();
        }
        return ran;
    };
    while (total() < static_cast<std::size_t>(kPostingThreads * kTasksPerThread)) {
        queue.Drain();
        std::this_thread::yield();
    }
    for (std::thread& poster : posters) {
        poster.join();
    }
    queue.Drain();
    EXPECT_EQ(wakes.load(), kPostingThreads * kTasksPerThread);
    for (const auto& list : ranByThread) {
        ASSERT_EQ(list.size(), static_cast<std::size_t>(kTasksPerThread));
        for (int i = 0; i < kTasksPerThread; ++i) {
            ASSERT_EQ(list[static_cast<std::size_t>(i)], i);
        }
    }
}

TEST(MainThreadWorkQueue, TasksPostedByTasksWaitForTheNextDrain) {
    MainThreadWorkQueue queue;
    int wakes = 0;
    queue.SetWake([&] { ++wakes; });
    std::vector<int> ran;
    queue.Post([&] {
        ran.push_back(1);
        queue.Post([&] { ran.push_back(3); });
    });
    queue.Post([&] { ran.push_back(2); });
    queue.Drain();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    queue.Drain();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(wakes, 3);
}

TEST(MainThreadWorkQueue, NothingRunsAfterShutdown) {
    MainThreadWorkQueue queue;
    std::atomic<int> wakes{0};
    queue.SetWake([&] { ++wakes; });
    std::atomic<int> ran{0};
    const auto owned = std::make_shared<int>(0);
    queue.Post([&ran, owned] { ++ran; });

    // Handlers run once whoever gets there first: one is taken by a drained task before shutdown.
    std::atomic<int> handlerRuns{0};
    const auto early = queue.AddShutdownHandler([&] { handlerRuns += 10; });
    queue.AddShutdownHandler([&] { ++handlerRuns; });
    queue.Post([early] { early->TakeAndRun(); });
    queue.Drain();
    EXPECT_EQ(handlerRuns.load(), 10);
    queue.Post([&ran, owned] { ++ran; });

    // Threads keep posting and registering handlers while the queue shuts down.
    std::atomic<bool> stop{false};
    std::vector<std::thread> posters;
    std::vector<std::shared_ptr<MainThreadWorkQueue::ShutdownHandlerCell>> lateCells[4];
    for (int thread = 0; thread < 4; ++thread) {
        posters.emplace_back([&, thread] {
            while (!stop.load()) {
                queue.Post([&ran, owned] { ++ran; });
                if (lateCells[thread].size() < 100) {
                    lateCells[thread].push_back(queue.AddShutdownHandler([] {}));
                }
            }
        });
    }
    std::this_thread::yield();
    queue.Shutdown();
    const int ranAtShutdown = ran.load();
    EXPECT_EQ(handlerRuns.load(), 11);
    stop = true;
    for (std::thread& poster : posters) {
        poster.join();
    }
    const int wakesAfterPosters = wakes.load();
    queue.Post([&ran, owned] { ++ran; });
    queue.Drain();
    EXPECT_EQ(ran.load(), ranAtShutdown);
    EXPECT_EQ(ranAtShutdown, 1);
    // No wake for a refused task, and every task ever posted has been destroyed.
    EXPECT_EQ(wakes.load(), wakesAfterPosters);
    EXPECT_EQ(owned.use_count(), 1);
    EXPECT_FALSE(early->TakeAndRun());
}
