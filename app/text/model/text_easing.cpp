#include "text/model/text_easing.h"

#include <cmath>

namespace orvelle {

double clampUnit(double x) {
    if (std::isnan(x)) {
        return x;
    }
    if (x <= 0.0) {
        return 0.0;
    }
    return x > 1.0 ? 1.0 : x;
}

double easeBounceOut(double x) {
    const double v = clampUnit(x);
    constexpr double k = 7.5625;
    if (v < 0.36363636363636365) {
        return k * v * v;
    }
    if (v < 0.7272727272727273) {
        const double d = v - 0.5454545454545454;
        return k * d * d + 0.75;
    }
    if (v < 0.9090909090909091) {
        const double d = v - 0.8181818181818182;
        return k * d * d + 0.9375;
    }
    const double d = v - 0.9545454545454546;
    return k * d * d + 0.984375;
}

double easeElasticOut(double x) {
    const double v = clampUnit(x);
    if (v == 0.0 || v == 1.0) {
        return v;
    }
    return std::pow(2.0, -10.0 * v) * std::sin((10.0 * v - 0.75) * 2.0943951023931953) + 1.0;
}

// The overshoot curves are (c + 1)·x³ − c·x² with c = 1.70158, written as x²·(c·(x − 1) + x) so
// that the factor in brackets is exactly 1 at x = 1 and the ends come out as exact 0 and 1.
constexpr double kBackOvershoot = 1.70158;

double easeBackOut(double x) {
    const double d = clampUnit(x) - 1.0;
    return 1.0 + d * d * (kBackOvershoot * (d + 1.0) + d);
}

double easeBackIn(double x) {
    const double v = clampUnit(x);
    return v * v * (kBackOvershoot * (v - 1.0) + v);
}

}  // namespace orvelle
