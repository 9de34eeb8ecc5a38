#pragma once

#include <QString>

#include <cstddef>
#include <optional>

// The texts of the reframe controls that depend on the clip's keyframes and on stored numbers.

namespace orvelle {

// A keyframe's time as m:ss: whole seconds of `timeMs` (below 0, and not a number, count as 0),
// minutes without leading zeros, seconds as two digits. 65,900 ms reads 1:05.
QString formatKeyframeClock(double timeMs);

// "Editing keyframe" with a highlighted keyframe; else "1 keyframe", "n keyframes"; else
// "Static view".
QString reframeKeyframeStatusText(std::size_t keyframeCount, bool highlighted);

// The 360 controls' hint. `highlightedOffsetMs` is the highlighted keyframe's time after the
// clip's in-point, when there is one.
QString insta360ReframeHintText(std::size_t keyframeCount, std::optional<double> highlightedOffsetMs);

// A stored value as the slider rows show it: `decimals` places (0: the nearest integer) and the
// suffix; a value that is not finite shows as a dash.
QString reframeValueText(double value, int decimals = 0, const QString& suffix = QString());

}  // namespace orvelle
