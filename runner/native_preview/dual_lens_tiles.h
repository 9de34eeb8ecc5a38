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
//
// Most of a one-lens tile's cost is working out each pixel's lens coordinate (an arc cosine, roots
// and a division). The view's ray before its normalisation is linear across the output, and what
// the lens does to it is a slowly varying scale: uv = centre + (x, -y) of the normalised ray times
// theta / sin(theta) times the lens's texels a radian. A tile where that scale, taken linearly
// between the tile's corners, puts every pixel within kInterpolatedTexels of its exact coordinate
// is listed as interpolated, with the scale at its corners: its pass interpolates the ray and the
// scale and pays one inverse root a pixel. Bound by the largest error at the midpoints of the
// tile's sides and of the diagonal its two triangles share: a quadratic that vanishes at a
// triangle's corners is at most 4/3 of its largest midpoint value inside it.

namespace orvelle::runner {

struct DualLensTiles {
    static constexpr int32_t kTileSide = 16;
    // How far an interpolated tile's lens coordinates may be from the exact lookup's: about the
    // lookup's own error (its arc cosine is a polynomial good to some 5e-5 radians, 0.04 texels of
    // a 5.7K lens), far below what a picture shows.
    static constexpr double kInterpolatedTexels = 1.0 / 16.0;
    // Tiles as x | y << 16 in tile units, each list in row order. The lists are disjoint and cover
    // the output.
    std::vector<uint32_t> frontOnly;
    std::vector<uint32_t> backOnly;
    std::vector<uint32_t> blended;
    // Tiles of one lens alone drawn from interpolated coordinates, and for each four scales (texels
    // of the lens a unit of the normalised ray's x and y) at its corners (x0, y0), (x1, y0),
    // (x0, y1), (x1, y1), its pixels' edges.
    std::vector<uint32_t> frontInterpolated;
    std::vector<float> frontCornerScales;
    std::vector<uint32_t> backInterpolated;
    std::vector<float> backCornerScales;
};

// The tiles of an output of the uniforms' size under their view and calibration, for lenses of
// luma `frontWidth` x `frontHeight` and `backWidth` x `backHeight` (the back one when hasBack).
DualLensTiles DualLensTilesOf(const Uniforms& uniforms, int32_t frontWidth, int32_t frontHeight, int32_t backWidth,
                              int32_t backHeight);

}  // namespace orvelle::runner
