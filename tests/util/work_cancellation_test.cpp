/*
 * Checks the cancellation token and the worker runner that listens to it. Copies of a token share
 * one state: cancel() on any copy runs the callbacks registered through all of them, and
 * onCancel() answers a function that removes its callback. runCancellableWorker() runs a function
 * on another thread and answers a QFuture, which is settled by whichever comes first, the
 * function's end or the cancel. The worker tests therefore use promises and flags to fix that
 * order.
 */
#include <gtest/gtest.h>

#include <QFuture>
#include <QPromise>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/state_error.h"
#include "support/event_loop.h"
#include "util/model/run_cancellable_worker.h"
#include "util/model/work_cancellation.h"

using orvelle::runCancellableWorker;
using orvelle::StateError;
using orvelle::WorkCancellation;
using orvelle::WorkCancelled;
using orvelle::testing::waitUntil;

TEST(WorkCancellation, CancelRunsCallbacksOnceInOrderAndCopiesShareTheToken) {
    WorkCancellation token;
    const WorkCancellation copy = token;
    std::vector<int> calls;
    // Registered through the copy but run by token.cancel() below, which shows the shared state.
    auto removeFirst = copy.onCancel([&] { calls.push_back(1); });
    auto removeSecond = token.onCancel([&] { calls.push_back(2); });
    auto removeThird = token.onCancel([&] { calls.push_back(3); });
    // Removing the middle callback must leave the order of the others intact: 1, then 3.
    removeSecond();
    removeSecond();  // a second removal is harmless

    EXPECT_FALSE(copy.isCancelled());
    EXPECT_NO_THROW(copy.throwIfCancelled());
    token.cancel();
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
    EXPECT_TRUE(copy.isCancelled());
    EXPECT_THROW(copy.throwIfCancelled(), WorkCancelled);

    copy.cancel();  // already cancelled: no callback runs again
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
    removeFirst();  // removers of callbacks that already ran do nothing
}

// A late listener would otherwise miss the cancel for good. The callback runs inside onCancel(),
// so the count is 1 before a remover is even returned.
TEST(WorkCancellation, OnCancelOfACancelledTokenRunsAtOnceAndItsRemoverDoesNothing) {
    WorkCancellation token;
    token.cancel();
    int calls = 0;
    auto remove = token.onCancel([&] { ++calls; });
    EXPECT_EQ(calls, 1);
    remove();
    token.cancel();
    EXPECT_EQ(calls, 1);
}

TEST(WorkCancellation, CallbacksMayUseTheTokenAndAThrowingCallbackDoesNotStopTheOthers) {
    WorkCancellation token;
    std::function<void()> removeSelf;
    int later = 0;
    // Captures removeSelf by reference because it is assigned only after onCancel() returns. That
    // is in time, as the callback first runs at cancel().
    removeSelf = token.onCancel([&] {
        EXPECT_TRUE(token.isCancelled());
        removeSelf();  // must not deadlock
        throw std::runtime_error("callback failed");
    });
    auto keep = token.onCancel([&] { ++later; });
    // The exception reaches the caller of cancel() only after the remaining callbacks have run:
    // the one registered after the throwing one is still counted.
    EXPECT_THROW(token.cancel(), std::runtime_error);
    EXPECT_EQ(later, 1);
}

TEST(RunCancellableWorker, AnswersTheValueFromAnotherThread) {
    WorkCancellation token;
    const auto callerThread = std::this_thread::get_id();
    QFuture<std::string> future = runCancellableWorker(
        [callerThread](int value) {
            EXPECT_NE(std::this_thread::get_id(), callerThread);
            return std::to_string(value * 2);
        },
        21, token);
    ASSERT_TRUE(waitUntil([&] { return future.isFinished(); }));
    EXPECT_EQ(future.result(), "42");

    token.cancel();  // the finished call no longer listens to the token
    EXPECT_EQ(future.result(), "42");
}

