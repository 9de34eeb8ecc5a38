// The tiles of a dual-lens view that one lens alone is drawn for must be tiles the blend would draw
// from that lens alone: checked against the CPU oracle's own lookups, by blanking each lens in turn.
// A tile wrongly left to one lens would lose the other lens's share (the seam, or the other lens
// where this one does not see), which the pictures here show.
#include <gtest/gtest.h>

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
        ASSERT_EQ(tiles.frontOnly.size() + tiles.backOnly.size() + tiles.blended.size(), tileCount);
        EXPECT_EQ(!tiles.frontOnly.empty(), c.frontTiles);
        EXPECT_EQ(!tiles.backOnly.empty(), c.backTiles);

        const auto draw = [&](const Nv12Picture& first, const Nv12Picture& second) {
            return ReferenceProjectionImage(ReferenceProjection::dualFisheye, uniforms, first, second);
        };
        const std::vector<uint8_t> both = draw(front, back);
        const std::vector<uint8_t> black = draw(blankFront, blankBack);
        const std::vector<size_t> frontPixels = TilePixels(tiles.frontOnly, c.width, c.height);
        const std::vector<size_t> backPixels = TilePixels(tiles.backOnly, c.width, c.height);
        // The other lens blanked changes nothing there; the lens itself blanked leaves black.
        EXPECT_EQ(DifferingPixels(draw(front, blankBack), both, frontPixels), 0u);
        EXPECT_EQ(DifferingPixels(draw(blankFront, back), black, frontPixels), 0u);
        EXPECT_EQ(DifferingPixels(draw(blankFront, back), both, backPixels), 0u);
        EXPECT_EQ(DifferingPixels(draw(front, blankBack), black, backPixels), 0u);
    }
}

}  // namespace
}  // namespace orvelle::runner
