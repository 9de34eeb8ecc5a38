/*
 * Computes the main window's first position and size from the primary screen, with fixed fallbacks
 * when there is none.
 */
#include "main/window_placement.h"

#include <algorithm>

#include <QScreen>

namespace orvelle::runner {

QPoint initialWindowOrigin(const QScreen* primaryScreen) {
    const QPoint screenOrigin = primaryScreen ? primaryScreen->geometry().topLeft() : QPoint();
    return screenOrigin + QPoint(10, 10);
}

QSize windowSizeForWorkArea(const std::optional<QSize>& workArea) {
    if (!workArea) {
        return {1280, 760};
    }
    // A 1366 x 768 work area gives 1334 x 736; 1920 x 1080 hits both upper limits and gives 1440 x
    // 920.
    return {std::min(1440, std::max(640, workArea->width() - 32)),
            std::min(920, std::max(480, workArea->height() - 32))};
}

std::optional<QSize> workAreaOf(const QScreen* primaryScreen) {
    if (!primaryScreen) {
        return std::nullopt;
    }
    return primaryScreen->availableGeometry().size();
}

}  // namespace orvelle::runner
