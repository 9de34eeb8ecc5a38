#pragma once

#include <cstdint>

namespace orvelle::channels {

// The largest picture side of a video the studio takes in. The import refuses a wider or taller
// video, and the native decoders refuse it before allocating anything, so a file that imports is
// one that previews and exports. Both deliverables read it from here.
inline constexpr int32_t kMaxVideoPictureSide = 8192;

}  // namespace orvelle::channels
