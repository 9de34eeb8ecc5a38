#pragma once

#include <string>

#include "overlays/model/stopwatch_overlay_data.h"

namespace orvelle {

// The value a stopwatch shows at one clip time, and whether it runs then.
struct StopwatchReading {
    double elapsedMs = 0.0;  // never negative
    bool running = false;

    bool operator==(const StopwatchReading&) const = default;
};

// Walks the markers (ascending time) up to and including `clipTimeMs`: while running, the time
// between markers adds up; start runs, stop halts, reset zeroes and halts, restore sets the
// marker's value and running state. Before the first marker the reading is (0, stopped).
StopwatchReading stopwatchReadingAt(const StopwatchOverlayData& data, double clipTimeMs);

// "mm:ss" below one hour and "H:mm:ss" from then on (hours unpadded and unlimited), followed by
// ".d" for tenths or ".dd" for hundredths. Negative times show as 0; fractions of a millisecond
// are dropped.
std::string formatStopwatchTime(double elapsedMs, StopwatchPrecision precision);

}  // namespace orvelle
