#pragma once

#include <optional>

#include <QFont>
#include <QString>

#include "canvas/paint/canvas_color.h"

namespace orvelle {

// What a painter asks of text: family, colour, size in pixels (fractional), weight 100..900,
// italic, letter spacing in pixels and a line height as a factor of the size. Absent values stay
// unset (no extra spacing, the font's own line height).
struct CanvasTextStyle {
    QString family;  // empty: the default face
    ArgbColor color = 0xFF000000u;
    double fontSize = 14.0;
    int fontWeight = 400;
    bool italic = false;
    std::optional<double> letterSpacing;
    std::optional<double> height;

    bool operator==(const CanvasTextStyle&) const = default;
};

// The QFont for a style: the family resolved to a bundled one (never a system alias), unhinted,
// grayscale anti-aliased, at the fractional pixel size. QFont::setPixelSize takes integers only,
// so the size goes in as points at the font database's resolution.
QFont canvasFont(const CanvasTextStyle& style);

}  // namespace orvelle
