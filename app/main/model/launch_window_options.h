#pragma once

#include <QPointF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace orvelle {

// What start-up asks of the main window before it is shown (logical pixels).
struct LaunchWindowOptions {
    QSizeF size;
    bool centred = true;
    QSizeF minimumSize;

    bool operator==(const LaunchWindowOptions&) const = default;
};

// One display as the screen query reports it: its full size and, when known, the position and
// size of its visible area (the area without panels and docks).
struct DisplayFacts {
    QSizeF size;
    std::optional<QPointF> visiblePosition;
    std::optional<QSizeF> visibleSize;
};

// The screen facts start-up sizes the window from. Any call may throw; the caller falls back.
class ScreenFacts {
public:
    virtual ~ScreenFacts() = default;
    virtual DisplayFacts primaryDisplay() = 0;
    virtual std::vector<DisplayFacts> displays() = 0;
    virtual QPointF cursorPosition() = 0;
};

// The options used when the display cannot be read: 1280 x 760, minimum 1024 x 640.
LaunchWindowOptions fallbackLaunchWindowOptions();

// The studio window for a display area of `width` x `height`: 32 smaller than the area within
// 640 x 480 .. 1440 x 920, its minimum 1024 x 640 or the size when that is smaller.
LaunchWindowOptions windowOptionsForArea(double width, double height);

// The first display whose visible rectangle holds the cursor (left and top edges inside, right
// and bottom outside), else the primary display.
DisplayFacts displayUnderCursor(ScreenFacts& screens);

// The studio window for the display under the cursor. Never throws: a failing query, or a
// display without a positive finite area, gives the fallback.
LaunchWindowOptions launchWindowOptions(ScreenFacts& screens);

// The fixed window of each diagnostic harness.
LaunchWindowOptions nativeExportHarnessWindowOptions();
LaunchWindowOptions compositionHarnessWindowOptions();
LaunchWindowOptions nativePreviewHarnessWindowOptions();

}  // namespace orvelle
