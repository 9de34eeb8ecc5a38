#pragma once

#include <QChar>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include "canvas/paint/canvas_color.h"
#include "painters/paint/overlay_text.h"

namespace orvelle {

class Canvas;

// Seven-segment LCD digits drawn as rounded bars, as the endurance dash shows its numbers. Digits,
// "-", ":" and "." have their own shapes; a space and any other character light nothing but keep
// their width. All sizes follow the glyph height.

// Width of one glyph at this height: a digit 0.58 of it, ":" 0.24, "." 0.18, "-" 0.38, a space 0.22,
// anything else 0.46.
double segmentGlyphWidth(QChar character, double glyphHeight);

// Natural width of a text: its glyphs with a gap of 0.08 of the height between neighbours; 0 for an
// empty text or a height that is not positive.
double segmentTextWidth(const QString& text, double glyphHeight);

// min(natural width, `maxWidth`); 0 when either is not positive.
double fittedSegmentWidth(const QString& text, double glyphHeight, double maxWidth);

// The text fitted into `rect`: as tall as the rectangle when it fits, otherwise shrunk as a whole
// (height too) until it does, never enlarged; vertically centred, placed by `align`. Nothing for an
// empty text or a rectangle not more than 1 wide and tall.
void drawSegmentText(Canvas& canvas, OverlayTextAlign align, ArgbColor color, const QRectF& rect, const QString& text);

// One glyph filling `glyphRect`.
void drawSegmentGlyph(Canvas& canvas, const QRectF& glyphRect, QChar character, ArgbColor color);

// The glyph's shapes added to `path` (winding fill: neighbouring bars overlap at the corners).
void addSegmentGlyph(QPainterPath& path, const QRectF& glyphRect, QChar character);

}  // namespace orvelle
