// A dual-lens view drawn for the first time looks its lenses up as it samples them (a drag draws
// every view once); asked for again, it is drawn from the table built for it. Both draws must give
// the same picture, on lenses detailed enough that a coordinate a fraction of a texel off shows
// (the tiles drawn from interpolated coordinates within their bound, dual_lens_tiles.h);
// and a first draw that left a lens's picture out shows it once a view needs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "lens_frames.h"
#include "native_preview/dual_lens_tiles.h"
#include "native_preview/preview_texture.h"

namespace orvelle::runner {
namespace {

using testing::DetailedPicture;
using testing::LensFrameOf;

// The share of colour channels that differ by more than one level.
double DifferingShare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t differing = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        differing += std::abs(a[i] - b[i]) > 1 ? 1 : 0;
    }
    return static_cast<double>(differing) / static_cast<double>(a.size());
}

TEST(MovingViewPass, AViewDrawnWithoutItsTableIsTheTablesPicture) {
    const LensGpuFrame front = LensFrameOf(DetailedPicture(150, 150, 1));
    const LensGpuFrame back = LensFrameOf(DetailedPicture(170, 150, 2));
    struct Case {
        const char* name;
        PreviewViewport viewport;
        bool withBack;
        LensCalibration calibration;
    };
    // The first draw runs each tile with only the lenses it needs; these views have tiles of each
    // kind, lens circles larger than their pictures and lenses with a black gap between them.
    const Case cases[] = {
        {"ahead", {0, 0, 0, 90}, true, {}},
        {"across the seam", {90, 10, 0, 110}, true, {}},
        {"behind, tilted and rolled", {200, -25, 12, 130}, true, {}},
        {"globe", {40, 30, 0, 200}, true, {}},
        {"front lens alone, black behind it", {110, 0, 0, 150}, false, {}},
        {"lens circles larger than their pictures", {60, 0, 0, 120}, true, {0.8, 102.0, 0.1, -1.0}},
        {"narrow lenses with a gap between", {95, 0, 0, 120}, true, {0.5, 80.0, 0.3, 4.0}},
    };
    constexpr int32_t kWidth = 160;
    constexpr int32_t kHeight = 90;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LensGpuFrame backFrame = c.withBack ? back : LensGpuFrame{};
        PreviewTexture texture({}, kWidth, kHeight, false);
        // The first draw of the view, then another view, then the view again twice: drawn without
        // a table, without one again (the view changed between), with its table built, read.
        ASSERT_TRUE(texture.RenderGpu(front, backFrame, c.viewport, c.calibration));
        const std::vector<uint8_t> firstDraw = texture.CopyPixels();
        PreviewViewport other = c.viewport;
        other.yawDeg += 7.0;
        ASSERT_TRUE(texture.RenderGpu(front, backFrame, other, c.calibration));
        const std::vector<uint8_t> otherView = texture.CopyPixels();
        ASSERT_TRUE(texture.RenderGpu(front, backFrame, c.viewport, c.calibration));
        const std::vector<uint8_t> againWithoutTable = texture.CopyPixels();
        ASSERT_TRUE(texture.RenderGpu(front, backFrame, c.viewport, c.calibration));
        const std::vector<uint8_t> fromItsTable = texture.CopyPixels();
        ASSERT_TRUE(texture.RenderGpu(front, backFrame, c.viewport, c.calibration));
        const std::vector<uint8_t> readAgain = texture.CopyPixels();

        ASSERT_EQ(firstDraw.size(), static_cast<size_t>(kWidth) * kHeight * 4);
        EXPECT_GT(DifferingShare(otherView, firstDraw), 0.3) << "the other view draws another picture";
        EXPECT_EQ(againWithoutTable, firstDraw);
        EXPECT_EQ(readAgain, fromItsTable);
        // The tiles drawn from interpolated lens coordinates are within their bound of the table's
        // coordinates; every other pixel is the table's to the bit.
        Uniforms uniforms = ViewportUniforms(c.viewport, kWidth, kHeight);
        ApplyLensCalibration(uniforms, c.calibration, c.withBack);
        const DualLensTiles tiles = DualLensTilesOf(uniforms, 150, 150, c.withBack ? 170 : 150, 150);
        std::vector<bool> interpolated(static_cast<size_t>(kWidth) * kHeight, false);
        for (const std::vector<uint32_t>* list : {&tiles.frontInterpolated, &tiles.backInterpolated}) {
            for (const uint32_t tile : *list) {
                const int32_t x0 = static_cast<int32_t>(tile & 0xffffu) * DualLensTiles::kTileSide;
                const int32_t y0 = static_cast<int32_t>(tile >> 16) * DualLensTiles::kTileSide;
                for (int32_t y = y0; y < std::min(y0 + DualLensTiles::kTileSide, kHeight); ++y) {
                    for (int32_t x = x0; x < std::min(x0 + DualLensTiles::kTileSide, kWidth); ++x) {
                        interpolated[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)] = true;
                    }
                }
            }
        }
        size_t exactDiffering = 0;
        int largest = 0;
        for (size_t i = 0; i < firstDraw.size(); ++i) {
            const int delta = std::abs(firstDraw[i] - fromItsTable[i]);
            if (!interpolated[i / 4]) {
                exactDiffering += delta != 0 ? 1 : 0;
                continue;
            }
            largest = std::max(largest, delta);
        }
        EXPECT_EQ(exactDiffering, 0u);
        // A sixteenth of a texel moves a colour by at most a sixteenth of the step between two
        // texels, up to 8 levels on these stripes a few samples wide, and by less than a level
        // on the smooth lenses of a recording.
        EXPECT_LE(largest, 8);
    }
}

