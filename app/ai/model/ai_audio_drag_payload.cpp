/*
 * Turns a dragged track into JSON bytes and back. The reading side checks the size before it
 * parses, and answers none instead of throwing.
 */
#include "ai/model/ai_audio_drag_payload.h"

#include "ai/model/ai_audio_state.h"
#include "core/json_read.h"
#include "core/json_text.h"

namespace orvelle {

QByteArray AiAudioDragPayload::encode() const {
    return QByteArray::fromStdString(media.toJson().dump());
}

std::optional<AiAudioDragPayload> AiAudioDragPayload::decode(QByteArrayView bytes) {
    if (bytes.size() > kMaxBytes || bytes.isEmpty()) {
        return std::nullopt;
    }
    try {
        const Json document = parseJsonText(std::string_view(bytes.data(), static_cast<size_t>(bytes.size())));
        AiAudioDragPayload payload{AiMedia::fromJson(document)};
        // The id later becomes part of a file name in AiAudioState::downloadMedia, so a drop with
        // an unusable one is refused here.
        if (!AiAudioState::isSafeMediaId(payload.media.id)) {
            return std::nullopt;
        }
        return payload;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace orvelle
