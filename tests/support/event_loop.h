#pragma once

#include <functional>

class QDialog;

namespace orvelle::testing {

// Runs the Qt event loop until `done` returns true or `timeoutMs` passes; returns `done()`. The
// default is generous because it only bounds a failing wait: a passing one returns at once, and a
// sanitizer build on a busy machine can take seconds for what is instant otherwise.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 20000);

// Processes the events already queued (posted replies, queued calls) without waiting.
void drainEvents();

// The visible top-level dialog with this object name, waited for; null when none shows in time.
QDialog* waitForDialog(const char* objectName, int timeoutMs = 20000);

}  // namespace orvelle::testing
