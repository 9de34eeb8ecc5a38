#pragma once

#include <array>
#include <string_view>

#include "core/json_read.h"

namespace orvelle {

// What a 360 source is for the native 360 channel; sent by name.
enum class NativeSphericalPreviewSourceKind {
    originalInsv,  // the camera's dual-lens recording
    lrvProxy,      // its low-resolution proxy
    stitchedEquirectangular,
    goproMaxRaw,
};

inline constexpr std::array<std::string_view, 4> nativeSphericalPreviewSourceKindNames{
    "originalInsv", "lrvProxy", "stitchedEquirectangular", "goproMaxRaw"};

inline std::string_view nativeSphericalPreviewSourceKindName(NativeSphericalPreviewSourceKind kind) {
    return enumName(kind, nativeSphericalPreviewSourceKindNames);
}

}  // namespace orvelle
