#include "telemetry/model/telemetry_motion_axes.h"

#include <cmath>

#include "core/angles.h"

namespace orvelle {

namespace {

constexpr std::string_view kZUpText = "zUp";
constexpr std::string_view kYUpZForwardText = "yUpZBack";
// The "source" the extraction tool gives its documents.
constexpr std::string_view kExtractionToolSource = "gpmf";

}  // namespace

std::string_view telemetryMotionAxesText(TelemetryMotionAxes axes) {
    switch (axes) {
        case TelemetryMotionAxes::yUpZBack:
            return kYUpZForwardText;
        case TelemetryMotionAxes::zUp:
            break;
    }
    return kZUpText;
}

std::optional<TelemetryMotionAxes> telemetryMotionAxesFromText(std::string_view text) {
    if (text == kZUpText) {
        return TelemetryMotionAxes::zUp;
    }
    if (text == kYUpZForwardText) {
        return TelemetryMotionAxes::yUpZBack;
    }
    return std::nullopt;
}

TelemetryMotionAxes telemetryMotionAxesOfDocument(std::optional<std::string_view> axesText,
                                                  std::optional<std::string_view> sourceText) {
    if (axesText) {
        if (const std::optional<TelemetryMotionAxes> named = telemetryMotionAxesFromText(*axesText)) {
            return *named;
        }
    }
    // Caches the tool filled before it named its frame hold its frame all the same.
    if (sourceText && *sourceText == kExtractionToolSource) {
        return TelemetryMotionAxes::yUpZBack;
    }
    return TelemetryMotionAxes::zUp;
}

GravityAttitude attitudeFromGravity(double x, double y, double z, TelemetryMotionAxes axes) {
    double back = x;
    double side = y;
    double up = z;
    if (axes == TelemetryMotionAxes::yUpZBack) {
        // The camera's z points out of its back (a forward speed-up reads negative on it): nose up
        // lowers that axis, so it reads less of the mount's push; leaning left lifts the right axis.
        back = z;
        side = x;
        up = y;
    }
    return GravityAttitude{degrees(std::atan2(-back, std::sqrt(side * side + up * up))), degrees(std::atan2(side, up))};
}

}  // namespace orvelle
