#pragma once

#include <cstdint>
#include <optional>

#include <QString>

#include "canvas/paint/canvas_text_style.h"

namespace orvelle {

// The only way the text painters pick a font: the text style for a text overlay font id (unknown
// or empty ids draw in Inter) with the given drawing values. The family comes from the bundled
// fonts; when it did not load, the plain style (same values, no family: the default face) is
// returned and the failure logged once per family.
CanvasTextStyle overlayFontTextStyle(const QString& fontId, ArgbColor color, int fontWeight, bool italic,
                                     double fontSize, std::optional<double> letterSpacing = std::nullopt,
                                     std::optional<double> height = std::nullopt);

// The font weight of a style's weight index: round(index / 100) (halves away from zero) kept in
// 1..9, times 100.
int overlayFontWeight(int64_t fontWeightIndex);

}  // namespace orvelle
