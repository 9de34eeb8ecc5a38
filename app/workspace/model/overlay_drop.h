#pragma once

#include <QMimeData>
#include <QPointF>
#include <QSizeF>

#include <optional>
#include <string>

#include "timeline/model/overlay_timeline_drag_payload.h"

namespace orvelle {

// The margin around the picture inside the preview box, in logical pixels.
inline constexpr double kPreviewBoxMargin = 32.0;

// Where a dragged overlay would land on the picture: its id, top-left corner and size, all
// normalised to the picture. Two previews count as the same when their ids agree and every
// number differs by less than 0.001, so a pointer that barely moves rebuilds nothing.
struct OverlayDropPreview {
    std::string overlayId;
    QPointF offset;
    QSizeF size;

    bool sameAs(const OverlayDropPreview& other) const;
};

// What a drag over the picture carries, read from outside data: a catalogue overlay, text preset
// or saved AI text in our own drag format, or a tray card's overlay id as plain text.
struct OverlayDragData {
    std::optional<OverlayTimelineDragPayload> payload;
    std::optional<std::string> trayOverlayId;

    // The payload's overlay id, else the text; none for anything else.
    std::optional<std::string> overlayId() const;
};

// Our drag format first (bounded and checked by its reader); plain text only without it.
OverlayDragData readOverlayDragData(const QMimeData* mime);

// A point of the preview box as a fraction of the picture, each axis clamped to 0..1; none while
// the picture has no positive size or the point is not finite.
std::optional<QPointF> normalizedPicturePoint(QPointF boxPoint, QSizeF picture);

}  // namespace orvelle
