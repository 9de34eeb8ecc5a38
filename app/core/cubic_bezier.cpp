#include "core/cubic_bezier.h"

#include <cmath>

#include "core/clamp.h"

namespace orvelle {

namespace {

// One coordinate of the curve at parameter s, with end points 0 and 1 and control values a and b.
double coordinateAt(double a, double b, double s) {
    const double rest = 1.0 - s;
    return 3.0 * rest * rest * s * a + 3.0 * rest * s * s * b + s * s * s;
}

double slopeAt(double a, double b, double s) {
    const double rest = 1.0 - s;
    return 3.0 * rest * rest * a + 6.0 * rest * s * (b - a) + 3.0 * s * s * (1.0 - b);
}

}  // namespace

double cubicBezierTiming(double x1, double y1, double x2, double y2, double x) {
    x = clampDouble(x, 0.0, 1.0);
    if (x <= 0.0 || x >= 1.0) {
        return x;
    }
    constexpr double tolerance = 1e-9;
    double s = x;
    for (int step = 0; step < 8; ++step) {
        const double error = coordinateAt(x1, x2, s) - x;
        if (std::abs(error) < tolerance) {
            return coordinateAt(y1, y2, s);
        }
        const double slope = slopeAt(x1, x2, s);
        if (std::abs(slope) < 1e-6) {
            break;
        }
        s -= error / slope;
        if (s < 0.0 || s > 1.0) {
            break;
        }
    }
    // x(s) rises from 0 to 1 when x1 and x2 lie in [0, 1], so bisection always closes in.
    double low = 0.0;
    double high = 1.0;
    s = x;
    for (int step = 0; step < 60 && high - low > tolerance; ++step) {
        const double value = coordinateAt(x1, x2, s);
        if (value < x) {
            low = s;
        } else {
            high = s;
        }
        s = 0.5 * (low + high);
    }
    return coordinateAt(y1, y2, s);
}

}  // namespace orvelle
