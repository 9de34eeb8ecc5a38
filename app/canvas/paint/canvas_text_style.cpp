/*
 * Turns a style into a QFont, resolving the family first because the bundled style name is looked
 * up under the resolved name.
 */
#include "canvas/paint/canvas_text_style.h"

#include <cmath>

#include "canvas/paint/font_registry.h"
#include "core/clamp.h"

// The resolution QFont turns points into pixels with (exported by QtGui, declared in no public
// header).
Q_GUI_EXPORT int qt_defaultDpiY();

namespace orvelle {

QFont canvasFont(const CanvasTextStyle& style) {
    QFont font;
    const QString family = resolveFontFamily(style.family);
    font.setFamilies({family});
    // A zero, negative or non-finite size becomes 1 pixel, since setPointSizeF accepts only sizes
    // above zero.
    const double pixels = std::isfinite(style.fontSize) && style.fontSize > 0.0 ? style.fontSize : 1.0;
    // At 96 dpi, 14 pixels go in as 10.5 points.
    font.setPointSizeF(pixels * 72.0 / qt_defaultDpiY());
    font.setWeight(static_cast<QFont::Weight>(static_cast<int>(clampDouble(style.fontWeight, 100, 900))));
    font.setItalic(style.italic);
    // Uses the weight already clamped; an empty name leaves weight and italic to pick the face.
    const QString styleName = bundledStyleName(family, font.weight(), style.italic);
    if (!styleName.isEmpty()) {
        font.setStyleName(styleName);
    }
    if (style.letterSpacing && std::isfinite(*style.letterSpacing)) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, *style.letterSpacing);
    }
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(static_cast<QFont::StyleStrategy>(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
    font.setKerning(true);
    return font;
}

}  // namespace orvelle
