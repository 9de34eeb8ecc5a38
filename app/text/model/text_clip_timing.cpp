/*
 * Divides a clip's length into entering, holding and leaving, after turning negative or NaN
 * lengths into zero.
 */
#include "text/model/text_clip_timing.h"

#include <algorithm>
#include <cmath>

namespace orvelle {
namespace {

constexpr double kHoldMs = 2000.0;

// max(0, v) that also turns NaN into 0.
double textClipTimingNonNegative(double value) {
    return value > 0.0 ? value : 0.0;
}

}  // namespace

TextPhaseDurations TextPhaseDurations::split(double inMs, double outMs, double clipMs) {
    const double clip = textClipTimingNonNegative(clipMs);
    if (clip == 0.0) {
        return {};
    }
    const double in = textClipTimingNonNegative(inMs);
    const double out = textClipTimingNonNegative(outMs);
    const double total = in + kHoldMs + out;
    // The hold counts as 2000 ms here: with 500 ms in and out, a 1500 ms clip gets share 0.5, so
    // 250, 1000 and 250.
    if (clip < total) {
        const double share = clip / total;
        return {in * share, kHoldMs * share, out * share};
    }
    return {std::min(in, clip), std::max(0.0, clip - in - out), std::min(out, clip)};
}

}  // namespace orvelle
