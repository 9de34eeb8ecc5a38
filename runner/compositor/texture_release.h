#pragma once

#include <chrono>
#include <functional>
#include <memory>

// The late release of a disposed session's texture: the engine may still be painting the last
// picture, so the texture stays registered for a while and is released on the UI thread afterwards,
// or during teardown when the queue shuts down first. Either way the release runs once.

namespace orvelle::runner {

class MainThreadWorkQueue;

// Registers `release` as a shutdown handler of `queue` and starts a detached thread that, `delay`
// after now, posts it to the queue. Without a queue the release runs now. When the thread cannot
// start, the queue's shutdown runs it.
void ScheduleDeferredTextureRelease(const std::shared_ptr<MainThreadWorkQueue>& queue, std::function<void()> release,
                                    std::chrono::milliseconds delay);

}  // namespace orvelle::runner
