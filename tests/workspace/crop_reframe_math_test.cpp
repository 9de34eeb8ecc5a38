/*
 * Checks the pure geometry behind crop editing and 360 reframing with plain numbers, without
 * widgets or project state. The crop tests send normalized rects through clamping, handle
 * resizing, pinching and the mapping to screen coordinates, mostly comparing with worked results
 * within a small tolerance. The reframe tests turn pixel travel, pinch scale and wheel distance
 * into a new viewport, where an empty result means that there is nothing to edit. Non-finite
 * input, zero sizes and stored rects below the minimum side are covered alongside the ordinary
 * cases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "timeline/model/crop_geometry.h"
#include "workspace/model/crop_edit_geometry.h"
#include "workspace/model/reframe_gesture_math.h"

using namespace orvelle;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Sums such as left + width and the minimum side get a tolerance of 1e-12 for rounding, while the
// origin and the upper limit of the sides are exact. A NaN in any field makes its comparison
// false, so such a rect is rejected.
bool satisfiesCropClamp(const NormalizedRect& r) {
    return r.width >= 0.05 - 1e-12 && r.height >= 0.05 - 1e-12 && r.width <= 1.0 && r.height <= 1.0 && r.left >= 0.0 &&
           r.top >= 0.0 && r.right() <= 1.0 + 1e-12 && r.bottom() <= 1.0 + 1e-12;
}

// The label names the table row in the failure message, and since the checks are not fatal, the
// remaining rows still run.
void expectRect(const NormalizedRect& got, const NormalizedRect& want, const std::string& what) {
    EXPECT_NEAR(got.left, want.left, 1e-9) << what;
    EXPECT_NEAR(got.top, want.top, 1e-9) << what;
    EXPECT_NEAR(got.width, want.width, 1e-9) << what;
    EXPECT_NEAR(got.height, want.height, 1e-9) << what;
}

}  // namespace

TEST(CropRectClamp, SidesAndOriginAreKeptInsideTheFrame) {
    struct Case {
        const char* what;
        NormalizedRect in;
        NormalizedRect want;
    };
    // Size wins over position: the rect at left 0.9 with width 0.5 would end at 1.4, so it keeps
    // its width and moves to 1 - 0.5 = 0.5. A NaN side counts as the full 1 and a NaN origin as 0.
    const Case cases[] = {
        {"inside stays", {0.1, 0.2, 0.5, 0.4}, {0.1, 0.2, 0.5, 0.4}},
        {"tiny sides grow to 0.05", {0.5, 0.5, 0.01, 0.001}, {0.5, 0.5, 0.05, 0.05}},
        {"overhang pulled back", {0.9, 0.8, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5}},
        {"oversize and negative origin", {-0.2, -1.0, 3.0, 1.5}, {0.0, 0.0, 1.0, 1.0}},
        {"NaN sides and origin", {kNaN, kNaN, kNaN, kNaN}, {0.0, 0.0, 1.0, 1.0}},
    };
    for (const Case& c : cases) {
        expectRect(clampNormalizedCropRect(c.in), c.want, c.what);
    }
}

// The start rect 0.5 x 0.5 at (0.25, 0.25) shown on an 800 x 450 picture (a = 1 in source units).
TEST(CropResize, HandlesKeepTheAspectAndTheOppositeSide) {
    const NormalizedRect start{0.25, 0.25, 0.5, 0.5};
    const QSizeF picture(800, 450);
    struct Case {
        const char* what;
        NormalizedRect start;
        CropResizeHandle handle;
        QPointF offset;
        NormalizedRect want;
    };
    // Offsets are in picture pixels and the picture shows the start rect, so 200 px on 800 are 200
    // / 800 * 0.5 = 0.125 of the source: the left handle gives a width of 0.375 and a left edge of
    // 0.75 - 0.375. In the 0.01 row only 0.005 is left beside 0.995; a 0.005 square centred on
    // 0.505 starts at 0.5025, and growing it to 0.05 pulls the left edge to 0.95.
    const Case cases[] = {
        // dx = 0.5; the room to the right edge (0.75) caps the width; vertically centred on 0.5.
        {"right by the picture width", start, CropResizeHandle::right, {800, 0}, {0.25, 0.125, 0.75, 0.75}},
        {"left handle keeps the right edge", start, CropResizeHandle::left, {200, 0}, {0.375, 0.3125, 0.375, 0.375}},
        {"bottom handle keeps the top", start, CropResizeHandle::bottom, {0, -225}, {0.375, 0.25, 0.25, 0.25}},
        // Far beyond the top-left corner: the size tops out at 1, the fixed corner moves in.
        {"corner beyond the frame", start, CropResizeHandle::topLeft, {-5000, -5000}, {0.0, 0.0, 1.0, 1.0}},
        {"corner shrunk to the minimum",
         start,
         CropResizeHandle::bottomRight,
         {-5000, -5000},
         {0.25, 0.25, 0.05, 0.05}},
        // A stored side under the minimum (the project keeps down to 0.001): crossed bounds.
        {"stored 0.01 side", {0.995, 0.5, 0.01, 0.01}, CropResizeHandle::right, {0, 0}, {0.95, 0.5025, 0.05, 0.05}},
        {"non-finite offset changes nothing", start, CropResizeHandle::right, {kNaN, 0}, start},
        {"infinite offset changes nothing", start, CropResizeHandle::topLeft, {kInf, 0}, start},
    };
    for (const Case& c : cases) {
        // The aspect passed in is the start rect's own ratio in normalized units, not in pixels,
        // so for these square rects it is 1 although the picture is 16:9.
        const NormalizedRect got = resizeCropRect(c.start, c.handle, c.start.width / c.start.height, c.offset, picture);
        expectRect(got, c.want, c.what);
        EXPECT_TRUE(satisfiesCropClamp(got)) << c.what;
    }
    // No picture size: nothing moves.
    expectRect(resizeCropRect(start, CropResizeHandle::right, 1.0, {100, 0}, QSizeF(0, 450)), start, "no picture");
}

TEST(CropResize, EveryHandleFromAStoredSliverGivesAValidRect) {
    // The stored sliver has the ratio 0.001 / 0.02 = 0.05 and both sides below the minimum, so
    // only the clamp rules are checked here and not a particular rect.
    for (CropResizeHandle handle : kCropResizeHandles) {
        for (const QPointF offset : {QPointF(0, 0), QPointF(300, -300), QPointF(-900, 900)}) {
            const NormalizedRect got = resizeCropRect({0.999, 0.0, 0.001, 0.02}, handle, 0.05, offset, {640, 360});
            EXPECT_TRUE(satisfiesCropClamp(got)) << static_cast<int>(handle) << " " << offset.x();
        }
    }
}

TEST(CropPinch, ScaleShrinksAroundTheMovedCentre) {
    const NormalizedRect start{0.25, 0.25, 0.5, 0.5};
    const QSizeF picture(800, 400);
    // Scale 2 halves the sides to 0.25 around the unmoved centre 0.5, hence the origin 0.5 - 0.125
    // = 0.375.
    expectRect(pinchCropRect(start, 2.0, {0, 0}, picture), {0.375, 0.375, 0.25, 0.25}, "scale 2");
    expectRect(pinchCropRect(start, 0.0, {0, 0}, picture), start, "scale 0 counts as 1");
    // Dragging right by a quarter of the picture moves the crop left by a quarter of its width.
    expectRect(pinchCropRect(start, 1.0, {200, 0}, picture), {0.125, 0.25, 0.5, 0.5}, "pan");
    expectRect(pinchCropRect(start, kNaN, {0, 0}, picture), start, "NaN scale");
    // One non-finite argument voids the whole gesture: the valid scale of 2 is not applied either.
    expectRect(pinchCropRect(start, 2.0, {kInf, 0}, picture), start, "infinite travel");
}

TEST(CropDisplay, LiveRectIsDrawnRelativeToTheShownStart) {
    const QRectF picture(32, 32, 800, 450);
    EXPECT_EQ(cropDisplayRect(picture, {0.25, 0.25, 0.5, 0.5}, {0.25, 0.25, 0.5, 0.5}), picture);
    // The picture stands for the start rect, so the live left edge lies (0.5 - 0.25) / 0.5 = half
    // a picture to the right: 32 + 400 = 432. The sides halve in the same way.
    EXPECT_EQ(cropDisplayRect(picture, {0.25, 0.25, 0.5, 0.5}, {0.5, 0.25, 0.25, 0.25}), QRectF(432, 32, 400, 225));
    // A start rect without width cannot serve as a divisor, so the picture itself is returned.
    EXPECT_EQ(cropDisplayRect(picture, {0.25, 0.25, 0.0, 0.5}, {0.5, 0.5, 0.1, 0.1}), picture);
}

TEST(ReframeDrag, DragPinchRollAndScroll) {
    SphericalViewport start;
    start.yawDeg = 10.0;
    start.fovDeg = 90.0;
    start.fovPresetId = "ultrawide";

    const auto dragged = draggedReframeViewport(start, {100, 0}, 1.0, false);
    ASSERT_TRUE(dragged);
    // Travel counts 0.2 degrees per pixel, so 100 px to the right turn the yaw from 10 to 10 - 20
    // = -10.
    EXPECT_DOUBLE_EQ(dragged->yawDeg, -10.0);
    EXPECT_DOUBLE_EQ(dragged->rollDeg, 0.0);
    EXPECT_EQ(dragged->fovPresetId, "linear");

    const auto rolled = draggedReframeViewport(start, {100, 0}, 1.0, true);
    ASSERT_TRUE(rolled);
    EXPECT_DOUBLE_EQ(rolled->yawDeg, 10.0);
    // With the roll flag set the same 100 px go into the roll as 20 degrees and the yaw stays as
    // it was.
    EXPECT_DOUBLE_EQ(rolled->rollDeg, 20.0);

    EXPECT_DOUBLE_EQ(draggedReframeViewport(start, {0, 0}, 4.0, false)->fovDeg, 22.5);
    // The pinch divides the field of view, 90 / 4 = 22.5, and 90 / 100 = 0.9 stops at the lower
    // limit of 20. A scale of zero or NaN counts as 1.
    EXPECT_DOUBLE_EQ(draggedReframeViewport(start, {0, 0}, 100.0, false)->fovDeg, 20.0);
    EXPECT_DOUBLE_EQ(draggedReframeViewport(start, {0, 0}, kNaN, false)->fovDeg, 90.0);
    EXPECT_DOUBLE_EQ(draggedReframeViewport(start, {0, 0}, 0.0, false)->fovDeg, 90.0);
    // Dragging down by 1000 px would pass the pole: pitch stops at 90.
    EXPECT_DOUBLE_EQ(draggedReframeViewport(start, {0, 1000}, 1.0, false)->pitchDeg, 90.0);
    EXPECT_FALSE(draggedReframeViewport(start, {kNaN, 0}, 1.0, false));

    // A scroll distance of 100 widens the view by 5 degrees; the large negative one ends at the
    // same lower limit as the pinch.
    EXPECT_DOUBLE_EQ(scrolledReframeViewport(start, 100.0)->fovDeg, 95.0);
    EXPECT_DOUBLE_EQ(scrolledReframeViewport(start, -10000.0)->fovDeg, 20.0);
    SphericalViewport widest = start;
    widest.fovDeg = 170.0;
    EXPECT_FALSE(scrolledReframeViewport(widest, 100.0)) << "an unchanged view is no edit";
    EXPECT_FALSE(scrolledReframeViewport(start, kInf));
}

TEST(ReframeDrag, StatusChipSaysWhatIsEdited) {
    // A null keyframe stands for the view of the whole clip; with a keyframe, lockAfter alone
    // decides between the other two texts.
    ReframeKeyframe moving;
    ReframeKeyframe locked;
    locked.lockAfter = true;
    EXPECT_EQ(reframeStatusChipText(nullptr), QStringLiteral("Setting the whole-clip view"));
    EXPECT_EQ(reframeStatusChipText(&moving), QStringLiteral("Adjusting this move"));
    EXPECT_EQ(reframeStatusChipText(&locked), QStringLiteral("Adjusting locked shot"));
}
