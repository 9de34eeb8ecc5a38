#pragma once

#include <array>
#include <cstdint>

#include <QString>

namespace orvelle {

// The eleven colours every colour row of the text style tab offers, in their order.
struct PaletteColor {
    int64_t argb;
    const char* name;
};
inline constexpr std::array<PaletteColor, 11> kTextStylePalette = {{
    {0xFFFFFFFF, "White"},
    {0xFF0F172A, "Navy"},
    {0xFF000000, "Black"},
    {0xFFEF4444, "Red"},
    {0xFFF97316, "Orange"},
    {0xFFFACC15, "Yellow"},
    {0xFF22C55E, "Green"},
    {0xFF6EE7FF, "Cyan"},
    {0xFF3B82F6, "Blue"},
    {0xFFA78BFA, "Violet"},
    {0xFFF472B6, "Pink"},
}};

// What a feature's switch stores when turned on. The shadow, glow and background store their
// records' defaults (TextShadowStyle(), TextGlowStyle(), TextBackgroundStyle()).
inline constexpr int64_t kDefaultGradientColor = 0xFFA78BFA;
inline constexpr double kDefaultStrokeWidthEm = 0.04;
inline constexpr int64_t kDefaultAccentColor = 0xFF22D3EE;
inline constexpr int64_t kDefaultHighlightColor = 0xFFFACC15;

// The colour's RGB without alpha (stored colours may carry bits above 32; they are ignored).
inline int64_t rgbOf(int64_t argb) {
    return argb & 0xFFFFFF;
}

// The palette name of a colour by its RGB (alpha ignored), else "#" and six upper-case hex digits.
QString paletteColorName(int64_t argb);

// The colour a swatch stores: the palette colour opaque, or with the alpha byte of `current` for
// the rows that keep transparency (background, shadow).
int64_t swatchColorFor(int64_t paletteArgb, int64_t current, bool keepAlpha);

// round(alpha / 255 * 100).
int opacityPercent(int64_t argb);
// `argb` with the alpha of `opacity` (0..1): round(opacity * 255) kept in 0..255; RGB kept.
int64_t withOpacity(int64_t argb, double opacity);

}  // namespace orvelle
