/*
 * Chooses the size and minimum size of the main window at start-up. The screen queries give the
 * display under the cursor, its visible area is checked, and the size is derived from it; a
 * failure on the way leads to the fixed fallback. The harness windows ignore the screen.
 */
#include "main/model/launch_window_options.h"

#include <algorithm>
#include <cmath>

namespace orvelle {

namespace {

QSizeF visibleAreaOf(const DisplayFacts& display) {
    return display.visibleSize.value_or(display.size);
}

// Without this check a zero area would be raised to 640 x 480 by the limits instead of giving the
// fallback.
bool usableArea(QSizeF area) {
    return std::isfinite(area.width()) && std::isfinite(area.height()) && area.width() > 0 && area.height() > 0;
}

}  // namespace

LaunchWindowOptions fallbackLaunchWindowOptions() {
    return LaunchWindowOptions{QSizeF(1280, 760), true, QSizeF(1024, 640)};
}

// An area of 1920 x 1080 gives 1440 x 920, and 800 x 600 gives 768 x 568 with the same minimum.
// The lower limits win on tiny areas: 600 x 400 gives 640 x 480.
LaunchWindowOptions windowOptionsForArea(double width, double height) {
    const double windowWidth = std::min(1440.0, std::max(640.0, width - 32));
    const double windowHeight = std::min(920.0, std::max(480.0, height - 32));
    return LaunchWindowOptions{QSizeF(windowWidth, windowHeight), true,
                               QSizeF(std::min(1024.0, windowWidth), std::min(640.0, windowHeight))};
}

DisplayFacts displayUnderCursor(ScreenFacts& screens) {
    const DisplayFacts primary = screens.primaryDisplay();
    const std::vector<DisplayFacts> all = screens.displays();
    const QPointF cursor = screens.cursorPosition();
    for (const auto& display : all) {
        // A display without a known position is taken to start at (0, 0).
        const QPointF origin = display.visiblePosition.value_or(QPointF(0, 0));
        const QSizeF area = visibleAreaOf(display);
        // Half-open edges give a shared border to one display: between two side by side, 1920 wide
        // each, x = 1920 belongs to the right one.
        if (cursor.x() >= origin.x() && cursor.y() >= origin.y() && cursor.x() < origin.x() + area.width() &&
            cursor.y() < origin.y() + area.height()) {
            return display;
        }
    }
    return primary;
}

LaunchWindowOptions launchWindowOptions(ScreenFacts& screens) {
    try {
        const QSizeF area = visibleAreaOf(displayUnderCursor(screens));
        if (!usableArea(area)) {
            return fallbackLaunchWindowOptions();
        }
        return windowOptionsForArea(area.width(), area.height());
    } catch (...) {
        return fallbackLaunchWindowOptions();
    }
}

LaunchWindowOptions nativeExportHarnessWindowOptions() {
    return LaunchWindowOptions{QSizeF(720, 360), true, QSizeF(480, 240)};
}

LaunchWindowOptions compositionHarnessWindowOptions() {
    return LaunchWindowOptions{QSizeF(1100, 800), true, QSizeF(640, 480)};
}

LaunchWindowOptions nativePreviewHarnessWindowOptions() {
    return LaunchWindowOptions{QSizeF(1100, 1000), true, QSizeF(640, 480)};
}

}  // namespace orvelle
