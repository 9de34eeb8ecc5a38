#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "core/json.h"
#include "timeline/model/normalized_rect.h"

namespace orvelle {

// How a clip's picture reaches the canvas: the whole picture fitted, or a rectangle cropped out.
enum class ClipFrameMode { fit, crop };
inline constexpr std::array<std::string_view, 2> kClipFrameModeNames{"fit", "crop"};

// A value: equal when mode and rectangle are equal.
struct ClipFraming {
    ClipFrameMode mode = ClipFrameMode::crop;
    NormalizedRect cropRect;

    // The rectangle replaced, and the mode when given.
    ClipFraming withCropRect(const NormalizedRect& rect, std::optional<ClipFrameMode> newMode = std::nullopt) const;

    Json toJson() const;
    // Unknown or non-text modes read as crop; a "cropRect" that is not an object as the full rectangle.
    static ClipFraming fromJson(const Json& object);

    bool operator==(const ClipFraming&) const = default;
};

std::size_t valueHash(const ClipFraming& framing);

}  // namespace orvelle
