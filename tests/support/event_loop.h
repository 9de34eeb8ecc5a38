#pragma once

#include <functional>

namespace orvelle::testing {

// Runs the Qt event loop until `done` returns true or `timeoutMs` passes; returns `done()`.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Processes the events already queued (posted replies, queued calls) without waiting.
void drainEvents();

}  // namespace orvelle::testing
