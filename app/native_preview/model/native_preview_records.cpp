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

}  // namespace orvelle
