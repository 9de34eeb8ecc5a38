#pragma once

namespace orvelle {

// The y of a timing curve (the cubic Bézier from (0, 0) to (1, 1) with control points (x1, y1) and
// (x2, y2), x1 and x2 in [0, 1]) at horizontal position x in [0, 1]. Solves the curve's parameter for
// x by Newton's method, falling back to bisection where the slope is too flat to trust. x outside
// [0, 1] is taken at the nearer end; NaN gives 1.
double cubicBezierTiming(double x1, double y1, double x2, double y2, double x);

}  // namespace orvelle
