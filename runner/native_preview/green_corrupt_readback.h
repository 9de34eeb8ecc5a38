#pragma once

#include <cstdint>
#include <vector>

// The green-corrupt test of a read-back picture: a frame dominated by green (what a broken decode
// of the hardware decoders looks like) is refused before it reaches the screen. Samples one pixel
// in nine (every third row and column) of RGBA bytes, rows top-down.

namespace orvelle::runner {

// True, with the "green corrupt metrics ..." log line, when the picture is refused.
bool IsGreenCorruptPixels(const std::vector<uint8_t>& rgba, int32_t width, int32_t height);

}  // namespace orvelle::runner
