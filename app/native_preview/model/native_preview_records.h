#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "channels/encodable_value.h"
#include "core/json_read.h"
#include "native_preview/model/native_spherical_preview_source_kind.h"

// The requests and replies of the native preview channel "orvelle/native_preview".

namespace orvelle {

// What the main or hover 360 preview opens: a span of one source file.
struct NativeSphericalPreviewOpenRequest {
    std::string assetId;
    std::string sourcePath;
    // Source milliseconds.
    double sourceInMs = 0.0;
    double sourceOutMs = 0.0;
    std::optional<std::string> lrvPath;
    std::optional<std::string> pairedLensPath;
    NativeSphericalPreviewSourceKind sourceKind = NativeSphericalPreviewSourceKind::originalInsv;

    // "assetId", "sourcePath", "sourceInMs", "sourceOutMs", "lrvPath" and "pairedLensPath" when
    // set, "sourceKind" by name.
    channels::EncodableMap toMap() const;
};

// The texture an open preview draws into.
struct NativePreviewFrame {
    int64_t textureId = 0;

    // "textureId" of a reply map: a real is truncated, anything else (or none) gives 0.
    static NativePreviewFrame fromReply(const channels::EncodableMap& reply);
    // "textureId" only when it is a whole number from 0 up (an integer, or a real without a
    // fraction within the exact range of reals); none for anything else or none at all.
    static std::optional<NativePreviewFrame> strictFromReply(const channels::EncodableMap& reply);
};

enum class NativePreviewBackendKind { unavailable, nativeGpu, lrvProxy };

inline constexpr std::array<std::string_view, 3> nativePreviewBackendKindNames{"unavailable", "nativeGpu", "lrvProxy"};

// What the native 360 preview offers; the unavailable value is (unavailable, false).
struct NativePreviewCapabilities {
    NativePreviewBackendKind backend = NativePreviewBackendKind::unavailable;
    bool prototype = false;

    bool operator==(const NativePreviewCapabilities&) const = default;
};

// The still frames a snapshotStills call renders: its channel map (with one entry per frame under
// "frames") and how many frames that is; the reply's list follows the frames' order. The timeline
// panel's stills request fills it.
class NativeStillsRequestMap {
public:
    virtual ~NativeStillsRequestMap() = default;
    virtual channels::EncodableMap toMap() const = 0;
    virtual std::size_t frameCount() const = 0;
};

}  // namespace orvelle
