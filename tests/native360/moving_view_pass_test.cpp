// A dual-lens view drawn for the first time looks its lenses up as it samples them (a drag draws
// every view once); asked for again, it is drawn from the table built for it. Both draws must give
// the same picture, on lenses detailed enough that a coordinate a fraction of a texel off shows;
// and a first draw that left a back picture out shows it once a view needs it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "lens_frames.h"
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
        EXPECT_EQ(fromItsTable, firstDraw);
        EXPECT_EQ(readAgain, fromItsTable);
    }
}

// A first draw uploads the back picture only when a tile samples it. A view the front lens alone
// covers leaves a new back picture out; a view that then needs it must show that picture, not the
// one the back lens's texture held from before.
TEST(MovingViewPass, ABackPictureLeftOutIsTheOneALaterViewShows) {
    const LensGpuFrame front = LensFrameOf(DetailedPicture(150, 150, 1));
    const LensGpuFrame firstBack = LensFrameOf(DetailedPicture(170, 150, 2));
    const LensGpuFrame newBack = LensFrameOf(DetailedPicture(170, 150, 3));
    const PreviewViewport ahead{0, 0, 0, 90};
    const PreviewViewport behind{180, 10, 0, 110};
    constexpr int32_t kWidth = 160;
    constexpr int32_t kHeight = 90;
    const auto alone = [&](const LensGpuFrame& back) {
        PreviewTexture texture({}, kWidth, kHeight, false);
        EXPECT_TRUE(texture.RenderGpu(front, back, behind, {}));
        return texture.CopyPixels();
    };
    const std::vector<uint8_t> ofTheNewBack = alone(newBack);
    ASSERT_GT(DifferingShare(alone(firstBack), ofTheNewBack), 0.3) << "the two back pictures draw apart";

    PreviewTexture texture({}, kWidth, kHeight, false);
    ASSERT_TRUE(texture.RenderGpu(front, firstBack, behind, {}));
    ASSERT_TRUE(texture.RenderGpu(front, newBack, ahead, {}));
    ASSERT_TRUE(texture.RenderGpu(front, newBack, behind, {}));
    EXPECT_EQ(texture.CopyPixels(), ofTheNewBack);
}

}  // namespace
}  // namespace orvelle::runner
