#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/canonical_json.h"
#include "core/json.h"

namespace orvelle {

// What a media input is for the compositor. Written by name; the names are read by the
// compositor, so they are append-only.
enum class CompositionSourceKind { placeholder, flat, insta360DualFisheye, stitchedEquirectangular, goproMaxRaw };
inline constexpr std::array<std::string_view, 5> kCompositionSourceKindNames{
    "placeholder", "flat", "insta360DualFisheye", "stitchedEquirectangular", "goproMaxRaw"};

// How the source's picture maps to the view; fixed by the source kind.
enum class CompositionProjection { dualFisheye, equirectangular, goproMaxEac, flat };
inline constexpr std::array<std::string_view, 4> kCompositionProjectionNames{"dualFisheye", "equirectangular",
                                                                             "goproMaxEac", "flat"};

CompositionProjection projectionForSourceKind(CompositionSourceKind kind);

// One media input of the compositor, made for one timeline clip. A value: equal when all fifteen
// fields are equal (a NaN frame rate never is).
struct CompositionSourceDescriptor {
    // The clip id of the clip it was made for; layers refer to the source by it.
    std::string sourceId;
    std::string clipId;
    std::string assetId;
    // Empty for a placeholder.
    std::string filePath;
    // The second lens file of a dual-lens recording.
    std::optional<std::string> pairedLensPath;
    // The low-resolution proxy of the recording.
    std::optional<std::string> proxyPath;
    CompositionSourceKind sourceKind = CompositionSourceKind::placeholder;
    CompositionProjection projection = CompositionProjection::flat;
    int64_t sourceWidth = 0;
    int64_t sourceHeight = 0;
    // Degrees declared by the container.
    int64_t containerRotation = 0;
    double frameRate = 30.0;
    int64_t sourceDurationUs = 0;
    // The file path is not empty.
    bool available = false;
    std::optional<std::string> posterPath;

    Json toJson() const;
    void writeJson(JsonTextWriter& writer) const;

    bool operator==(const CompositionSourceDescriptor&) const = default;
};

std::size_t valueHash(const CompositionSourceDescriptor& source);

}  // namespace orvelle
