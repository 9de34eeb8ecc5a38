#pragma once

#include <array>
#include <string_view>

namespace orvelle {

// Which telemetry a user exports: the camera's original stream as recorded, or the repaired
// dataset as JSON.
enum class TelemetryExportMode { originalRaw, repairedJson };

inline constexpr std::array<std::string_view, 2> telemetryExportModeNames{"originalRaw", "repairedJson"};

}  // namespace orvelle
