/*
 * Packs an overlay drag into JSON bytes under one MIME type and unpacks it at the drop. Writing
 * goes through encode into the mime data; reading checks the type, then hands the bytes to decode.
 * Decoding is all or nothing: a bad id, text member or hint rejects the whole payload instead of
 * dropping that part.
 */
#include "timeline/model/overlay_timeline_drag_payload.h"

#include <QMimeData>

#include <string_view>

#include "core/json_read.h"
#include "core/json_text.h"
#include "overlays/model/overlay_catalog.h"

namespace orvelle {

namespace {

// Both members must be finite numbers, or the hint is malformed; a missing hint is none.
std::optional<std::pair<double, double>> dragPayloadPair(const Json& payload, std::string_view key,
                                                         std::string_view first, std::string_view second,
                                                         bool& malformed) {
    const Json& member = jsonMember(payload, key);
    if (member.is_null()) {
        return std::nullopt;
    }
    const std::optional<double> a = asFiniteDoubleOrNull(jsonMember(member, first));
    const std::optional<double> b = asFiniteDoubleOrNull(jsonMember(member, second));
    if (!a || !b) {
        // An empty result alone would look like a missing hint, so the flag tells the caller that
        // one was there but unusable.
        malformed = true;
        return std::nullopt;
    }
    return std::pair{*a, *b};
}

}  // namespace

// Parts that are not set are left out, and decoding reads a missing part as none.
QByteArray encodeOverlayTimelineDragPayload(const OverlayTimelineDragPayload& payload) {
    Json json = Json::object();
    json["overlayId"] = payload.overlayId;
    if (payload.textData) {
        json["textData"] = payload.textData->toJson();
    }
    if (payload.offsetHint) {
        json["offsetHint"] = {{"dx", payload.offsetHint->dx}, {"dy", payload.offsetHint->dy}};
    }
    if (payload.sizeHint) {
        json["sizeHint"] = {{"w", payload.sizeHint->w}, {"h", payload.sizeHint->h}};
    }
    return QByteArray::fromStdString(json.dump());
}

std::optional<OverlayTimelineDragPayload> decodeOverlayTimelineDragPayload(QByteArrayView bytes) {
    // Checked before parsing, so an oversized drag costs no parse; exactly 1048576 bytes still
    // pass.
    if (bytes.size() > kOverlayTimelineDragPayloadMaxBytes) {
        return std::nullopt;
    }
    Json json;
    try {
        // The length is passed explicitly, so the bytes need no terminating zero.
        json = parseJsonText(std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size())));
    } catch (const Json::parse_error&) {
        return std::nullopt;
    }
    if (!json.is_object()) {
        return std::nullopt;
    }
    OverlayTimelineDragPayload payload;
    std::optional<std::string> overlayId = asTextOrNull(jsonMember(json, "overlayId"));
    // The id is looked up before it is moved into the payload below, because the move leaves the
    // local text unspecified.
    if (!overlayId || !overlayDefinitionById(*overlayId)) {
        return std::nullopt;
    }
    payload.overlayId = std::move(*overlayId);
    const Json& textData = jsonMember(json, "textData");
    if (textData.is_object()) {
        payload.textData = TextOverlayData::fromJson(textData);
    } else if (!textData.is_null()) {
        return std::nullopt;
    }
    // Both hints share this flag and it is tested after both are read, so a bad offset rejects the
    // drag even when the size is fine.
    bool malformed = false;
    if (const auto offset = dragPayloadPair(json, "offsetHint", "dx", "dy", malformed)) {
        payload.offsetHint = OverlayOffset{offset->first, offset->second};
    }
    if (const auto size = dragPayloadPair(json, "sizeHint", "w", "h", malformed)) {
        // A size that is not positive would place an overlay nobody can see or grab.
        if (!(size->first > 0.0) || !(size->second > 0.0)) {
            return std::nullopt;
        }
        payload.sizeHint = OverlaySize{size->first, size->second};
    }
    if (malformed) {
        return std::nullopt;
    }
    return payload;
}

void writeOverlayTimelineDragPayload(QMimeData& mime, const OverlayTimelineDragPayload& payload) {
    mime.setData(QString::fromLatin1(kOverlayTimelineDragMimeType), encodeOverlayTimelineDragPayload(payload));
}

std::optional<OverlayTimelineDragPayload> readOverlayTimelineDragPayload(const QMimeData& mime) {
    const QString type = QString::fromLatin1(kOverlayTimelineDragMimeType);
    // Data under another type gives none without its bytes being looked at.
    if (!mime.hasFormat(type)) {
        return std::nullopt;
    }
    return decodeOverlayTimelineDragPayload(mime.data(type));
}

}  // namespace orvelle
