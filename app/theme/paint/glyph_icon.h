#pragma once

#include <QColor>
#include <QIcon>

namespace orvelle::theme {

// An icon of one glyph of the icon font (materialIconFont) in one colour, `pixelSize` px square,
// for buttons that take a QIcon.
QIcon glyphIcon(char16_t glyph, const QColor& color, int pixelSize);

}  // namespace orvelle::theme
