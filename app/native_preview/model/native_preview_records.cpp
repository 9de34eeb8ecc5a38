/*
 * Builds the argument map that opens a spherical preview and reads the texture id from an open's
 * reply in two ways: leniently, where a missing or unusable id becomes 0, or strictly, where it
 * gives no frame.
 */
#include <cmath>

#include "native_preview/model/native_preview_records.h"

#include "core/encodable_values.h"

namespace orvelle {

channels::EncodableMap NativeSphericalPreviewOpenRequest::toMap() const {
    channels::EncodableMap map{{"assetId", assetId},
                               {"sourcePath", sourcePath},
                               {"sourceInMs", sourceInMs},
                               {"sourceOutMs", sourceOutMs},
                               {"sourceKind", std::string(nativeSphericalPreviewSourceKindName(sourceKind))}};
    if (lrvPath) {
        map.emplace("lrvPath", *lrvPath);
    }
    if (pairedLensPath) {
        map.emplace("pairedLensPath", *pairedLensPath);
    }
    return map;
}

NativePreviewFrame NativePreviewFrame::fromReply(const channels::EncodableMap& reply) {
    const auto found = reply.find("textureId");
    return {found == reply.end() ? 0 : encodableInt(&found->second).value_or(0)};
}

std::optional<NativePreviewFrame> NativePreviewFrame::strictFromReply(const channels::EncodableMap& reply) {
    const auto found = reply.find("textureId");
    if (found == reply.end()) {
        return std::nullopt;
    }
    const channels::EncodableValue& value = found->second;
    // An integer may arrive in either width, so both are tried; 0 counts as a valid id.
    if (const auto* small = value.getIf<int32_t>()) {
        return *small >= 0 ? std::optional<NativePreviewFrame>(NativePreviewFrame{*small}) : std::nullopt;
    }
    if (const auto* large = value.getIf<int64_t>()) {
        return *large >= 0 ? std::optional<NativePreviewFrame>(NativePreviewFrame{*large}) : std::nullopt;
    }
    if (const auto* real = value.getIf<double>()) {
        // Up to this bound a double holds each whole number exactly, and the cast to int64_t below
        // stays in range.
        constexpr double kLargestExact = 9007199254740992.0;  // 2^53
        // 7.0 gives the id 7, while 7.5, -1.0 and NaN fall through to no frame.
        if (std::isfinite(*real) && *real >= 0.0 && *real <= kLargestExact && std::floor(*real) == *real) {
            return NativePreviewFrame{static_cast<int64_t>(*real)};
        }
    }
    return std::nullopt;
}

}  // namespace orvelle
