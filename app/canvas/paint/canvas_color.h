#pragma once

#include <cstdint>

#include <QColor>

namespace orvelle {

// Colours as the painters store them: 32-bit ARGB integers (alpha in the top byte).
using ArgbColor = uint32_t;

// The colour with its alpha replaced by round(opacity × 255), the opacity first kept in [0, 1]
// (NaN counts as 1, as clampDouble gives).
ArgbColor colorWithOpacity(ArgbColor color, double opacity);

// The linear blend of every channel, a at t = 0 and b at t = 1, each channel rounded and kept in
// 0..255; t is not limited, so a painter may overshoot as its formula asks.
ArgbColor lerpColor(ArgbColor a, ArgbColor b, double t);

// Hue in degrees [0, 360), saturation, lightness and alpha in [0, 1].
struct HslColor {
    double alpha = 1.0;
    double hue = 0.0;
    double saturation = 0.0;
    double lightness = 0.0;

    static HslColor fromColor(ArgbColor color);
    ArgbColor toColor() const;
    HslColor withLightness(double value) const;
    HslColor withSaturation(double value) const;
    HslColor withHue(double degrees) const;
};

inline QColor toQColor(ArgbColor color) {
    return QColor::fromRgba(color);
}

}  // namespace orvelle
