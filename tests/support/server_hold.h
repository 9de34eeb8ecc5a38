#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace orvelle::testing {

// Holds the test server's handlers that wait on it (a reply's `beforeAnswer` or `midBody`) until
// it is released, at the latest when it goes: declared after the server, it lets the server stop.
struct ServerHold {
    std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);
    std::function<void()> wait() const {
        return [released = released] {
            while (!released->load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        };
    }
    void release() const { released->store(true); }
    ~ServerHold() { release(); }
};

}  // namespace orvelle::testing
