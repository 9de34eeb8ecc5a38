/*
 * Builds the canvas text style for a font id and turns a stored weight index into a usable font
 * weight. The drawing values are filled in first and the family last, so a family that is not
 * loaded leaves a complete style without one.
 */
#include "text/paint/overlay_font_text_style.h"

#include <cmath>
#include <mutex>
#include <set>

#include <QtDebug>

#include "canvas/paint/font_registry.h"
#include "core/clamp.h"
#include "text/model/text_overlay_fonts.h"

namespace orvelle {
namespace {

// Logs a family that failed to load the first time it is asked for.
void reportMissingFamilyOnce(const QString& family) {
    static std::mutex mutex;  // guards reported
    static std::set<QString> reported;
    std::lock_guard lock(mutex);
    // insert reports true just for a family not yet in the set, which limits the warning to once
    // per process.
    if (reported.insert(family).second) {
        qWarning().noquote() << "text font" << family << "is not loaded; drawing in the default face";
    }
}

}  // namespace

CanvasTextStyle overlayFontTextStyle(const QString& fontId, ArgbColor color, int fontWeight, bool italic,
                                     double fontSize, std::optional<double> letterSpacing,
                                     std::optional<double> height) {
    CanvasTextStyle style;
    style.color = color;
    style.fontSize = fontSize;
    style.fontWeight = fontWeight;
    style.italic = italic;
    style.letterSpacing = letterSpacing;
    style.height = height;
    const TextOverlayFont& font = textOverlayFontById(fontId);
    if (isBundledFamilyLoaded(font.family)) {
        style.family = font.family;
    } else {
        reportMissingFamilyOnce(font.family);
    }
    return style;
}

int overlayFontWeight(int64_t fontWeightIndex) {
    // 450 gives 4.5, rounded to 5, hence 500; 0 gives 100 and 1200 gives 900.
    const double step = clampDouble(std::round(static_cast<double>(fontWeightIndex) / 100.0), 1.0, 9.0);
    return static_cast<int>(step) * 100;
}

}  // namespace orvelle
