/*
 * Computes the next 360 view from a base view and a gesture, leaving the base untouched. Drag and
 * scroll share the same limits for the field of view.
 */
#include "workspace/model/reframe_gesture_math.h"

#include <algorithm>
#include <cmath>

namespace orvelle {

namespace {

constexpr double kReframeMinFov = 20.0;
constexpr double kReframeMaxFov = 170.0;

}  // namespace

std::optional<SphericalViewport> draggedReframeViewport(const SphericalViewport& start, QPointF offset, double scale,
                                                        bool rollMode) {
    if (!std::isfinite(offset.x()) || !std::isfinite(offset.y())) {
        return std::nullopt;
    }
    const double factor = std::isfinite(scale) && scale > 0.01 ? scale : 1.0;
    // Built from the start view each time, so the offset has to be the whole travel since then,
    // not the last step.
    SphericalViewport next = start;
    if (rollMode) {
        next.rollDeg = start.rollDeg + offset.x() * kReframeDegreesPerPixel;
    } else {
        // A drag of (100, 50) px lowers the yaw by 20 degrees and raises the pitch by 10.
        next.yawDeg = start.yawDeg - offset.x() * kReframeDegreesPerPixel;
        next.pitchDeg = start.pitchDeg + offset.y() * kReframeDegreesPerPixel;
    }
    // From 90 degrees, scale 2 gives 45; scale 0.5 gives 180, cut to 170.
    next.fovDeg = std::clamp(start.fovDeg / factor, kReframeMinFov, kReframeMaxFov);
    next.fovPresetId = "linear";
    return next.normalized();
}

std::optional<SphericalViewport> scrolledReframeViewport(const SphericalViewport& base, double delta) {
    if (!std::isfinite(delta)) {
        return std::nullopt;
    }
    const double fov = std::clamp(base.fovDeg + delta * kReframeFovPerScrollUnit, kReframeMinFov, kReframeMaxFov);
    // The exact comparison holds at a limit, as the clamp returns the bound itself: widening at
    // 170 yields none.
    if (fov == base.fovDeg) {
        return std::nullopt;
    }
    SphericalViewport next = base;
    next.fovDeg = fov;
    next.fovPresetId = "linear";
    return next.normalized();
}

QString reframeStatusChipText(const ReframeKeyframe* keyframeAtPlayhead) {
    if (!keyframeAtPlayhead) {
        return QStringLiteral("Setting the whole-clip view");
    }
    return keyframeAtPlayhead->lockAfter ? QStringLiteral("Adjusting locked shot")
                                         : QStringLiteral("Adjusting this move");
}

}  // namespace orvelle
