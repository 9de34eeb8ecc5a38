#pragma once

namespace orvelle {

// The easing curves of text animation, one home for the classic painter, the expression
// functions and the animated-text presets. Each takes its argument as given unless it says so.

// x² (3 − 2x): the smooth step between 0 and 1.
inline double easeSmooth(double x) {
    return x * x * (3.0 - 2.0 * x);
}

// 1 − (1 − x)³.
inline double easeOutCubic(double x) {
    const double rest = 1.0 - x;
    return 1.0 - rest * rest * rest;
}

// 4x³ below one half, else 1 − (2 − 2x)³ / 2.
inline double easeInOutCubic(double x) {
    if (x < 0.5) {
        return 4.0 * x * x * x;
    }
    const double rest = 2.0 - 2.0 * x;
    return 1.0 - rest * rest * rest / 2.0;
}

// x kept in [0, 1] for the curves below: NaN stays NaN, below 0 (and −0) gives 0.
double clampUnit(double x);

// Bounce-out easing (k = 7.5625), x kept in [0, 1].
double easeBounceOut(double x);
// Elastic-out easing, x kept in [0, 1]; exactly 0 and 1 at the ends.
double easeElasticOut(double x);
// 1 + 2.70158 (x − 1)³ + 1.70158 (x − 1)², x kept in [0, 1]: overshoots past 1 before settling.
double easeBackOut(double x);
// 2.70158 x³ − 1.70158 x², x kept in [0, 1]: pulls back below 0 before leaving.
double easeBackIn(double x);

}  // namespace orvelle
