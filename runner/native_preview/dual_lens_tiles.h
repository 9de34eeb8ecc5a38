#pragma once

#include <cstdint>
#include <vector>

#include "native_preview/projection_uniforms.h"

// Which lenses each 16 x 16 tile of a dual-lens view needs. Mesa's software rasteriser runs both
// sides of every branch of a pass for all pixels, so a pass that could blend two lenses looks up
// and samples both everywhere, even where one lens alone is seen. A tile that one lens alone covers
// (its whole ray sees that lens, away from the seam's blend) is drawn by a pass that looks up and
// samples that lens only; the rest by the blending pass. The picture is the blending pass's to the
// bit, since there the other lens's weight is exactly zero.
//
// A rectilinear view's rays over a tile are a convex set on its image plane, and so are the rays
// within a given angle of a lens's axis: a tile whose four corner pixels are inside is inside.
// Globe views bend the rays and are left to the blending pass.

namespace orvelle::runner {

struct DualLensTiles {
    static constexpr int32_t kTileSide = 16;
    // Tiles as x | y << 16 in tile units, each list in row order.
    std::vector<uint32_t> frontOnly;
    std::vector<uint32_t> backOnly;
    std::vector<uint32_t> blended;
};

// The tiles of an output of the uniforms' size under their view and calibration, for lenses of
// luma `frontWidth` x `frontHeight` and `backWidth` x `backHeight` (the back one when hasBack).
DualLensTiles DualLensTilesOf(const Uniforms& uniforms, int32_t frontWidth, int32_t frontHeight, int32_t backWidth,
                              int32_t backHeight);

}  // namespace orvelle::runner
