#pragma once

#include <functional>

class QMenu;

namespace orvelle::testing {

// Runs `step` on the next menu once it shows (the timeline's menus open after the press that asks
// for them has been delivered); gives up after a few seconds without one.
void whenMenuShows(std::function<void(QMenu&)> step);

}  // namespace orvelle::testing
