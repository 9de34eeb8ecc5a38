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

// The compass keeps a usable strip (width 0.22..0.95, height 0.11..0.95); square overlays take
// their larger side on both axes; any other size is returned unchanged.
QSizeF normalizeOverlaySize(std::string_view overlayId, QSizeF size);

}  // namespace orvelle
