#pragma once

#include <cstddef>
#include <vector>

namespace orvelle {

// The value of a time-ordered list at time t: the first value at or before the first time, the
// last at or after the last time, else the straight-line blend of the two points around t (found
// by binary search). Two points closer in time than `minimumGap` give the earlier one's value
// instead of a blend. An empty list gives `empty`. `timeOf` and `valueOf` read a point.
template <typename Point, typename TimeOf, typename ValueOf>
double seriesValueAt(const std::vector<Point>& points, double t, TimeOf timeOf, ValueOf valueOf, double minimumGap,
                     double empty = 0.0) {
    if (points.empty()) {
        return empty;
    }
    if (!(t > timeOf(points.front()))) {
        return valueOf(points.front());
    }
    if (!(t < timeOf(points.back()))) {
        return valueOf(points.back());
    }
    size_t lo = 0;
    size_t hi = points.size() - 1;
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        if (t < timeOf(points[mid])) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    const double dt = timeOf(points[hi]) - timeOf(points[lo]);
    if (!(dt > minimumGap)) {
        return valueOf(points[lo]);
    }
    double fraction = (t - timeOf(points[lo])) / dt;
    fraction = fraction < 0.0 ? 0.0 : (fraction > 1.0 ? 1.0 : fraction);
    return valueOf(points[lo]) + (valueOf(points[hi]) - valueOf(points[lo])) * fraction;
}

}  // namespace orvelle
