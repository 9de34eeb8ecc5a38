#pragma once

#include <cstdint>

namespace orvelle {

// x·a/255 on the four 8-bit channels of a packed pixel at once, rounded as Qt's raster engine
// rounds.
inline uint32_t packedByteMul(uint32_t x, uint32_t a) {
    uint32_t t = (x & 0xff00ffu) * a;
    t = ((t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
    x = ((x >> 8) & 0xff00ffu) * a;
    x = (x + ((x >> 8) & 0xff00ffu) + 0x800080u) & 0xff00ff00u;
    return x | t;
}

// a + b on each 8-bit channel of two packed pixels, saturating at 255.
inline uint32_t packedSaturatingAdd(uint32_t a, uint32_t b) {
    const uint32_t low = (a & 0x7f7f7f7fu) + (b & 0x7f7f7f7fu);
    const uint32_t high = (a ^ b) & 0x80808080u;
    const uint32_t carried = ((a & b) | (low & high)) & 0x80808080u;
    return (low ^ high) | ((carried >> 7) * 0xffu);
}

}  // namespace orvelle
