/*
 * Answers what a plan shows at one timeline time: which segment covers it, what source time and
 * opacity a layer has there, and how far a transition has run. The functions keep no state and
 * change nothing, so threads sharing a plan can call them at once. SegmentAt picks the segment,
 * whose layers can then go to LayerSourceTimeUs and LayerOpacityAt.
 */
#include "compositor/composition_plan_model.h"

#include <algorithm>
#include <cmath>

#include "media/saturating_numbers.h"

namespace orvelle::runner {

bool IsFlat(const PlanSource& source) {
    return source.sourceKind == "flat";
}

bool IsInsta360DualFisheye(const PlanSource& source) {
    return source.sourceKind == "insta360DualFisheye";
}

bool IsStitchedEquirectangular(const PlanSource& source) {
    return source.sourceKind == "stitchedEquirectangular";
}

bool IsGoProMaxRaw(const PlanSource& source) {
    return source.sourceKind == "goproMaxRaw";
}

bool IsSpherical(const PlanSource& source) {
    return IsInsta360DualFisheye(source) || IsStitchedEquirectangular(source) || IsGoProMaxRaw(source);
}

// An unavailable flat source passes both this test and IsFlat, so a kind test alone does not prove
// there is something to decode.
bool IsPlaceholder(const PlanSource& source) {
    return source.sourceKind == "placeholder" || !source.available;
}

double ProgressAt(const PlanTransition& transition, int64_t timelineUs) {
    if (transition.endUs <= transition.startUs) {
        return 1.0;
    }
    // In reals throughout: the differences of two extreme microsecond values overflow int64.
    const double start = static_cast<double>(transition.startUs);
    const double length = static_cast<double>(transition.endUs) - start;
    const double p = std::min(std::max((static_cast<double>(timelineUs) - start) / length, 0.0), 1.0);
    // A transition from 1,000,000 to 2,000,000 at time 1,250,000 has p = 0.25: linear gives 0.25,
    // smoothstep 0.0625 * 2.5 = 0.15625.
    return transition.progress == "smoothstep" ? p * p * (3.0 - 2.0 * p) : p;
}

namespace {

double PlanOpacityClamped(double opacity) {
    // Finiteness is tested first because std::max and std::min, called this way, would pass a NaN
    // through.
    return std::isfinite(opacity) ? std::min(std::max(opacity, 0.0), 1.0) : 1.0;
}

}  // namespace

double LayerOpacityAt(const PlanVideoLayer& layer, int64_t timelineUs) {
    const std::vector<PlanOpacityPoint>& points = layer.opacity;
    if (points.empty()) {
        return 1.0;
    }
    if (timelineUs <= points.front().timelineUs) {
        return PlanOpacityClamped(points.front().opacity);
    }
    if (timelineUs >= points.back().timelineUs) {
        return PlanOpacityClamped(points.back().opacity);
    }
    for (std::size_t j = 0; j + 1 < points.size(); ++j) {
        const PlanOpacityPoint& a = points[j];
        const PlanOpacityPoint& b = points[j + 1];
        if (a.timelineUs <= timelineUs && timelineUs <= b.timelineUs) {
            // In reals: the difference of two extreme microsecond values overflows int64.
            const double length = static_cast<double>(b.timelineUs) - static_cast<double>(a.timelineUs);
            const double fraction =
                length > 0 ? (static_cast<double>(timelineUs) - static_cast<double>(a.timelineUs)) / length : 1.0;
            const double from = PlanOpacityClamped(a.opacity);
            // Points (0, 0.2) and (1000, 0.8) at time 500 give 0.2 + 0.6 * 0.5 = 0.5.
            return from + (PlanOpacityClamped(b.opacity) - from) * fraction;
        }
    }
    // Points out of order that never enclose the time: the last one holds.
    return PlanOpacityClamped(points.back().opacity);
}

int64_t LayerSourceTimeUs(const PlanVideoLayer& layer, int64_t timelineUs) {
    const int64_t sourceUs =
        std::max<int64_t>(SaturatedAdd(layer.sourceStartUs, SaturatedSub(timelineUs, layer.timelineStartUs)), 0);
    // A layer placed at 5,000,000 with source start 2,000,000 shows 3,000,000 at timeline
    // 6,000,000. A lastFrameUs of 0 means unknown and must not clamp everything to 0.
    return layer.lastFrameUs > 0 ? std::min(sourceUs, layer.lastFrameUs) : sourceUs;
}

const PlanSegment* SegmentAt(const CompositionPlanModel& plan, int64_t timelineUs) {
    for (const PlanSegment& segment : plan.segments) {
        // The end is exclusive, so a time shared by two adjoining segments belongs to the one
        // starting there.
        if (segment.startUs <= timelineUs && timelineUs < segment.endUs) {
            return &segment;
        }
    }
    return nullptr;
}

}  // namespace orvelle::runner
