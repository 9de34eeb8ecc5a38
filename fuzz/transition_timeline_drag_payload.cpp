// The drag data of a transition: other programs can drop anything under its type on the timeline.
#include <QByteArrayView>

#include "fuzz_support.h"
#include "timeline/model/transition_timeline_drag_payload.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    const auto payload =
        decodeTransitionTimelineDragPayload(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!payload) {
        return 0;
    }
    const QByteArray again = encodeTransitionTimelineDragPayload(*payload);
    const auto reread = decodeTransitionTimelineDragPayload(again);
    if (!reread || reread->kind != payload->kind) {
        fuzz::propertyFailed("a decoded transition payload does not survive its own encoding", std::string(bytes),
                             again.toStdString());
    }
    return 0;
}
