#pragma once

#include <functional>

class QObject;

namespace orvelle {

// Runs `task` after the current frame: on a later turn of the UI thread's event loop, once the
// gesture or notification being handled now has unwound; never when `context` is gone by then.
// Models take one so that tests decide when a frame ends.
using AfterThisFrame = std::function<void(QObject* context, std::function<void()> task)>;

// The real one: a zero-delay timer on `context`.
AfterThisFrame afterThisFrameTimer();

}  // namespace orvelle
