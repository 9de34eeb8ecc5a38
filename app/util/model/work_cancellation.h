#pragma once

#include <functional>
#include <memory>
#include <stdexcept>

#include "core/work_cancelled.h"

namespace orvelle {

// The cancellation token of long work. A token goes once from live to cancelled.
//
// Copies share one token (like a shared pointer), so a token can be handed by value to a worker
// while the owner keeps the right to cancel it. Every operation is safe from any thread; callbacks
// run on the thread that calls cancel() (or onCancel() once the token is cancelled), outside the
// token's lock, so a callback may use the token again (remove itself, check the flag).
class WorkCancellation {
public:
    WorkCancellation();

    bool isCancelled() const;

    // Sets the flag, then calls every registered callback in registration order and forgets them.
    // Does nothing on a token that is already cancelled. When callbacks throw, all of them still
    // run and the first exception is passed on afterwards.
    void cancel() const;

    // Registers `callback` for cancel(); on a cancelled token calls it at once instead. The result
    // removes the callback again (nothing when it already ran or was removed); it may outlive the token.
    [[nodiscard]] std::function<void()> onCancel(std::function<void()> callback) const;

    // Throws WorkCancelled when the token is cancelled.
    void throwIfCancelled() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace orvelle
