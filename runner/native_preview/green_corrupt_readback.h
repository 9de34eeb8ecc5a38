#pragma once

#include <cstdint>
#include <vector>

// The green-corrupt test of a read-back picture. A decoder that hands over a surface it never
// wrote (all bytes zero: luma 0, both chroma 0) comes out of the BT.709 limited-range conversion
// as one flat dark green; that picture is refused before it reaches the screen. Green pictures
// (grass, forest, a meadow under the sky) are not: the test matches that one colour within a tight
// tolerance over most of the frame, and a real picture has texture. Samples one pixel in nine
// (every third row and column) of RGBA bytes, rows top-down.

namespace orvelle::runner {

struct Nv12Picture;

// The red, green and blue bytes a zeroed NV12 surface turns into through the projection passes.
struct EmptyDecodeColour {
    int red;
    int green;
    int blue;
};
EmptyDecodeColour EmptyDecodeRgb();

// True, with the "green corrupt metrics ..." log line, when the picture is refused.
bool IsGreenCorruptPixels(const std::vector<uint8_t>& rgba, int32_t width, int32_t height);

// The same test of an NV12 picture drawn on the CPU, before any conversion: true when most of its
// sampled pixels hold the empty surface's own values (luma and both chroma within a step of 0),
// which no picture of a limited-range source holds (its black is luma 16, chroma 128).
bool IsEmptyDecodeNv12(const Nv12Picture& picture);

}  // namespace orvelle::runner
