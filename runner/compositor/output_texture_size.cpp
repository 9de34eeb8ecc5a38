/*
 * Raises a requested size to at least two a side and refuses, rather than shrinks, one above the
 * limit.
 */
#include "compositor/output_texture_size.h"

#include <algorithm>

namespace orvelle::runner {

std::optional<OutputTextureSize> ChooseOutputTextureSize(int64_t requestedWidth, int64_t requestedHeight,
                                                         int64_t maxTextureSize) {
    const int64_t limit = std::min(maxTextureSize, kOutputTextureMaxSide);
    const int64_t width = std::max<int64_t>(2, requestedWidth);
    const int64_t height = std::max<int64_t>(2, requestedHeight);
    // With maxTextureSize 16384 the limit is 8192, so 8193 x 100 yields nothing.
    if (width > limit || height > limit) {
        return std::nullopt;
    }
    return OutputTextureSize{static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

}  // namespace orvelle::runner
