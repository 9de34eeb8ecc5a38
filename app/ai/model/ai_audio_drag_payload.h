#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

#include "ai/model/ai_audio_records.h"

namespace orvelle {

// A library track being dragged: its one mime type and its bytes (the track's JSON).
struct AiAudioDragPayload {
    static constexpr const char* mimeType = "application/x-orvelle-ai-audio";
    static constexpr qsizetype kMaxBytes = 64 * 1024;

    AiMedia media;

    QByteArray encode() const;
    // None for bytes over kMaxBytes, not JSON, or not a track with a safe id.
    static std::optional<AiAudioDragPayload> decode(QByteArrayView bytes);
};

}  // namespace orvelle
