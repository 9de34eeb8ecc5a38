#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include "timeline/model/normalized_rect.h"

// The crop frame over the picture: where a handle drag or a pan/pinch takes the clip's normalised
// crop rectangle, and where the frame is drawn while a drag runs. Every result satisfies
// clampNormalizedCropRect.

namespace orvelle {

// In the order the frame offers them, clockwise from the top-left corner.
enum class CropResizeHandle { topLeft, top, topRight, right, bottomRight, bottom, bottomLeft, left };

inline constexpr CropResizeHandle kCropResizeHandles[] = {
    CropResizeHandle::topLeft,     CropResizeHandle::top,    CropResizeHandle::topRight,   CropResizeHandle::right,
    CropResizeHandle::bottomRight, CropResizeHandle::bottom, CropResizeHandle::bottomLeft, CropResizeHandle::left};

// The rectangle after dragging `handle` by `pixelOffset` on a picture of `picture` size that shows
// `start`. The aspect `aspect` (width / height in normalised units; not finite or not above 0:
// the start's) stays throughout and the edge or corner opposite the handle stays where it can.
// A start rectangle with a side under 0.05 (the project accepts down to 0.001) still gives a
// valid rectangle. A non-finite offset or a picture without positive size gives the start back.
NormalizedRect resizeCropRect(const NormalizedRect& start, CropResizeHandle handle, double aspect, QPointF pixelOffset,
                              QSizeF picture);

// Pan and pinch on the picture: the crop shrinks by `scale` (not above 0: 1) around its centre
// moved against the pointer's travel `focalTravel`, so spreading the fingers zooms in and the
// content follows the pointer. A non-finite scale or travel gives the start back.
NormalizedRect pinchCropRect(const NormalizedRect& start, double scale, QPointF focalTravel, QSizeF picture);

// Where the frame of `live` is drawn while the picture shows `start` inside `picture`: the
// picture itself when start has no positive size.
QRectF cropDisplayRect(const QRectF& picture, const NormalizedRect& start, const NormalizedRect& live);

}  // namespace orvelle
