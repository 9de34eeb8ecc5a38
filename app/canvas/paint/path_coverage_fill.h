#pragma once

#include <QBrush>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRect>

#include <vector>

#include "canvas/paint/canvas_color.h"

namespace orvelle {

// Fills `path` (under the winding rule, antialiased) with `brush` (a colour, or a linear gradient in logical
// coordinates padded at its ends) through the painter's transform, straight into
// the raster image the painter draws on, with our own coverage rasteriser and source-over blend.
// Qt's raster engine hands every path fill of more than a hundred spans to its thread pool, so each
// large glyph drawn under a scale or rotation (an animated title's letters) costs several thread
// wake-ups; on one core those cost more than the fill. True when it drew; false leaves the fill to
// the painter: an even-odd path, another brush, a device other than a premultiplied 32-bit image, a clip, another
// composition mode, a projective transform, or a path whose device box is larger than a few megapixels.
bool fillPathOnImage(QPainter& painter, const QPainterPath& path, const QBrush& brush);

// fillPathOnImage under a clip of one rectangle: `deviceClip`, the device pixels the painter's clip
// lets through (as the raster engine cuts it), which the caller found; the painter's own clip is
// not read again. Only the pixels inside it are drawn.
bool fillPathOnImageWithin(QPainter& painter, const QPainterPath& path, const QBrush& brush, const QRect& deviceClip);

// Strokes `path` with `pen` as painter.strokePath does, its outline (QPainterPathStroker) filled by
// fillPathOnImageWithin: Qt's rasteriser costs tens of thousands of instructions for a turned line
// of a hundred pixels, our fill a fraction. Only a solid pen wider than a device pixel (a thinner one
// Qt draws with its own thin-line stroker, not an outline) on an antialiased painter; false leaves
// the stroke to the painter.
bool strokePathOnImageWithin(QPainter& painter, const QPainterPath& path, const QPen& pen, const QRect& deviceClip);

// The coverage fillPathOnImage lays for `path` under `transform`, as one byte a pixel into the
// `width` × `height` grid at `bytes` (a line every `stride` bytes): the alpha a black fill of it leaves
// on a cleared image, written where the path reaches and nothing elsewhere. False, writing nothing,
// where fillPathOnImage would leave the fill to the painter (the path, or a projective transform).
bool pathCoverageBytes(const QPainterPath& path, const QTransform& transform, uchar* bytes, int width, int height,
                       qsizetype stride);

// The pixels of a coverage grid that a fill reaches (coverage above 0): columns [from, to) of
// row `row`, in the grid's own coordinates.
struct CoverageRun {
    int row = 0;
    int from = 0;
    int to = 0;
};

// The runs of covered pixels of the `width` x `height` coverage at `coverage` (a line every
// `stride` bytes), row by row.
std::vector<CoverageRun> coverageRunsOf(const uchar* coverage, qsizetype stride, int width, int height);

// Blends `color` at the painter's opacity through `coverage` (one byte a pixel, a line every `stride`
// bytes) laid with its first byte at device pixel `deviceRect.topLeft()`, as fillPathOnImage blends a
// path's coverage, over its `runs` (coverageRunsOf) alone: a coverage made once by pathCoverageBytes
// lays the same pixels again. Only where the fill itself would draw (no clip; a device other than a
// premultiplied 32-bit image, or another composition mode, leaves nothing drawn and answers false).
bool fillCoverageOnImage(QPainter& painter, const uchar* coverage, qsizetype stride, const QRect& deviceRect,
                         const std::vector<CoverageRun>& runs, ArgbColor color);
// Whether fillCoverageOnImage draws through this painter (its device, clip and composition mode).
bool coverageFillTakes(QPainter& painter);

// fillPathOnImage in one colour where the painter draws antialiased; false leaves an aliased fill, as
// every other the coverage fill does not take, to the painter.
bool fillColourOnImage(QPainter& painter, const QPainterPath& path, ArgbColor color);

}  // namespace orvelle
