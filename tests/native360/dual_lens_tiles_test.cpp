// The tiles of a dual-lens view that one lens alone is drawn for must be tiles the blend would draw
// from that lens alone: checked against the CPU oracle's own lookups, by blanking each lens in turn.
// A tile wrongly left to one lens would lose the other lens's share (the seam, or the other lens
// where this one does not see), which the pictures here show.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "lens_frames.h"
#include "native_preview/dual_lens_tiles.h"

namespace orvelle::runner {
namespace {

using testing::DetailedPicture;
using testing::ReferenceProjection;
using testing::ReferenceProjectionImage;
using testing::UniformPicture;

// The pixels of `tiles` of an output `width` wide, as indices of its RGBA bytes' pixels.
std::vector<size_t> TilePixels(const std::vector<uint32_t>& tiles, int32_t width, int32_t height) {
    std::vector<size_t> pixels;
    const int32_t side = DualLensTiles::kTileSide;
    for (const uint32_t tile : tiles) {
        const auto x0 = static_cast<int32_t>(tile & 0xffffu) * side;
        const auto y0 = static_cast<int32_t>(tile >> 16) * side;
        for (int32_t y = y0; y < std::min(y0 + side, height); ++y) {
            for (int32_t x = x0; x < std::min(x0 + side, width); ++x) {
                pixels.push_back(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x));
            }
        }
    }
    return pixels;
}

// The pixels where two RGBA pictures differ, among `pixels`.
size_t DifferingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                       const std::vector<size_t>& pixels) {
    size_t differing = 0;
    for (const size_t pixel : pixels) {
        for (size_t channel = 0; channel < 3; ++channel) {
            if (a[pixel * 4 + channel] != b[pixel * 4 + channel]) {
                ++differing;
                break;
            }
        }
    }
    return differing;
}

TEST(DualLensTiles, EachOneLensTileIsDrawnByThatLensAlone) {
    struct Case {
        const char* name;
        PreviewViewport viewport;
        LensCalibration calibration;
        int32_t width;
        int32_t height;
        bool withBack;
        // Whether the view has tiles of the front and of the back lens alone at all.
        bool frontTiles;
        bool backTiles;
    };
    const LensCalibration wideLens{0.8, 102.0, 0.1, -1.0};
    const LensCalibration narrowLens{0.5, 80.0, 0.3, 4.0};
    const Case cases[] = {
        {"ahead", {0, 0, 0, 90}, {}, 160, 90, true, true, false},
        {"across the seam", {90, 10, 0, 110}, {}, 160, 90, true, true, true},
        {"behind, tilted and rolled", {200, -25, 12, 100}, {}, 150, 85, true, false, true},
        {"looking up past both lenses", {30, 80, 0, 120}, {}, 150, 85, true, true, true},
        {"a lens circle larger than its picture", {60, 0, 0, 120}, wideLens, 160, 90, true, true, false},
        {"narrow lenses with a gap between", {95, 0, 0, 120}, narrowLens, 160, 90, true, true, true},
        {"globe: every tile blends", {40, 30, 0, 200}, {}, 160, 90, true, false, false},
        {"front lens alone", {110, 0, 0, 150}, {}, 160, 90, false, true, false},
    };
    const Nv12Picture front = DetailedPicture(150, 150, 1);
    const Nv12Picture back = DetailedPicture(170, 150, 2);
    // Black in BT.709 limited range: a lens that contributes nothing draws nothing.
    const Nv12Picture blankFront = UniformPicture(150, 150, 16, 128, 128);
    const Nv12Picture blankBack = UniformPicture(170, 150, 16, 128, 128);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Uniforms uniforms = ViewportUniforms(c.viewport, c.width, c.height);
        ApplyLensCalibration(uniforms, c.calibration, c.withBack);
        const DualLensTiles tiles = DualLensTilesOf(uniforms, 150, 150, c.withBack ? 170 : 150, 150);
        const size_t tileCount = static_cast<size_t>((c.width + 15) / 16) * static_cast<size_t>((c.height + 15) / 16);
        ASSERT_EQ(tiles.frontOnly.size() + tiles.backOnly.size() + tiles.blended.size() +
                      tiles.frontInterpolated.size() + tiles.backInterpolated.size(),
                  tileCount);
        // Interpolated or not, a tile of one lens is that lens's alone.
        std::vector<uint32_t> frontTiles = tiles.frontOnly;
        frontTiles.insert(frontTiles.end(), tiles.frontInterpolated.begin(), tiles.frontInterpolated.end());
        std::vector<uint32_t> backTiles = tiles.backOnly;
        backTiles.insert(backTiles.end(), tiles.backInterpolated.begin(), tiles.backInterpolated.end());
        EXPECT_EQ(!frontTiles.empty(), c.frontTiles);
        EXPECT_EQ(!backTiles.empty(), c.backTiles);

        const auto draw = [&](const Nv12Picture& first, const Nv12Picture& second) {
            return ReferenceProjectionImage(ReferenceProjection::dualFisheye, uniforms, first, second);
        };
        const std::vector<uint8_t> both = draw(front, back);
        const std::vector<uint8_t> black = draw(blankFront, blankBack);
        const std::vector<size_t> frontPixels = TilePixels(frontTiles, c.width, c.height);
        const std::vector<size_t> backPixels = TilePixels(backTiles, c.width, c.height);
        // The other lens blanked changes nothing there; the lens itself blanked leaves black.
        EXPECT_EQ(DifferingPixels(draw(front, blankBack), both, frontPixels), 0u);
        EXPECT_EQ(DifferingPixels(draw(blankFront, back), black, frontPixels), 0u);
        EXPECT_EQ(DifferingPixels(draw(blankFront, back), both, backPixels), 0u);
        EXPECT_EQ(DifferingPixels(draw(front, blankBack), black, backPixels), 0u);
    }
}

