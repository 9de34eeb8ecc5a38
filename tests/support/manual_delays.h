#pragma once

#include <QFuture>
#include <QPromise>

#include <functional>
#include <memory>
#include <vector>

namespace orvelle::testing {

// Delays the test fires by hand, for models whose timers are an injected "pause of n ms": each
// pending one is a promise with its length.
struct ManualDelays {
    struct Pending {
        int delayMs;
        std::shared_ptr<QPromise<void>> promise;
    };
    std::vector<Pending> pending;

    std::function<QFuture<void>(int delayMs)> delay() {
        return [this](int delayMs) {
            auto promise = std::make_shared<QPromise<void>>();
            promise->start();
            pending.push_back({delayMs, promise});
            return promise->future();
        };
    }
    int count(int delayMs) const {
        int found = 0;
        for (const Pending& entry : pending) {
            found += entry.delayMs == delayMs ? 1 : 0;
        }
        return found;
    }
    // Fires every pending delay of that length; answers how many. Continuations attached with a
    // context run when the event loop next turns.
    int fire(int delayMs) {
        std::vector<Pending> due;
        std::erase_if(pending, [&](const Pending& entry) {
            if (entry.delayMs != delayMs) {
                return false;
            }
            due.push_back(entry);
            return true;
        });
        for (const Pending& entry : due) {
            entry.promise->finish();
        }
        return static_cast<int>(due.size());
    }
};

}  // namespace orvelle::testing
