#pragma once

#include <functional>

// The two lenses of a dual-lens pair are decoded by readers of their own, one after the other on
// the calling thread they take the sum of both decodes; side by side, about the longer one. A
// paused seek or a playback tick needs both before it draws, so it reads them together.

namespace orvelle::runner {

// Runs `front` on this thread and `back` on a thread of its own beside it, and returns when both
// are done. Without a thread (the system refuses one) `back` runs after `front` here. The two
// must touch nothing in common.
void ReadLensPairTogether(const std::function<void()>& front, const std::function<void()>& back);

}  // namespace orvelle::runner