// An interpolated tile's pixels take their lens coordinate from the scales listed at its corners,
// linearly over its two triangles, times their own normalised ray (what its pass does): every
// pixel's coordinate must be within the stated bound of the lens's exact lookup, worked out here
// in doubles from the ray. A scale listed wrong, or a bound that the midpoints underestimate,
// shows as a pixel beyond it. At the preview's size most of a view's one-lens tiles are
// interpolated (the frame time depends on it); where a tile spans many degrees of a detailed lens,
// fewer are.
TEST(DualLensTiles, InterpolatedTilesStayWithinTheirBound) {
    struct Case {
        const char* name;
        PreviewViewport viewport;
        LensCalibration calibration;
        int32_t width;
        int32_t height;
        int32_t lensSide;
        // The least share of the one-lens tiles that are interpolated.
        double interpolatedShare;
    };
    const Case cases[] = {
        {"the preview ahead, a 5.7K pair", {10, 5, 0, 100}, {}, 960, 540, 2880, 0.9},
        {"the preview near the seam", {39, 5, 0, 100}, {}, 960, 540, 2880, 0.5},
        {"the preview looking up", {25, 30, 0, 100}, {}, 960, 540, 2880, 0.5},
        {"the preview behind, rolled", {190, -10, 15, 90}, {}, 960, 540, 2880, 0.5},
        {"narrow lenses, a narrow view", {95, 0, 0, 60}, {0.5, 80.0, 0.3, 4.0}, 960, 540, 1440, 0.9},
        {"a small output of small lenses", {0, 0, 0, 90}, {}, 160, 90, 150, 0.0},
        {"a wide view of a 5.7K pair", {10, 5, 0, 120}, {}, 480, 270, 2880, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Uniforms uniforms = ViewportUniforms(c.viewport, c.width, c.height);
        ApplyLensCalibration(uniforms, c.calibration, true);
        const DualLensTiles tiles = DualLensTilesOf(uniforms, c.lensSide, c.lensSide, c.lensSide, c.lensSide);
        const size_t oneLensTiles = tiles.frontOnly.size() + tiles.backOnly.size() + tiles.frontInterpolated.size() +
                                    tiles.backInterpolated.size();
        const size_t interpolated = tiles.frontInterpolated.size() + tiles.backInterpolated.size();
        ASSERT_GT(oneLensTiles, 0u);
        EXPECT_GE(static_cast<double>(interpolated) / static_cast<double>(oneLensTiles), c.interpolatedShare);
        ASSERT_EQ(tiles.frontCornerScales.size(), tiles.frontInterpolated.size() * 4);
        ASSERT_EQ(tiles.backCornerScales.size(), tiles.backInterpolated.size() * 4);

        const double texelsPerRadian = c.lensSide * static_cast<double>(uniforms.radiusScale) /
                                       static_cast<double>(uniforms.maxTheta);
        const double backRoll = static_cast<double>(uniforms.backRotation);
        // The texel of the lens (back or front) that the view's ray through (x, y) of the output
        // meets, as an offset from the picture's centre, with the ray's sideways length and scale
        // apart so the interpolated scale can stand in.
        const auto lensRay = [&](double x, double y, bool back) {
            const ViewBasis basis = ViewBasisOf(uniforms);
            const double nx = x * basis.xStep + basis.xAtZero;
            const double ny = y * basis.yStep + basis.yAtZero;
            double ray[3];
            for (int i = 0; i < 3; ++i) {
                ray[i] = nx * basis.axisX[i] + ny * basis.axisY[i] + basis.axisZ[i];
            }
            const double length = std::sqrt(ray[0] * ray[0] + ray[1] * ray[1] + ray[2] * ray[2]);
            double r[3] = {ray[0] / length, ray[1] / length, ray[2] / length};
            if (back) {
                const double bx = -r[0];
                const double by = r[1];
                r[0] = bx * std::cos(backRoll) - by * std::sin(backRoll);
                r[1] = bx * std::sin(backRoll) + by * std::cos(backRoll);
                r[2] = -r[2];
            }
            return std::array<double, 3>{r[0], r[1], r[2]};
        };
        double worst = 0.0;
        for (const bool back : {false, true}) {
            const std::vector<uint32_t>& list = back ? tiles.backInterpolated : tiles.frontInterpolated;
            const std::vector<float>& scales = back ? tiles.backCornerScales : tiles.frontCornerScales;
            for (size_t t = 0; t < list.size(); ++t) {
                const int32_t x0 = static_cast<int32_t>(list[t] & 0xffffu) * 16;
                const int32_t y0 = static_cast<int32_t>(list[t] >> 16) * 16;
                const int32_t x1 = std::min(x0 + 16, c.width);
                const int32_t y1 = std::min(y0 + 16, c.height);
                const double s00 = scales[t * 4];
                const double s10 = scales[t * 4 + 1];
                const double s01 = scales[t * 4 + 2];
                const double s11 = scales[t * 4 + 3];
                for (int32_t y = y0; y < y1; ++y) {
                    for (int32_t x = x0; x < x1; ++x) {
                        const double fx = (x + 0.5 - x0) / (x1 - x0);
                        const double fy = (y + 0.5 - y0) / (y1 - y0);
                        // The triangles (x0, y0), (x1, y0), (x1, y1) and (x0, y0), (x1, y1), (x0, y1).
                        const double scale = fx >= fy ? s00 + (s10 - s00) * fx + (s11 - s10) * fy
                                                      : s00 + (s01 - s00) * fy + (s11 - s01) * fx;
                        const std::array<double, 3> r = lensRay(x + 0.5, y + 0.5, back);
                        const double sideways = std::sqrt(r[0] * r[0] + r[1] * r[1]);
                        const double exact =
                            sideways > 1e-9 ? std::acos(std::clamp(r[2], -1.0, 1.0)) / sideways * texelsPerRadian
                                            : texelsPerRadian;
                        worst = std::max(worst, sideways * std::abs(scale - exact));
                    }
                }
            }
        }
        EXPECT_LE(worst, DualLensTiles::kInterpolatedTexels);
    }
}

}  // namespace
}  // namespace orvelle::runner
