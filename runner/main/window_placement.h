#pragma once

#include <optional>

#include <QPoint>
#include <QSize>

class QScreen;

namespace orvelle::runner {

// Where the main window first appears, in logical pixels (Qt scales them to the screen).
QPoint initialWindowOrigin(const QScreen* primaryScreen);

// The first size of the main window from the primary screen's work area (the screen without
// panels and docks): 32 pixels smaller in each direction, at least 640 x 480 and at most
// 1440 x 920; 1280 x 760 when the work area is unknown.
QSize windowSizeForWorkArea(const std::optional<QSize>& workArea);

// The work area of `primaryScreen`, or nothing without a screen.
std::optional<QSize> workAreaOf(const QScreen* primaryScreen);

}  // namespace orvelle::runner
