#pragma once

#include <array>
#include <string_view>

#include "core/json_read.h"

namespace orvelle {

// How the native preview harness opens one of its sources; printed by these names.
enum class NativePreviewSmokeMode { flat, insta360, equirect };

inline constexpr std::array<std::string_view, 3> nativePreviewSmokeModeNames{"flat", "insta360", "equirect"};

inline std::string_view nativePreviewSmokeModeName(NativePreviewSmokeMode mode) {
    return enumName(mode, nativePreviewSmokeModeNames);
}

}  // namespace orvelle
