// The preview's CPU remap of a held view reads most pixels through a compact table (one lens's
// sample offsets and weights), the seam and the unseen rest through the full entries, checked on
// detailed lenses against the projection oracle; and when the preview builds such a table.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "lens_frames.h"
#include "native_preview/dual_lens_map.h"
#include "native_preview/preview_cpu_remap.h"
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
        CpuRemapProjection projection;
        int32_t width;
        int32_t height;
    };
    const Case cases[] = {{"equirect 2 x 2", CpuRemapProjection::equirect, 2, 2},
                          {"equirect 1 x 9", CpuRemapProjection::equirect, 1, 9},
                          {"equirect 9 x 2", CpuRemapProjection::equirect, 9, 2},
                          {"equirect 3 x 3", CpuRemapProjection::equirect, 3, 3},
                          {"dual lens 2 x 2", CpuRemapProjection::dualLens, 2, 2},
                          {"dual lens 9 x 2", CpuRemapProjection::dualLens, 9, 2}};
    constexpr int32_t kWidth = 41;
    constexpr int32_t kHeight = 23;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool dual = c.projection == CpuRemapProjection::dualLens;
        const Nv12Picture lens = DetailedPicture(c.width, c.height, 3);
        Uniforms uniforms =
            ViewportUniforms(dual ? PreviewViewport{80, 0, 0, 120} : PreviewViewport{0, 0, 0, 200}, kWidth, kHeight);
        if (dual) {
            ApplyLensCalibration(uniforms, LensCalibration{}, true);
        } else {
            uniforms.sourceVisibleWidth = static_cast<float>(lens.width);
            uniforms.sourceVisibleHeight = static_cast<float>(lens.height);
        }
        const DualLensMapKey key{uniforms, lens.width, lens.height, lens.width, lens.height};
        SphericalCpuRemap remap;
        remap.Prepare(c.projection, CpuRemapOutput::rgba, key, 2);
        std::vector<uint8_t> actual;
        remap.RenderRgba(lens, dual ? &lens : nullptr, actual, 2);
        const std::vector<uint8_t> expected = ReferenceProjectionImage(
            dual ? ReferenceProjection::dualFisheye : ReferenceProjection::equirect, uniforms, lens, lens);
        const auto distance = ComparePictures(actual, expected, 3);
        EXPECT_GE(distance.matchingShare, 0.995) << "largest delta " << distance.largestDelta;
    }
}

DualLensMapKey HeldViewKey(const PreviewViewport& viewport) {
    Uniforms uniforms = ViewportUniforms(viewport, 96, 54);
    ApplyLensCalibration(uniforms, LensCalibration{}, true);
    return {uniforms, 120, 120, 120, 120};
}

// A build whose view was left stops and holds no view; the next build of the same remap is whole.
TEST(HeldViewRemap, AnAbandonedBuildHoldsNoView) {
    const DualLensMapKey key = HeldViewKey({30, 0, 0, 100});
    const Nv12Picture front = DetailedPicture(120, 120, 1);
    const Nv12Picture back = DetailedPicture(120, 120, 2);
    SphericalCpuRemap remap;
    const std::atomic<bool> abandoned{true};
    remap.Prepare(CpuRemapProjection::dualLens, CpuRemapOutput::rgba, key, 2, &abandoned);
    EXPECT_FALSE(remap.Holds(CpuRemapProjection::dualLens, CpuRemapOutput::rgba, key));

    remap.Prepare(CpuRemapProjection::dualLens, CpuRemapOutput::rgba, key, 2);
    ASSERT_TRUE(remap.Holds(CpuRemapProjection::dualLens, CpuRemapOutput::rgba, key));
    SphericalCpuRemap fresh;
    fresh.Prepare(CpuRemapProjection::dualLens, CpuRemapOutput::rgba, key, 2);
    std::vector<uint8_t> afterAbandon;
    std::vector<uint8_t> fromFresh;
    remap.RenderRgba(front, &back, afterAbandon, 2);
    fresh.RenderRgba(front, &back, fromFresh, 2);
    EXPECT_EQ(afterAbandon, fromFresh);
}

// The preview's remap builds a table once a view has held for two renders; a person who turns
// between that view and another (renders the table draws count as its view's) has the held view
// drawn from its table every time, and no table is built for a view that never holds.
TEST(HeldViewRemap, ViewsInTurnKeepTheHeldViewsTable) {
    const DualLensMapKey held = HeldViewKey({0, 0, 0, 90});
    const DualLensMapKey other = HeldViewKey({12, 0, 0, 90});
    PreviewCpuRemap remap(2);
    EXPECT_EQ(remap.For(CpuRemapProjection::dualLens, held), nullptr) << "a view's first render is GL's";
    EXPECT_EQ(remap.For(CpuRemapProjection::dualLens, held), nullptr) << "its build has only begun";
    EXPECT_EQ(remap.buildsStarted(), 1);
    while (remap.building()) {
        std::this_thread::yield();
    }
    const SphericalCpuRemap* table = remap.For(CpuRemapProjection::dualLens, held);
    ASSERT_NE(table, nullptr);
    for (int turn = 0; turn < 3; ++turn) {
        SCOPED_TRACE(turn);
        EXPECT_EQ(remap.For(CpuRemapProjection::dualLens, other), nullptr);
        EXPECT_EQ(remap.For(CpuRemapProjection::dualLens, held), table);
    }
    EXPECT_EQ(remap.buildsStarted(), 1);
}

}  // namespace
}  // namespace orvelle::runner
