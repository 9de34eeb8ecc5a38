#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace orvelle {

enum class Insta360SourceKind { flatMp4, freeFrame, sphericalInsv };
inline constexpr std::array<std::string_view, 3> kInsta360SourceKindNames{"flatMp4", "freeFrame", "sphericalInsv"};

// Facts of an Insta360 recording, filled by its container probe. Compared by identity.
struct Insta360AssetInfo {
    using Ptr = std::shared_ptr<const Insta360AssetInfo>;

    Insta360SourceKind kind = Insta360SourceKind::flatMp4;
    std::optional<std::string> pairedLensPath;
    std::optional<std::string> lrvProxyPath;
    std::optional<std::string> cameraModel;
    std::optional<std::string> firmwareVersion;
    bool hasImu = false;
    bool hasGps = false;
    int64_t videoTrackCount = 1;
    // The file ends with the camera's metadata trailer.
    bool hasInstTrailer = false;

    Json toJson() const;
    // Strict for its texts, flags and track count (StrictReadError).
    static Ptr fromJson(const Json& object);
};

}  // namespace orvelle
