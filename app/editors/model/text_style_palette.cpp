/*
 * Turns stored colour integers into names, swatch colours and percentages, and back into stored
 * form. Results are rebuilt from masked RGB and alpha parts, so stray high bits drop out.
 */
#include "editors/model/text_style_palette.h"

#include <cmath>

#include "core/clamp.h"

namespace orvelle {

QString paletteColorName(int64_t argb) {
    for (const PaletteColor& color : kTextStylePalette) {
        if (rgbOf(color.argb) == rgbOf(argb)) {
            return QString::fromLatin1(color.name);
        }
    }
    // Padding keeps leading zeros: 0xFF00000A gives "#00000A".
    return QLatin1Char('#') + QStringLiteral("%1").arg(rgbOf(argb), 6, 16, QLatin1Char('0')).toUpper();
}

int64_t swatchColorFor(int64_t paletteArgb, int64_t current, bool keepAlpha) {
    if (!keepAlpha) {
        return 0xFF000000 | rgbOf(paletteArgb);
    }
    return ((current >> 24) & 0xFF) << 24 | rgbOf(paletteArgb);
}

int opacityPercent(int64_t argb) {
    return static_cast<int>(std::lround(static_cast<double>((argb >> 24) & 0xFF) / 255.0 * 100.0));
}

int64_t withOpacity(int64_t argb, double opacity) {
    // Opacity 0.5 rounds 127.5 up to 128, which opacityPercent reads back as 50.
    const int64_t alpha = static_cast<int64_t>(clampDouble(std::round(opacity * 255.0), 0.0, 255.0));
    return alpha << 24 | rgbOf(argb);
}

}  // namespace orvelle
