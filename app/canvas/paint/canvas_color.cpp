/*
 * Converts packed ARGB colours to and from hue, saturation and lightness, and blends or fades them
 * directly. Channels are unpacked by shifting, worked on as doubles, then rounded and limited to a
 * byte before being packed again. The HSL adjusters return changed copies, so a caller goes from
 * colour to HSL, adjusts, and converts back.
 */
#include "canvas/paint/canvas_color.h"

#include <cmath>

#include "core/clamp.h"

namespace orvelle {
namespace {

uint32_t channel(ArgbColor color, int shift) {
    return (color >> shift) & 0xFFu;
}

uint32_t byteOf(double value) {
    // The limit comes before the cast because converting an out-of-range double to an unsigned
    // integer is undefined; lerpColor relies on this when t overshoots.
    return static_cast<uint32_t>(clampDouble(std::round(value), 0.0, 255.0));
}

ArgbColor argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// p and q are the lowest and highest channel levels. One wrap each way is enough, as toColor
// passes a hue in [0, 1) moved by at most a third.
double hueToChannel(double p, double q, double t) {
    if (t < 0.0) {
        t += 1.0;
    }
    if (t > 1.0) {
        t -= 1.0;
    }
    if (t < 1.0 / 6.0) {
        return p + (q - p) * 6.0 * t;
    }
    if (t < 0.5) {
        return q;
    }
    if (t < 2.0 / 3.0) {
        return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
    }
    return p;
}

}  // namespace

ArgbColor colorWithOpacity(ArgbColor color, double opacity) {
    const double alpha = clampDouble(opacity, 0.0, 1.0);
    return (color & 0x00FFFFFFu) | (byteOf(alpha * 255.0) << 24);
}

ArgbColor lerpColor(ArgbColor a, ArgbColor b, double t) {
    const auto mix = [&](int shift) {
        const double from = channel(a, shift);
        const double to = channel(b, shift);
        return byteOf(from + (to - from) * t);
    };
    return argb(mix(24), mix(16), mix(8), mix(0));
}

HslColor HslColor::fromColor(ArgbColor color) {
    const double r = channel(color, 16) / 255.0;
    const double g = channel(color, 8) / 255.0;
    const double b = channel(color, 0) / 255.0;
    const double maxValue = std::max({r, g, b});
    const double minValue = std::min({r, g, b});
    const double delta = maxValue - minValue;
    HslColor hsl;
    hsl.alpha = channel(color, 24) / 255.0;
    hsl.lightness = (maxValue + minValue) / 2.0;
    // Greys leave here with hue and saturation 0, since the divisions by delta below need it to be
    // non-zero.
    if (delta == 0.0) {
        return hsl;
    }
    hsl.saturation =
        hsl.lightness == 1.0 ? 0.0 : clampDouble(delta / (1.0 - std::fabs(2.0 * hsl.lightness - 1.0)), 0.0, 1.0);
    double hue = 0.0;
    if (maxValue == r) {
        hue = 60.0 * std::fmod((g - b) / delta, 6.0);
    } else if (maxValue == g) {
        hue = 60.0 * ((b - r) / delta + 2.0);
    } else {
        hue = 60.0 * ((r - g) / delta + 4.0);
    }
    // fmod keeps the sign of its first argument, so reds leaning to blue come out negative:
    // 0xFFFF0080 gives about -30.1, stored as 329.9.
    hsl.hue = hue < 0.0 ? hue + 360.0 : hue;
    return hsl;
}

ArgbColor HslColor::toColor() const {
    const double s = clampDouble(saturation, 0.0, 1.0);
    const double l = clampDouble(lightness, 0.0, 1.0);
    // The second fmod brings negative hues into range: -30 becomes 330, then about 0.917 of a
    // turn.
    const double h = std::fmod(std::fmod(std::isfinite(hue) ? hue : 0.0, 360.0) + 360.0, 360.0) / 360.0;
    double r = l;
    double g = l;
    double b = l;
    if (s > 0.0) {
        // Either branch keeps q at or above l, and p mirrors it below: l = 0.5 with s = 1 gives q
        // = 1 and p = 0.
        const double q = l < 0.5 ? l * (1.0 + s) : l + s - l * s;
        const double p = 2.0 * l - q;
        r = hueToChannel(p, q, h + 1.0 / 3.0);
        g = hueToChannel(p, q, h);
        b = hueToChannel(p, q, h - 1.0 / 3.0);
    }
    return argb(byteOf(clampDouble(alpha, 0.0, 1.0) * 255.0), byteOf(r * 255.0), byteOf(g * 255.0), byteOf(b * 255.0));
}

HslColor HslColor::withLightness(double value) const {
    HslColor copy = *this;
    copy.lightness = clampDouble(value, 0.0, 1.0);
    return copy;
}

HslColor HslColor::withSaturation(double value) const {
    HslColor copy = *this;
    copy.saturation = clampDouble(value, 0.0, 1.0);
    return copy;
}

HslColor HslColor::withHue(double degrees) const {
    HslColor copy = *this;
    copy.hue = std::fmod(std::fmod(std::isfinite(degrees) ? degrees : 0.0, 360.0) + 360.0, 360.0);
    return copy;
}

}  // namespace orvelle