// A still (and an exported frame drawn from memory) is drawn once and kept: its first draw takes no
// interpolated coordinates, every tile is the table's to the bit, on a view whose preview draw has
// interpolated tiles.
TEST(MovingViewPass, AStillIsTheTablesPictureToTheBit) {
    const LensGpuFrame front = LensFrameOf(DetailedPicture(150, 150, 1));
    const LensGpuFrame back = LensFrameOf(DetailedPicture(170, 150, 2));
    const PreviewViewport view{0, 0, 0, 90};
    constexpr int32_t kWidth = 160;
    constexpr int32_t kHeight = 90;
    Uniforms uniforms = ViewportUniforms(view, kWidth, kHeight);
    ApplyLensCalibration(uniforms, {}, true);
    ASSERT_FALSE(DualLensTilesOf(uniforms, 150, 150, 170, 150).frontInterpolated.empty());

    PreviewTexture texture({}, kWidth, kHeight, false);
    std::vector<uint8_t> firstDraw;
    std::vector<uint8_t> fromItsTable;
    ASSERT_TRUE(texture.RenderGpuToBgra(front, back, view, {}, firstDraw));
    ASSERT_TRUE(texture.RenderGpuToBgra(front, back, view, {}, fromItsTable));
    ASSERT_TRUE(texture.RenderGpuToBgra(front, back, view, {}, fromItsTable));
    EXPECT_EQ(firstDraw, fromItsTable);
}

// A first draw uploads a lens's picture only when a tile samples it. A view the other lens alone
// covers leaves a new picture out; a view that then needs it must show that picture, not the one
// the lens's texture held from before.
TEST(MovingViewPass, APictureLeftOutIsTheOneALaterViewShows) {
    struct Case {
        const char* name;
        bool frontChanges;  // else the back picture does
        PreviewViewport leavingItOut;
        PreviewViewport needingIt;
    };
    const Case cases[] = {
        {"the back picture, left out by a view ahead", false, {0, 0, 0, 90}, {180, 10, 0, 110}},
        {"the front picture, left out by a view behind", true, {180, 0, 0, 90}, {0, 10, 0, 110}},
    };
    const LensGpuFrame front = LensFrameOf(DetailedPicture(150, 150, 1));
    const LensGpuFrame back = LensFrameOf(DetailedPicture(170, 150, 2));
    constexpr int32_t kWidth = 160;
    constexpr int32_t kHeight = 90;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LensGpuFrame changed =
            LensFrameOf(c.frontChanges ? DetailedPicture(150, 150, 3) : DetailedPicture(170, 150, 3));
        const LensGpuFrame& newFront = c.frontChanges ? changed : front;
        const LensGpuFrame& newBack = c.frontChanges ? back : changed;
        const auto alone = [&](const LensGpuFrame& f, const LensGpuFrame& b) {
            PreviewTexture texture({}, kWidth, kHeight, false);
            EXPECT_TRUE(texture.RenderGpu(f, b, c.needingIt, {}));
            return texture.CopyPixels();
        };
        const std::vector<uint8_t> ofTheNewPicture = alone(newFront, newBack);
        ASSERT_GT(DifferingShare(alone(front, back), ofTheNewPicture), 0.3) << "the two pictures draw apart";

        PreviewTexture texture({}, kWidth, kHeight, false);
        ASSERT_TRUE(texture.RenderGpu(front, back, c.needingIt, {}));
        ASSERT_TRUE(texture.RenderGpu(newFront, newBack, c.leavingItOut, {}));
        ASSERT_TRUE(texture.RenderGpu(newFront, newBack, c.needingIt, {}));
        EXPECT_EQ(texture.CopyPixels(), ofTheNewPicture);
    }
}

}  // namespace
}  // namespace orvelle::runner
