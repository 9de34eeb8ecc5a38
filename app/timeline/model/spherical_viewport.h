#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "core/json.h"

namespace orvelle {

// A 360 view direction. A value: equal when all six fields are equal (a NaN field never is).
struct SphericalViewport {
    double yawDeg = 0.0;
    double pitchDeg = 0.0;
    double rollDeg = 0.0;
    double fovDeg = 90.0;
    // A lens look; the editor offers "linear", "ultrawide", "megaview", "globe" and "narrow", the
    // model keeps any text.
    std::string fovPresetId = "linear";
    double distortion = 0.0;

    struct Changes {
        std::optional<double> yawDeg;
        std::optional<double> pitchDeg;
        std::optional<double> rollDeg;
        std::optional<double> fovDeg;
        std::optional<std::string> fovPresetId;
    };

    // Distortion is always kept.
    SphericalViewport copyWith(const Changes& changes) const;

    // Yaw, pitch and roll 0, the lens kept: where an animated export filter starts from.
    SphericalViewport centered() const;

    // Yaw and roll wrapped into (-180, 180], pitch clamped to [-90, 90], field of view to [20, 170].
    SphericalViewport normalized() const;

    Json toJson() const;
    // Numbers may also be stored as text ("1500"); a non-text "fovPresetId" throws StrictReadError.
    static SphericalViewport fromJson(const Json& object);

    bool operator==(const SphericalViewport&) const = default;
};

std::size_t valueHash(const SphericalViewport& viewport);

}  // namespace orvelle
