#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <string>

#include "text/model/text_overlay_data.h"
#include "timeline/model/overlay_clip.h"

class QMimeData;

// The drag data of catalogue overlays, text presets and saved AI texts, and the one way it travels
// in a QDrag: JSON under a MIME type of our own, which the picture and the timeline accept.

namespace orvelle {

struct OverlayTimelineDragPayload {
    // A catalogue id; "textOverlay" for text presets and saved AI texts.
    std::string overlayId;
    // The text, style and animations of a text preset or saved AI text; null for none.
    TextOverlayData::Ptr textData;
    // Where a text preset sits on the picture, as fractions of the frame.
    std::optional<OverlayOffset> offsetHint;
    std::optional<OverlaySize> sizeHint;
};

inline constexpr char kOverlayTimelineDragMimeType[] = "application/x-orvelle-overlay-drag+json";

// Drag data comes from outside the program too: larger than this is refused unread.
inline constexpr qsizetype kOverlayTimelineDragPayloadMaxBytes = 1 << 20;

QByteArray encodeOverlayTimelineDragPayload(const OverlayTimelineDragPayload& payload);

// The payload in `bytes`, or none when they are too large, not a JSON object, lack a text
// overlayId, name an id outside the catalogue, carry hints that are not finite numbers or a size
// hint that is not positive. The
// text data is read forgivingly, as a project file's is.
std::optional<OverlayTimelineDragPayload> decodeOverlayTimelineDragPayload(QByteArrayView bytes);

void writeOverlayTimelineDragPayload(QMimeData& mime, const OverlayTimelineDragPayload& payload);

// The payload of a drag, read only under our MIME type.
std::optional<OverlayTimelineDragPayload> readOverlayTimelineDragPayload(const QMimeData& mime);

}  // namespace orvelle
