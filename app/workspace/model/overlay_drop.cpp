/*
 * Reads what a drag carries and turns pointer positions into picture fractions for a drop preview.
 * Drag data yields either a structured payload or a short text id, and `overlayId` hides which one
 * it was.
 */
#include "workspace/model/overlay_drop.h"

#include <algorithm>
#include <cmath>

namespace orvelle {

namespace {

constexpr double kDropPreviewTolerance = 0.001;

bool withinDropTolerance(double a, double b) {
    // The comparison is strict and false for NaN, so a preview holding one never equals another,
    // not even itself.
    return std::fabs(a - b) < kDropPreviewTolerance;
}

}  // namespace

bool OverlayDropPreview::sameAs(const OverlayDropPreview& other) const {
    return overlayId == other.overlayId && withinDropTolerance(offset.x(), other.offset.x()) &&
           withinDropTolerance(offset.y(), other.offset.y()) && withinDropTolerance(size.width(), other.size.width()) &&
           withinDropTolerance(size.height(), other.size.height());
}

std::optional<std::string> OverlayDragData::overlayId() const {
    if (payload) {
        return payload->overlayId;
    }
    return trayOverlayId;
}

OverlayDragData readOverlayDragData(const QMimeData* mime) {
    OverlayDragData data;
    if (!mime) {
        return data;
    }
    // The format's presence alone settles the source: if its reader returns no payload, the text
    // is still not tried.
    if (mime->hasFormat(QString::fromLatin1(kOverlayTimelineDragMimeType))) {
        data.payload = readOverlayTimelineDragPayload(*mime);
        return data;
    }
    if (mime->hasText()) {
        const QString text = mime->text();
        // An overlay id is a short word; anything longer cannot name a catalogue entry.
        if (!text.isEmpty() && text.size() <= 64) {
            data.trayOverlayId = text.toStdString();
        }
    }
    return data;
}

std::optional<QPointF> normalizedPicturePoint(QPointF boxPoint, QSizeF picture) {
    if (!(picture.width() > 0.0) || !(picture.height() > 0.0) || !std::isfinite(picture.width()) ||
        !std::isfinite(picture.height()) || !std::isfinite(boxPoint.x()) || !std::isfinite(boxPoint.y())) {
        return std::nullopt;
    }
    // With a picture 1000 wide, x = 532 gives 0.5, while x = 10 lies in the margin and gives 0
    // instead of -0.022.
    return QPointF(std::clamp((boxPoint.x() - kPreviewBoxMargin) / picture.width(), 0.0, 1.0),
                   std::clamp((boxPoint.y() - kPreviewBoxMargin) / picture.height(), 0.0, 1.0));
}

}  // namespace orvelle
