#pragma once

#include <cstdint>

namespace orvelle::runner {

// A 2D texture of one level of `format` (a sized GL format) with nearest filtering, for pictures
// the passes read texel for texel or write as images; 0 when GL made none. The owner's context is
// current.
uint32_t CreateNearestTexture(uint32_t format, int32_t width, int32_t height);

}  // namespace orvelle::runner
