#pragma once

#include <optional>

#include "channels/encodable_value.h"

namespace orvelle {

// How the two fisheye lenses of a dual-lens recording are projected; sent to the native 360
// preview and export. Defaults are the values the studio starts with.
struct NativeSphericalPreviewCalibration {
    double radiusScale = 0.529;     // lens circle radius, fraction of the smaller picture side
    double maxThetaDeg = 102.0;     // widest angle from the lens axis that a lens contributes
    double seamBlendWidth = 0.1;    // width of the blend between the two lenses
    double backRotationDeg = -1.0;  // extra rotation of the back lens

    struct Changes {
        std::optional<double> radiusScale;
        std::optional<double> maxThetaDeg;
        std::optional<double> seamBlendWidth;
        std::optional<double> backRotationDeg;
    };

    // Numeric equality of all four values (so a NaN never equals anything).
    bool operator==(const NativeSphericalPreviewCalibration&) const = default;

    // The values kept within what the realtime calibration controls may set: radius 0.4..0.56,
    // theta 85..125 degrees, seam 0..0.35, back rotation -180..180 degrees.
    NativeSphericalPreviewCalibration clamped() const;

    // The values given in `changes` replaced, the others kept.
    NativeSphericalPreviewCalibration copyWith(const Changes& changes) const;

    // The channel form: "radiusScale", "maxThetaDeg", "seamBlendWidth", "backRotationDeg".
    channels::EncodableMap toMap() const;
};

}  // namespace orvelle
