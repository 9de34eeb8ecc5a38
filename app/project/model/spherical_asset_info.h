#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace orvelle {

enum class SphericalSourceKind { stitchedEquirectangular, insta360DualFisheye, goproMaxRaw };
inline constexpr std::array<std::string_view, 3> kSphericalSourceKindNames{"stitchedEquirectangular",
                                                                           "insta360DualFisheye", "goproMaxRaw"};

// Facts of a 360-degree source file. The one asset record with value equality: equal when all
// nine fields are equal, sourceMetadata compared entry by entry whatever the key order.
struct SphericalAssetInfo {
    SphericalSourceKind kind = SphericalSourceKind::stitchedEquirectangular;
    std::optional<std::string> vendor;
    std::optional<std::string> projection;
    bool isStitched = false;
    bool hasEmbeddedTelemetry = false;
    int64_t videoTrackCount = 1;
    // The second lens file of a two-file recording.
    std::optional<std::string> pairedLensPath;
    // The low-resolution proxy file.
    std::optional<std::string> lrvProxyPath;
    // Source facts noted by the container probe: text keys to plain JSON values; always an object.
    Json sourceMetadata = Json::object();

    Json toJson() const;
    // Strict: a non-text vendor, projection or path, a non-flag flag or a non-number track count
    // throws StrictReadError.
    static SphericalAssetInfo fromJson(const Json& object);

    // One equirectangular picture rather than two lenses: kind stitchedEquirectangular, marked
    // stitched, projection "equirectangular".
    bool isStitchedEquirectangular() const;

    bool operator==(const SphericalAssetInfo& other) const;
};

// Equal values hash alike: metadata entries are hashed by content, independent of their order.
std::size_t valueHash(const SphericalAssetInfo& info);

}  // namespace orvelle
