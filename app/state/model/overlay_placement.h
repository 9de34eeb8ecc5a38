#pragma once

#include <string_view>

#include <QPointF>
#include <QSizeF>

namespace orvelle {

// Placement rules of the studio overlays on the video picture. Offsets (top-left corner) and
// sizes are fractions of the picture's width and height.

// The six aviation dials and the two four-by-four gauges, drawn as squares.
bool isSquareOverlayId(std::string_view overlayId);

// An overlay may hang outside the picture by a quarter of its own size, never more.
QPointF clampOverlayOffset(QPointF offset, QSizeF size);

// The offset that puts an overlay of `size` with its centre on `point` (both fractions of a picture
// of `picture` logical pixels), through clampOverlayOffset. A square overlay is drawn from its
// offset as a square of its larger side in pixels, so on a picture that is not square it is
// centred by that square, not by its stored fractions (which would put a gauge dropped on a wide
// picture a third of its side below the pointer).
QPointF centredOverlayOffset(std::string_view overlayId, QPointF point, QSizeF size, QSizeF picture);

// The compass keeps a usable strip (width 0.22..0.95, height 0.11..0.95); square overlays take
// their larger side on both axes; any other size is returned unchanged.
QSizeF normalizeOverlaySize(std::string_view overlayId, QSizeF size);

}  // namespace orvelle
