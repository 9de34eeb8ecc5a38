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

double easeBackOut(double x) {
    const double d = clampUnit(x) - 1.0;
    return 1.0 + 2.70158 * d * d * d + 1.70158 * d * d;
}

double easeBackIn(double x) {
    const double v = clampUnit(x);
    return 2.70158 * v * v * v - 1.70158 * v * v;
}

}  // namespace orvelle
