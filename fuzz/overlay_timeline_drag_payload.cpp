// The drag data another program (or ours) offers to the picture and the timeline.
#include <QByteArrayView>

#include "fuzz_support.h"
#include <QMimeData>

#include "timeline/model/overlay_timeline_drag_payload.h"
#include "workspace/model/overlay_drop.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    // The picture reads a drag as our format only; its reader must never take the text instead.
    QMimeData mime;
    mime.setData(QString::fromLatin1(kOverlayTimelineDragMimeType),
                 QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    mime.setText(QStringLiteral("airspeed"));
    const OverlayDragData dragged = readOverlayDragData(&mime);
    if (dragged.trayOverlayId) {
        fuzz::propertyFailed("drag data under our type was read as plain text", std::string(bytes), "");
    }
    const auto payload =
        decodeOverlayTimelineDragPayload(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!payload) {
        return 0;
    }
    const QByteArray again = encodeOverlayTimelineDragPayload(*payload);
    const auto reread = decodeOverlayTimelineDragPayload(again);
    if (!reread || encodeOverlayTimelineDragPayload(*reread) != again) {
        fuzz::propertyFailed("a decoded payload does not survive its own encoding",
                             bytes.data() ? std::string(bytes) : "", again.toStdString());
    }
    return 0;
}