TEST(RunCancellableWorker, ACancelledTokenFailsWithoutStartingTheWorker) {
    WorkCancellation token;
    token.cancel();
    auto started = std::make_shared<std::atomic<bool>>(false);
    // The future is already settled when the call returns, so the test asserts it without waiting.
    QFuture<int> future = runCancellableWorker(
        [started](int value) {
            started->store(true);
            return value;
        },
        1, token);
    ASSERT_TRUE(future.isFinished());
    EXPECT_THROW(future.result(), WorkCancelled);
    // Gives a wrongly started worker time to set the flag. The flag is shared, so such a worker
    // could still write to it after the test has ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(started->load());
}

TEST(RunCancellableWorker, CancellingWhileTheWorkerRunsFailsAtOnceAndDiscardsItsLaterResult) {
    WorkCancellation token;
    // Cancelling does not stop the worker, which may outlive the future. It therefore holds shared
    // copies of what it uses instead of references to locals.
    auto release = std::make_shared<std::promise<void>>();
    auto running = std::make_shared<std::promise<void>>();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::shared_future<void> releaseSignal = release->get_future().share();
    std::future<void> runningSignal = running->get_future();
    QFuture<int> future = runCancellableWorker(
        [releaseSignal, running, finished](int value) {
            running->set_value();
            releaseSignal.wait();
            finished->store(true);
            return value;
        },
        7, token);
    // Makes sure the function is really running; otherwise the cancel might hit a worker that had
    // not started, which is a different case.
    runningSignal.wait();
    EXPECT_FALSE(future.isFinished());

    token.cancel();
    ASSERT_TRUE(future.isFinished());  // settled inside cancel(), not when the worker ends
    EXPECT_THROW(future.result(), WorkCancelled);

    release->set_value();
    ASSERT_TRUE(waitUntil([&] { return finished->load(); }));
    // The flag is set just before the function returns, so this short wait lets the value 7 reach
    // the runner, which must drop it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(future.resultCount(), 0);
    EXPECT_THROW(future.result(), WorkCancelled);
}

TEST(RunCancellableWorker, AFailingFunctionPassesItsExceptionOn) {
    WorkCancellation token;
    // The exception crosses threads with its type and text intact: the prefix joined with the
    // argument "x".
    QFuture<int> future = runCancellableWorker(
        [](const std::string& text) -> int { throw std::invalid_argument("bad telemetry: " + text); }, std::string("x"),
        token);
    ASSERT_TRUE(waitUntil([&] { return future.isFinished(); }));
    try {
        future.result();
        FAIL() << "expected the function's exception";
    } catch (const std::invalid_argument& failure) {
        EXPECT_STREQ(failure.what(), "bad telemetry: x");
    }
}

TEST(RunCancellableWorker, PendingValuesAreWaitedForAndOneWithoutAValueFails) {
    WorkCancellation token;
    // A function may itself answer a future. The runner waits for it and passes on the inner
    // value: 4 + 1 = 5.
    QFuture<int> answered = runCancellableWorker(
        [](int value) {
            QPromise<int> promise;
            promise.start();
            promise.addResult(value + 1);
            promise.finish();
            return promise.future();
        },
        4, token);
    // The inner future finishes normally but holds no result. An int is expected, so this becomes
    // an error and not an empty answer.
    QFuture<int> empty = runCancellableWorker(
        [](int) {
            QPromise<int> promise;
            promise.start();
            promise.finish();
            return promise.future();
        },
        0, token);
    // A void function has no value to miss, so finishing without one is a success here.
    QFuture<void> done = runCancellableWorker([](int) {}, 0, token);
    ASSERT_TRUE(waitUntil([&] { return answered.isFinished() && empty.isFinished() && done.isFinished(); }));
    EXPECT_EQ(answered.result(), 5);
    EXPECT_NO_THROW(done.waitForFinished());
    try {
        empty.result();
        FAIL() << "expected a state error";
    } catch (const StateError& failure) {
        EXPECT_STREQ(failure.what(), "Background work exited without a result");
    }
}
