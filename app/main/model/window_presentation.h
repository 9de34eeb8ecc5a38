#pragma once

#include "main/model/launch_window_options.h"

namespace orvelle {

namespace channels {
class WindowManager;
}

// Presents the main window with `options`: a window left full screen, maximised or minimised
// is brought back to a normal window first (a size set on a maximised window would only apply
// once it is restored), then it is sized, centred when asked, given its minimum size, shown and
// focused.
void presentWindow(channels::WindowManager& window, const LaunchWindowOptions& options);

}  // namespace orvelle
