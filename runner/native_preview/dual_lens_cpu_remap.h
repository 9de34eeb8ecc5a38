#pragma once

#include <cstdint>
#include <vector>

#include "native_preview/dual_lens_map.h"
#include "native_preview/projection_uniforms.h"

// The dual-lens view drawn into NV12 by the CPU, for the export on a software rasteriser. There the
// GL pass is run by the CPU too, through the rasteriser's general sampling code, several times
// slower than a remap that knows its formats: this one keeps the view's table (the same lens
// coordinates and seam weight as dual_fisheye_map.comp, per pixel and per chroma sample) as texel
// offsets with 8-bit bilinear weights, rebuilt only when the view, the calibration or a size
// changes, and applies it to the lenses' planes on a few threads. Sampling follows GL's linear
// filter with clamp to edge, so the picture is the GL render's within a level.

namespace orvelle::runner {

struct Nv12Picture;

class DualLensCpuRemap {
public:
    // Makes the tables hold `key`'s view (the output size comes from its uniforms), built on
    // `threads` threads; `key`'s back size is the front's when no back lens is bound.
    void Prepare(const DualLensMapKey& key, int threads);
    bool Holds(const DualLensMapKey& key) const { return valid_ && key_ == key; }
    // Draws the prepared view from `front` (and `back`, when the key's uniforms bind one) into
    // `out`, on `threads` threads (this one among them).
    void Render(const Nv12Picture& front, const Nv12Picture* back, Nv12Picture& out, int threads) const;

    // One lens's bilinear read of a plane: the top-left sample's column and row, whether the read
    // steps right and down (not at a clamped edge), and the weights of the right and lower samples
    // in 256ths. No tap: column -1.
    struct Tap {
        int16_t column = -1;
        int16_t row = 0;
        uint8_t right = 0;
        uint8_t down = 0;
        uint8_t fx = 0;
        uint8_t fy = 0;
    };
    struct Entry {
        Tap front;
        Tap back;
        uint16_t frontWeight = 0;  // 0..256; the back lens has the rest where it has a tap
    };

private:
    void RenderRows(const Nv12Picture& front, const Nv12Picture* back, Nv12Picture& out, int32_t firstRow,
                    int32_t endRow) const;

    bool valid_ = false;
    DualLensMapKey key_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<Entry> luma_;    // width x height
    std::vector<Entry> chroma_;  // (width + 1) / 2 x (height + 1) / 2
};

}  // namespace orvelle::runner
