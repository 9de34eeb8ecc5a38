/*
 * Carries a transition kind through a Qt drag as a small JSON object. Writing encodes the kind and
 * stores it under the MIME type; reading checks for that type first and then decodes, giving none
 * for data it does not accept.
 */
#include "timeline/model/transition_timeline_drag_payload.h"

#include <QMimeData>

#include <string>
#include <string_view>

#include "core/json_read.h"
#include "core/json_text.h"
#include "timeline/model/transition_catalog.h"

namespace orvelle {

namespace {
// A kind name is a few letters; anything much larger is not ours.
constexpr qsizetype kTransitionDragPayloadMaxBytes = 4096;
}  // namespace

QByteArray encodeTransitionTimelineDragPayload(const TransitionTimelineDragPayload& payload) {
    Json json = Json::object();
    // The enum value is the index into the name table, so the table has to keep the order of the
    // enum.
    json["kind"] = std::string(kTimelineTransitionKindNames[static_cast<std::size_t>(payload.kind)]);
    return QByteArray::fromStdString(json.dump());
}

std::optional<TransitionTimelineDragPayload> decodeTransitionTimelineDragPayload(QByteArrayView bytes) {
    // The size is checked before parsing, so oversized data costs no parse.
    if (bytes.size() > kTransitionDragPayloadMaxBytes) return std::nullopt;
    Json json;
    try {
        json = parseJsonText(std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size())));
    } catch (const Json::parse_error&) {
        return std::nullopt;
    }
    if (!json.is_object()) return std::nullopt;
    const std::optional<std::string> kind = asTextOrNull(jsonMember(json, "kind"));
    if (!kind) return std::nullopt;
    // Searching the catalogue rather than the whole name table keeps the fades out: a payload of
    // kind fadeIn can be encoded, but decodes to none.
    for (const auto& entry : transitionCatalog()) {
        if (kTimelineTransitionKindNames[static_cast<std::size_t>(entry.kind)] == *kind) {
            return TransitionTimelineDragPayload{entry.kind};
        }
    }
    return std::nullopt;
}

void writeTransitionTimelineDragPayload(QMimeData& mime, const TransitionTimelineDragPayload& payload) {
    mime.setData(QString::fromLatin1(kTransitionTimelineDragMimeType), encodeTransitionTimelineDragPayload(payload));
}

std::optional<TransitionTimelineDragPayload> readTransitionTimelineDragPayload(const QMimeData& mime) {
    const QString type = QString::fromLatin1(kTransitionTimelineDragMimeType);
    // Data without our format ends here and does not reach the decoder as empty bytes.
    if (!mime.hasFormat(type)) return std::nullopt;
    return decodeTransitionTimelineDragPayload(mime.data(type));
}

}  // namespace orvelle
