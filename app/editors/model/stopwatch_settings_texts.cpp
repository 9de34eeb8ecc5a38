/*
 * Maps stopwatch enum values to fixed labels, builds the opacity and marker row texts, and derives
 * the playhead section from a single reading. Marker and reading times count from the clip's
 * start, so the marker row adds that start and the playhead state subtracts it. The functions keep
 * no state, and the returned string views point at literals, so they stay valid for the whole run.
 */
#include "editors/model/stopwatch_settings_texts.h"

#include "core/number_format.h"

namespace orvelle {

std::string_view stopwatchDesignTitle(StopwatchDesign design) {
    switch (design) {
        case StopwatchDesign::compact:
            return "Compact Chronograph";
        case StopwatchDesign::strip:
            return "Chronograph Strip";
        case StopwatchDesign::detailed:
            return "Detailed Chronograph";
    }
    // A value that no case names falls back to the compact title, so the editor never shows an
    // empty one.
    return "Compact Chronograph";
}

std::string_view stopwatchPrecisionLabel(StopwatchPrecision precision) {
    switch (precision) {
        case StopwatchPrecision::seconds:
            return "Seconds";
        case StopwatchPrecision::tenths:
            return "Tenths";
        case StopwatchPrecision::hundredths:
            return "Hundredths";
    }
    return "Tenths";
}

std::string_view stopwatchMarkerActionLabel(StopwatchAction action) {
    switch (action) {
        case StopwatchAction::start:
            return "Start / resume";
        case StopwatchAction::stop:
            return "Stop";
        case StopwatchAction::reset:
            return "Reset";
        case StopwatchAction::restore:
            return "Timing after edit";
    }
    return "Start / resume";
}

std::string stopwatchOpacityText(double opacity) {
    return "Background opacity " + formatFixed(opacity * 100.0, 0) + "%";
}

std::string stopwatchMarkerRowText(const StopwatchMarker& marker, double clipStartMs) {
    // A marker 500 ms into a clip that starts at 1000 ms is listed at 1500 ms, as 00:01.50.
    return std::string(stopwatchMarkerActionLabel(marker.action)) + " \u00B7 " +
           formatStopwatchTime(clipStartMs + marker.timeMs, StopwatchPrecision::hundredths);
}

StopwatchPlayheadState stopwatchPlayheadStateAt(const StopwatchOverlayData& data, const OverlayClip& clip,
                                                double playheadMs) {
    StopwatchPlayheadState state;
    // The reading is taken even when the playhead is outside the clip, and the time passed is
    // negative when it lies before the start.
    state.reading = stopwatchReadingAt(data, playheadMs - clip.timelineStartMs);
    state.readingText = formatStopwatchTime(state.reading.elapsedMs, data.precision());
    // Written so that a playhead that is not a number lies outside.
    state.insideClip = playheadMs >= clip.timelineStartMs && playheadMs <= clip.timelineEndMs;
    // Being outside wins over the reading, so a stopwatch that reads as running there still asks
    // for the playhead to be moved.
    state.statusText = !state.insideClip      ? "Move the playhead into this stopwatch clip."
                       : state.reading.running ? "Running at playhead"
                                               : "Stopped at playhead";
    if (state.reading.running) {
        state.toggleAction = StopwatchAction::stop;
        state.toggleLabel = "Stop here";
    } else {
        state.toggleAction = StopwatchAction::start;
        state.toggleLabel = state.reading.elapsedMs > 0.0 ? "Resume here" : "Start here";
    }
    // At the clip's last instant a running stopwatch can still be stopped, a stopped one not started.
    state.toggleEnabled = state.insideClip && (playheadMs < clip.timelineEndMs || state.reading.running);
    state.resetEnabled = state.insideClip;
    return state;
}

}  // namespace orvelle
