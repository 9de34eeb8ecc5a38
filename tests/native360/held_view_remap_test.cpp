// The preview's CPU remap of a held view reads most pixels through a compact table (one lens's
// sample offsets and weights), the seam and the unseen rest through the full entries, checked on
// detailed lenses against the projection oracle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "lens_frames.h"
#include "native_preview/dual_lens_map.h"
#include "native_preview/spherical_cpu_remap.h"
#include "projection_reference.h"

namespace orvelle::runner {
namespace {

using testing::ComparePictures;
using testing::DetailedPicture;
using testing::ReferenceProjection;
using testing::ReferenceProjectionImage;

TEST(HeldViewRemap, DetailedLensesMatchTheOracle) {
    struct Case {
        const char* name;
        CpuRemapProjection projection;
        int32_t frontWidth;
        int32_t frontHeight;
        int32_t backWidth;  // 0: no back lens
        int32_t backHeight;
        PreviewViewport viewport;
        int threads;
    };
    const Case cases[] = {
        {"dual lens across the seam, lenses of other sizes",
         CpuRemapProjection::dualLens,
         97,
         89,
         130,
         118,
         {90, 10, 0, 110},
         3},
        {"dual lens behind, wide, tilted", CpuRemapProjection::dualLens, 128, 128, 101, 101, {200, -20, 5, 170}, 4},
        {"front lens alone, black behind it", CpuRemapProjection::dualLens, 111, 95, 0, 0, {110, 0, 0, 150}, 2},
        {"equirect across the frame's left and right edges",
         CpuRemapProjection::equirect,
         161,
         81,
         0,
         0,
         {180, -10, 10, 120},
         3},
        {"equirect up past the pole", CpuRemapProjection::equirect, 200, 100, 0, 0, {0, 80, 0, 130}, 1},
        {"equirect down to the lower edge", CpuRemapProjection::equirect, 123, 61, 0, 0, {45, -85, 0, 100}, 2},
    };
    constexpr int32_t kWidth = 173;
    constexpr int32_t kHeight = 97;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool dual = c.projection == CpuRemapProjection::dualLens;
        const bool withBack = c.backWidth > 0;
        const Nv12Picture front = DetailedPicture(c.frontWidth, c.frontHeight, 1);
        const Nv12Picture back = withBack ? DetailedPicture(c.backWidth, c.backHeight, 2) : front;
        Uniforms uniforms = ViewportUniforms(c.viewport, kWidth, kHeight);
        if (dual) {
            ApplyLensCalibration(uniforms, LensCalibration{}, withBack);
        } else {
            uniforms.sourceVisibleWidth = static_cast<float>(front.width);
            uniforms.sourceVisibleHeight = static_cast<float>(front.height);
        }
        const DualLensMapKey key{uniforms, front.width, front.height, back.width, back.height};
        SphericalCpuRemap remap;
        remap.Prepare(c.projection, CpuRemapOutput::rgba, key, c.threads);
        ASSERT_TRUE(remap.Holds(c.projection, CpuRemapOutput::rgba, key));
        std::vector<uint8_t> actual;
        remap.RenderRgba(front, withBack ? &back : nullptr, actual, c.threads);
        const std::vector<uint8_t> expected = ReferenceProjectionImage(
            dual ? ReferenceProjection::dualFisheye : ReferenceProjection::equirect, uniforms, front, back);
        ASSERT_EQ(actual.size(), expected.size());
        testing::KeepPictureForViewing(actual, kWidth, kHeight, (std::string("held_view_") + c.name).c_str());
        // The table's weights are 256ths and its seam weight too; a pixel right on a lens's edge
        // may fall either side.
        const auto distance = ComparePictures(actual, expected, 3);
        EXPECT_GE(distance.matchingShare, 0.995) << "largest delta " << distance.largestDelta;
        // Drawn twice from the same table, the picture is the same.
        std::vector<uint8_t> again;
        remap.RenderRgba(front, withBack ? &back : nullptr, again, 1);
        EXPECT_EQ(again, actual);
    }
}

// A lens whose chroma plane is a single sample wide or high has no second sample to step to: its
// pixels are read through the full entries, clamped as GL clamps them.
TEST(HeldViewRemap, LensesOfASampleOrTwoAreClamped) {
    struct Case {
        const char* name;
        int32_t width;
        int32_t height;
    };
    const Case cases[] = {{"2 x 2", 2, 2}, {"1 x 9", 1, 9}, {"9 x 2", 9, 2}, {"3 x 3", 3, 3}};
    constexpr int32_t kWidth = 41;
    constexpr int32_t kHeight = 23;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Nv12Picture lens = DetailedPicture(c.width, c.height, 3);
        Uniforms uniforms = ViewportUniforms({0, 0, 0, 200}, kWidth, kHeight);
        uniforms.sourceVisibleWidth = static_cast<float>(lens.width);
        uniforms.sourceVisibleHeight = static_cast<float>(lens.height);
        const DualLensMapKey key{uniforms, lens.width, lens.height, lens.width, lens.height};
        SphericalCpuRemap remap;
        remap.Prepare(CpuRemapProjection::equirect, CpuRemapOutput::rgba, key, 2);
        std::vector<uint8_t> actual;
        remap.RenderRgba(lens, nullptr, actual, 2);
        const std::vector<uint8_t> expected =
            ReferenceProjectionImage(ReferenceProjection::equirect, uniforms, lens, lens);
        const auto distance = ComparePictures(actual, expected, 3);
        EXPECT_GE(distance.matchingShare, 0.995) << "largest delta " << distance.largestDelta;
    }
}

}  // namespace
}  // namespace orvelle::runner
