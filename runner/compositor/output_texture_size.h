#pragma once

#include <cstdint>
#include <optional>

// The size of a session's output texture from the size a channel call asked for: never smaller
// than 2 x 2, and never larger than the GL context's texture limit or 8192 a side, checked in
// 64-bit arithmetic before anything is allocated (a larger request fails at "createOutputTexture").

namespace orvelle::runner {

inline constexpr int64_t kOutputTextureMaxSide = 8192;

struct OutputTextureSize {
    int32_t width = 2;
    int32_t height = 2;

    bool operator==(const OutputTextureSize&) const = default;
};

// max(2, requested) a side; nothing when a side is above min(maxTextureSize, 8192).
std::optional<OutputTextureSize> ChooseOutputTextureSize(int64_t requestedWidth, int64_t requestedHeight,
                                                         int64_t maxTextureSize);

}  // namespace orvelle::runner
