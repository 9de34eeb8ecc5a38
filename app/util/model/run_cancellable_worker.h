#pragma once

#include <QFuture>
#include <QPromise>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "core/state_error.h"
#include "util/model/work_cancellation.h"

namespace orvelle {

// The failure of a worker whose function handed back a pending value that ended without one.
inline constexpr const char* kBackgroundWorkExitedWithoutResult = "Background work exited without a result";

namespace detail {

template <typename T>
struct WorkerValue {
    using type = T;
    static constexpr bool pending = false;
};

template <typename T>
struct WorkerValue<QFuture<T>> {
    using type = T;
    static constexpr bool pending = true;
};

// The one-shot completion of one runCancellableWorker call, shared by the caller, the token's
// cancel callback and the worker thread: the first outcome settles it, later ones are ignored.
template <typename Result>
class WorkerCompletion {
public:
    WorkerCompletion() { promise_.start(); }

    QFuture<Result> future() { return promise_.future(); }

    template <typename... Value>
    void settleValue(Value&&... value) {
        if (!claim()) {
            return;
        }
        if constexpr (!std::is_void_v<Result>) {
            promise_.addResult(std::forward<Value>(value)...);
        }
        promise_.finish();
        releaseCancelCallback();
    }

    void settleFailure(std::exception_ptr failure) {
        if (!claim()) {
            return;
        }
        promise_.setException(failure);
        promise_.finish();
        releaseCancelCallback();
    }

    bool isSettled() {
        std::lock_guard lock(mutex_);
        return settled_;
    }

    // Keeps the remover of the token callback until the completion settles; runs it at once when
    // the completion has already settled.
    void holdCancelCallback(std::function<void()> remove) {
        {
            std::lock_guard lock(mutex_);
            if (!settled_) {
                removeCancelCallback_ = std::move(remove);
                return;
            }
        }
        remove();
    }

private:
    // Only the caller that claims the completion touches the promise afterwards.
    bool claim() {
        std::lock_guard lock(mutex_);
        if (settled_) {
            return false;
        }
        settled_ = true;
        return true;
    }

    void releaseCancelCallback() {
        std::function<void()> remove;
        {
            std::lock_guard lock(mutex_);
            remove.swap(removeCancelCallback_);
        }
        if (remove) {
            remove();
        }
    }

    std::mutex mutex_;  // guards settled_ and removeCancelCallback_
    bool settled_ = false;
    std::function<void()> removeCancelCallback_;
    QPromise<Result> promise_;
};

template <typename Result, typename Function, typename Argument>
void runWorkerBody(const std::shared_ptr<WorkerCompletion<Result>>& completion, Function& function,
                   Argument argument) {
    using Produced = std::invoke_result_t<Function&, Argument>;
    try {
        if constexpr (WorkerValue<Produced>::pending) {
            Produced pending = std::invoke(function, std::move(argument));
            pending.waitForFinished();
            bool hasValue = false;
            if constexpr (std::is_void_v<Result>) {
                hasValue = pending.isFinished() && !pending.isCanceled();
                if (hasValue) {
                    completion->settleValue();
                }
            } else {
                hasValue = pending.resultCount() > 0;
                if (hasValue) {
                    completion->settleValue(pending.result());
                }
            }
            if (!hasValue) {
                completion->settleFailure(std::make_exception_ptr(StateError(kBackgroundWorkExitedWithoutResult)));
            }
        } else if constexpr (std::is_void_v<Result>) {
            std::invoke(function, std::move(argument));
            completion->settleValue();
        } else {
            completion->settleValue(std::invoke(function, std::move(argument)));
        }
    } catch (...) {
        completion->settleFailure(std::current_exception());
    }
}

}  // namespace detail

// Runs `function(argument)` on a new background thread and answers its value (a function that
// returns a QFuture<T> is waited for on that thread and answers T).
//
// The function and its argument are moved to the worker and share nothing with the caller; pass
// the token inside the argument when the function should stop early on its own. Outcomes, exactly
// one per call:
// - the token is already cancelled: fails with WorkCancelled and no thread is started;
// - the function returns: its value;
// - the function throws: that exception, unchanged;
// - a pending value ends without a value: StateError "Background work exited without a result";
// - the token is cancelled meanwhile: fails with WorkCancelled at once, on the cancelling thread;
//   the thread's later result is discarded (a thread cannot be stopped from outside, so a function
//   that ignores the token runs to its end unobserved).
// The returned future settles from the worker thread; attach continuations with a context object
// (`.then(this, ...)`) to come back to the UI thread.
template <typename Function, typename Argument>
auto runCancellableWorker(Function function, Argument argument, const WorkCancellation& token)
    -> QFuture<typename detail::WorkerValue<std::invoke_result_t<Function&, Argument>>::type> {
    using Result = typename detail::WorkerValue<std::invoke_result_t<Function&, Argument>>::type;
    auto completion = std::make_shared<detail::WorkerCompletion<Result>>();
    QFuture<Result> future = completion->future();
    if (token.isCancelled()) {
        completion->settleFailure(std::make_exception_ptr(WorkCancelled()));
        return future;
    }
    completion->holdCancelCallback(token.onCancel(
        [completion] { completion->settleFailure(std::make_exception_ptr(WorkCancelled())); }));
    if (completion->isSettled()) {
        return future;  // cancelled between the check and the registration
    }
    try {
        std::thread([completion, function = std::move(function), argument = std::move(argument)]() mutable {
            detail::runWorkerBody<Result>(completion, function, std::move(argument));
        }).detach();
    } catch (const std::system_error&) {
        completion->settleFailure(std::current_exception());
    }
    return future;
}

}  // namespace orvelle
