/*
 * Readies and shows the main window at launch; a state is undone only when the window reports it,
 * so an already normal window goes straight to sizing.
 */
#include "main/model/window_presentation.h"

#include "channels/window_manager.h"

namespace orvelle {

void presentWindow(channels::WindowManager& window, const LaunchWindowOptions& options) {
    if (window.isFullScreen()) {
        window.setFullScreen(false);
    }
    if (window.isMaximized()) {
        window.unmaximize();
    }
    if (window.isMinimized()) {
        window.restore();
    }
    window.setSize(options.size);
    if (options.centred) {
        window.center();
    }
    window.setMinimumSize(options.minimumSize);
    window.show();
    window.focus();
}

}  // namespace orvelle
