#include "overlays/model/reset_points.h"

#include <algorithm>
#include <cmath>

namespace orvelle {

std::vector<double> normalizedResetPoints(std::vector<double> points) {
    for (double& point : points) {
        point = std::isfinite(point) ? std::max(point, 0.0) : 0.0;
    }
    std::sort(points.begin(), points.end());
    std::vector<double> kept;
    kept.reserve(points.size());
    for (const double point : points) {
        // Compared with the last point kept, not the previous input, so a run of close points
        // cannot creep forward in steps of 0.5 ms.
        if (kept.empty() || point - kept.back() > 0.5) {
            kept.push_back(point);
        }
    }
    return kept;
}

}  // namespace orvelle
