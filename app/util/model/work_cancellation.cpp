/*
 * Shares one flag and one callback map between the copies of a token. onCancel() checks the flag
 * and stores its callback under the same lock with which cancel() sets the flag and takes the map,
 * so a callback registered during a cancel is either taken by it or run at once. Callbacks run
 * only after that lock is released, because a remover called from inside one locks the same mutex.
 */
#include "util/model/work_cancellation.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <utility>

namespace orvelle {

struct WorkCancellation::State {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;  // guards callbacks and nextId; `cancelled` changes only while it is held
    std::map<std::uint64_t, std::function<void()>> callbacks;  // keyed by registration order
    std::uint64_t nextId = 0;
};

WorkCancellation::WorkCancellation() : state_(std::make_shared<State>()) {}

bool WorkCancellation::isCancelled() const { return state_->cancelled.load(); }

void WorkCancellation::cancel() const {
    std::map<std::uint64_t, std::function<void()>> toCall;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled.load()) {
            return;
        }
        state_->cancelled.store(true);
        // From here on a remover finds nothing to erase, so a callback already taken still runs.
        toCall.swap(state_->callbacks);
    }
    std::exception_ptr firstFailure;
    for (auto& [id, callback] : toCall) {
        try {
            callback();
        } catch (...) {
            if (!firstFailure) {
                firstFailure = std::current_exception();
            }
        }
    }
    if (firstFailure) {
        std::rethrow_exception(firstFailure);
    }
}

std::function<void()> WorkCancellation::onCancel(std::function<void()> callback) const {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->cancelled.load()) {
            const std::uint64_t id = state_->nextId++;
            state_->callbacks.emplace(id, std::move(callback));
            // The weak pointer keeps a leftover remover from holding the state alive.
            return [weakState = std::weak_ptr<State>(state_), id] {
                if (const auto state = weakState.lock()) {
                    std::lock_guard removeLock(state->mutex);
                    state->callbacks.erase(id);
                }
            };
        }
    }
    callback();
    return [] {};
}

void WorkCancellation::throwIfCancelled() const {
    if (isCancelled()) {
        throw WorkCancelled();
    }
}

}  // namespace orvelle
