/*
 * Replays a stopwatch clip's markers to find the elapsed time at one clip time, and turns such a
 * time into text. The replay keeps nothing between calls: it starts from zero at the first marker
 * and relies on the markers being in ascending time order. The formatter works on whole
 * milliseconds and cuts instead of rounding.
 */
#include "overlays/model/stopwatch_reading.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace orvelle {

StopwatchReading stopwatchReadingAt(const StopwatchOverlayData& data, double clipTimeMs) {
    double elapsedMs = 0.0;
    bool running = false;
    std::optional<double> lastMs;
    for (const auto& marker : data.markers()) {
        // Written as a negation so that a NaN time ends the walk too. Markers after the first
        // later one are not looked at, so an unsorted list loses events.
        if (!(marker.timeMs <= clipTimeMs)) {
            break;
        }
        // The span is added before the action applies, because the running state up to this marker
        // decides whether it counts. Start at 0 and stop at 5000 give 5000; a second start while
        // running keeps the count.
        if (running && lastMs) {
            elapsedMs += marker.timeMs - *lastMs;
        }
        switch (marker.action) {
            case StopwatchAction::start:
                running = true;
                break;
            case StopwatchAction::stop:
                running = false;
                break;
            case StopwatchAction::reset:
                elapsedMs = 0.0;
                running = false;
                break;
            case StopwatchAction::restore:
                elapsedMs = marker.elapsedMs;
                running = marker.running;
                break;
        }
        lastMs = marker.timeMs;
    }
    if (running && lastMs) {
        elapsedMs += clipTimeMs - *lastMs;
    }
    // Clamped only here: a restore to -500 that runs for 2000 ms reads 1500.
    return {.elapsedMs = elapsedMs < 0.0 ? 0.0 : elapsedMs, .running = running};
}

std::string formatStopwatchTime(double elapsedMs, StopwatchPrecision precision) {
    // NaN and negatives show as 0; absurdly large values are capped so the conversion stays defined.
    const double bounded = elapsedMs > 0.0 ? std::min(elapsedMs, 9.0e18) : 0.0;
    const auto totalMs = static_cast<int64_t>(std::trunc(bounded));
    // These are totals, reduced by % 60 when printed: 3723450 ms gives 3723 s, 62 min and 1 h,
    // shown as 1:02:03 with .4 or .45 after it.
    const int64_t seconds = totalMs / 1000;
    const int64_t minutes = totalMs / 60000;
    const int64_t hours = totalMs / 3600000;

    char text[64];
    if (hours == 0) {
        std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(minutes % 60),
                      static_cast<long long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(hours),
                      static_cast<long long>(minutes % 60), static_cast<long long>(seconds % 60));
    }
    std::string result = text;
    switch (precision) {
        case StopwatchPrecision::seconds:
            break;
        case StopwatchPrecision::tenths:
            std::snprintf(text, sizeof text, ".%lld", static_cast<long long>((totalMs / 100) % 10));
            result += text;
            break;
        case StopwatchPrecision::hundredths:
            std::snprintf(text, sizeof text, ".%02lld", static_cast<long long>((totalMs / 10) % 100));
            result += text;
            break;
    }
    return result;
}

}  // namespace orvelle
