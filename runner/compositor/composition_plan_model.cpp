#include "compositor/composition_plan_model.h"

#include <algorithm>

namespace orvelle::runner {

bool IsFlat(const PlanSource& source) { return source.sourceKind == "flat"; }

bool IsInsta360DualFisheye(const PlanSource& source) { return source.sourceKind == "insta360DualFisheye"; }

bool IsStitchedEquirectangular(const PlanSource& source) { return source.sourceKind == "stitchedEquirectangular"; }

bool IsGoProMaxRaw(const PlanSource& source) { return source.sourceKind == "goproMaxRaw"; }

bool IsSpherical(const PlanSource& source) {
    return IsInsta360DualFisheye(source) || IsStitchedEquirectangular(source) || IsGoProMaxRaw(source);
}

bool IsPlaceholder(const PlanSource& source) { return source.sourceKind == "placeholder" || !source.available; }

double ProgressAt(const PlanTransition& transition, int64_t timelineUs) {
    if (transition.endUs <= transition.startUs) {
        return 1.0;
    }
    // In reals throughout: the differences of two extreme microsecond values overflow int64.
    const double start = static_cast<double>(transition.startUs);
    const double length = static_cast<double>(transition.endUs) - start;
    const double p = std::min(std::max((static_cast<double>(timelineUs) - start) / length, 0.0), 1.0);
    return transition.progress == "smoothstep" ? p * p * (3.0 - 2.0 * p) : p;
}

}  // namespace orvelle::runner
