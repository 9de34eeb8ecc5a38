/*
 * Renders synthetic pictures through PreviewTexture's passes and compares what is read back with a
 * second route to the same picture: the CPU oracle, known colours at chosen pixels, another
 * render, or SphericalCpuRemap. A typical test builds an Nv12Picture, wraps it with LensFrameOf,
 * renders it for a viewport and only then copies or converts the output. The oracle and the remap
 * take Uniforms instead of a viewport, so the tests rebuild those uniforms with the same output
 * size, source size and lens calibration. Pictures are mostly compared by the share of close
 * pixels or bytes, which leaves room for rounding at edges.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "lens_clips.h"
#include "lens_frames.h"
#include "native_preview/preview_texture.h"
#include "native_preview/projection_uniforms.h"
#include "native_preview/spherical_cpu_remap.h"
#include "projection_reference.h"

namespace orvelle::runner {
namespace {

using testing::ComparePictures;
using testing::KeepPictureForViewing;
using testing::LensFrameOf;
using testing::MakeNv12Picture;
using testing::ReferenceProjection;
using testing::ReferenceProjectionImage;
using testing::SmoothRectanglePicture;
using testing::SmoothSpherePicture;
using testing::UniformPicture;

// Filtering rounds each stored byte; limited range widens a chroma step to about two steps of blue.
constexpr int kOracleTolerance = 3;
// Both sides of a comparison must use this size, since the uniforms depend on it as well as the
// texture. It holds 14400 pixels, so a required share of 0.999 lets at most 14 of them miss the
// tolerance.
constexpr int32_t kViewWidth = 160;
constexpr int32_t kViewHeight = 90;

// The stored bytes of an RGB colour under the passes' conversion (BT.709, limited range).
struct StoredColour {
    int y;
    int u;
    int v;
};
// Takes r, g and b in 0..1. Luma spans 219 steps above 16 and chroma 224 steps centred on 128.
// Pure red has y = 0.2126, so it is stored as luma 63 (16 + 46.6), u 102 (128 - 25.7) and v 240
// (128 + 112).
StoredColour StoredFromRgb(double r, double g, double b) {
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    // Rounds to the nearest byte after limiting to 0..255, so the result is not held to the
    // narrower 16..235 range.
    auto byte = [](double value) { return static_cast<int>(std::lround(std::min(std::max(value, 0.0), 255.0))); };
    return {byte(16.0 + 219.0 * y), byte(128.0 + 224.0 * (b - y) / 1.8556), byte(128.0 + 224.0 * (r - y) / 1.5748)};
}

// The colour function is called separately on the luma grid and on the coarser chroma grid, each
// time at that grid's own sample centres. At a hard colour edge a chroma sample therefore takes
// one side's colour, not a mean of the pixels it covers.
Nv12Picture PictureOfColours(int32_t width, int32_t height, const std::function<StoredColour(double, double)>& at) {
    return MakeNv12Picture(
        width, height, [&](double x, double y) { return at(x, y).y; },
        [&](double x, double y) {
            const StoredColour colour = at(x, y);
            return std::pair<int, int>(colour.u, colour.v);
        });
}

// Returns red, green and blue and drops alpha. Row 0 is the top, and the rows are packed without
// padding: in a picture 65 wide, pixel (32, 18) starts at byte (18 * 65 + 32) * 4 = 4808. The
// caller must keep x and y inside the picture.
std::vector<uint8_t> PixelAt(const std::vector<uint8_t>& rgba, int32_t width, int32_t x, int32_t y) {
    const auto offset = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    return {rgba[offset], rgba[offset + 1], rgba[offset + 2]};
}

// Both vectors need at least three entries. The checks do not stop the test, so a wrong colour is
// reported with every channel that is off.
void ExpectNear(const std::vector<uint8_t>& actual, std::vector<int> expected, int tolerance) {
    for (size_t c = 0; c < 3; ++c) {
        EXPECT_NEAR(actual[c], expected[c], tolerance) << "channel " << c;
    }
}

// The drawn field of view is held to 20..170 degrees, while the globe blend is 0 up to 125
// degrees, 0.5 at 145 and 1 from 165. The vertical angle follows from the tangents, not from the
// angles themselves: 90 degrees across at 1920 x 1080 gives 2 * atan(0.5625), about 58.7 degrees,
// rather than 50.6.
TEST(ProjectionUniforms, FieldOfViewLimitsAndGlobeBlend) {
    struct Case {
        double fovDeg;
        double drawnDeg;
        double blend;
    };
    const Case cases[] = {{10, 20, 0.0},   {90, 90, 0.0},   {125, 125, 0.0},
                          {145, 145, 0.5}, {165, 165, 1.0}, {200, 170, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fovDeg);
        const Uniforms uniforms = ViewportUniforms({0, 0, 0, c.fovDeg}, 1920, 1080);
        EXPECT_NEAR(uniforms.hFov, c.drawnDeg * std::numbers::pi / 180.0, 1e-6);
        EXPECT_NEAR(uniforms.globeProjectionBlend, c.blend, 1e-6);
        // Written as a ratio that must be 1, so the same tolerance is relative and fits both the
        // narrow 20 degree view and the 170 degree one, whose tangents differ widely.
        EXPECT_NEAR(std::tan(uniforms.vFov / 2) / (std::tan(uniforms.hFov / 2) * 1080 / 1920), 1.0, 1e-5);
    }
    Uniforms dual = ViewportUniforms({}, 64, 36);
    // A seam of 0 must reach the uniforms as 0.0001 rather than as zero, and the last argument
    // must turn hasBack on as the float 1.
    ApplyLensCalibration(dual, {0.5, 90, 0.0, 180}, true);
    EXPECT_FLOAT_EQ(dual.seamBlendWidth, 0.0001f);
    EXPECT_FLOAT_EQ(dual.maxTheta, static_cast<float>(std::numbers::pi / 2));
    EXPECT_EQ(dual.hasBack, 1.0f);
}

// Each entry is yaw, pitch, roll and field of view in degrees. The equirectangular and the
// dual-lens comparison share the list, so an entry added here runs through both and has to meet
// both of their thresholds.
const PreviewViewport kOracleViewports[] = {
    {0, 0, 0, 10},        // drawn at 20 degrees
    {30, -20, 0, 90},     //
    {-120, 35, 15, 145},  // half perspective, half globe
    {170, 60, -30, 200},  // globe, drawn at 170 degrees
    {0, 89, 0, 100},      // nearly straight up
};

// Each view is drawn once by the GPU and once by the oracle from the same sphere. The oracle's
// uniforms have to describe exactly what the texture was asked to draw, or the comparison measures
// the setup instead of the shader.
TEST(ProjectionShaders, EquirectMatchesTheOracle) {
    const Nv12Picture sphere = SmoothSpherePicture(256, 128);
    const LensGpuFrame frame = LensFrameOf(sphere);
    for (const PreviewViewport& viewport : kOracleViewports) {
        SCOPED_TRACE(::testing::Message() << viewport.yawDeg << "/" << viewport.pitchDeg << "/" << viewport.rollDeg
                                          << " fov " << viewport.fovDeg);
        PreviewTexture texture({}, kViewWidth, kViewHeight, false);
        ASSERT_TRUE(texture.RenderEquirectGpu(frame, viewport));
        Uniforms uniforms = ViewportUniforms(viewport, kViewWidth, kViewHeight);
        // ViewportUniforms is given only the view and the output size, so the source size is
        // filled in here and has to match the 256 x 128 sphere above.
        uniforms.sourceVisibleWidth = 256;
        uniforms.sourceVisibleHeight = 128;
        const std::vector<uint8_t> expected =
            ReferenceProjectionImage(ReferenceProjection::equirect, uniforms, sphere, sphere);
        const auto distance = ComparePictures(texture.CopyPixels(), expected, kOracleTolerance);
        EXPECT_GE(distance.matchingShare, 0.999) << "largest delta " << distance.largestDelta;
    }
}

// Same comparison as for the sphere, with two lens pictures and the lens calibration added to the
// uniforms. The share is lower, 0.995, which lets at most 72 of the 14400 pixels miss the
// tolerance.
TEST(ProjectionShaders, DualLensMatchesTheOracle) {
    const Nv12Picture front = SmoothRectanglePicture(128, 128);
    // The back lens gets darker downwards, from about 200 to 80 at the left edge, and has its own
    // chroma slopes. Its picture must stay unlike the front one, because swapped lenses could not
    // be noticed if both looked the same.
    const Nv12Picture back = MakeNv12Picture(
        128, 128, [](double x, double y) { return static_cast<int>(200.0 - 120.0 * y + 20.0 * x); },
        [](double x, double y) {
            return std::pair<int, int>(static_cast<int>(160.0 - 60.0 * x), static_cast<int>(100.0 + 40.0 * y));
        });
    const LensCalibration calibration;
    for (const PreviewViewport& viewport : kOracleViewports) {
        SCOPED_TRACE(::testing::Message() << viewport.yawDeg << "/" << viewport.pitchDeg << " fov " << viewport.fovDeg);
        PreviewTexture texture({}, kViewWidth, kViewHeight, false);
        ASSERT_TRUE(texture.RenderGpu(LensFrameOf(front), LensFrameOf(back), viewport, calibration));
        Uniforms uniforms = ViewportUniforms(viewport, kViewWidth, kViewHeight);
        // Must use the calibration given to RenderGpu, and true because a back frame is passed
        // there too.
        ApplyLensCalibration(uniforms, calibration, true);
        const auto expected = ReferenceProjectionImage(ReferenceProjection::dualFisheye, uniforms, front, back);
        const auto distance = ComparePictures(texture.CopyPixels(), expected, kOracleTolerance);
        EXPECT_GE(distance.matchingShare, 0.995) << "largest delta " << distance.largestDelta;
    }
}

// Reads just the middle pixel of each view, whose ray is the view direction itself. The yaw
// therefore chooses the exact angle from the front lens's axis at which the lenses are sampled: 0
// is the front centre, 90 the seam and 180 the back centre.
TEST(ProjectionShaders, DualLensPointsAndSeam) {
    // Odd sizes put a pixel centre exactly on the view axis.
    constexpr int32_t kWidth = 65;
    // With 65 x 37 the middle pixel is (32, 18), and its centre lies at 32.5 / 65 = 0.5 and 18.5 /
    // 37 = 0.5. An even size would put the axis between pixels and the angles in the cases would
    // no longer be exact.
    constexpr int32_t kHeight = 37;
    // A neutral picture with a square of another brightness in the middle, 12 pixels wide at this
    // size. The two lenses get different dots on the same background, so the value read tells
    // which lens was used and that its centre was hit.
    const auto centreDot = [](int background, int dot) {
        return MakeNv12Picture(
            96, 96,
            [=](double x, double y) { return std::abs(x - 0.5) < 0.06 && std::abs(y - 0.5) < 0.06 ? dot : background; },
            [](double, double) { return std::pair<int, int>(128, 128); });
    };
    const LensGpuFrame frontDot = LensFrameOf(centreDot(40, 235));
    const LensGpuFrame backDot = LensFrameOf(centreDot(40, 150));
    const LensGpuFrame frontUniform = LensFrameOf(UniformPicture(96, 96, 200, 128, 128));
    const LensGpuFrame backUniform = LensFrameOf(UniformPicture(96, 96, 60, 128, 128));
    // A default frame in the back position stands for a recording with the front lens only.
    const LensGpuFrame none;
    const LensCalibration standard;
    const LensCalibration hardSeam{0.529, 102, 0.0, -1};
    // The frames are held by reference, so they must be declared before the table and outlive it.
    struct Case {
        const char* name;
        const LensGpuFrame& front;
        const LensGpuFrame& back;
        double yawDeg;
        LensCalibration calibration;
        int expectedLuma;  // stored, limited range
    };
    // The seam values are weighted means of the uniform lenses, 200 in front and 60 behind. At 90
    // degrees the weights are equal, (200 + 60) / 2 = 130. At 88 degrees the front still counts
    // three quarters, 0.75 * 200 + 0.25 * 60 = 165. With the hard seam the same angle gives the
    // front's 200 unmixed.
    const Case cases[] = {
        {"+z is the front lens centre", frontDot, backDot, 0, standard, 235},
        {"-z is the back lens centre", frontDot, backDot, 180, standard, 150},
        {"z = 0 is an equal mix", frontUniform, backUniform, 90, standard, 130},
        {"blended just before the seam", frontUniform, backUniform, 88, standard, 165},
        {"seam 0: front just before it", frontUniform, backUniform, 88, hardSeam, 200},
        {"seam 0: back just after it", frontUniform, backUniform, 92, hardSeam, 60},
        {"front only: behind stays black", frontUniform, none, 180, standard, 16},
        {"front only: ahead", frontUniform, none, 0, standard, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewTexture texture({}, kWidth, kHeight, false);
        ASSERT_TRUE(texture.RenderGpu(c.front, c.back, {c.yawDeg, 0, 0, 90}, c.calibration));
        const std::vector<uint8_t> pixels = texture.CopyPixels();
        // Turns the stored luma into the full-range grey the RGB output holds, as all chroma here
        // is neutral. 130 becomes (130 - 16) * 255 / 219, rounded to 133; 16 becomes 0 and 235
        // becomes 255.
        const int grey = static_cast<int>(std::lround((c.expectedLuma - 16) * 255.0 / 219.0));
        ExpectNear(PixelAt(pixels, kWidth, kWidth / 2, kHeight / 2), {grey, grey, grey}, 2);
    }
}

// Checks the bars at single pixels on either side of the picture's edge, then the whole image
// against the oracle. The pixel probes pin the bar width without relying on the oracle's own
// letterbox arithmetic.
TEST(ProjectionShaders, FlatFramesAreLetterboxed) {
    struct Case {
        const char* name;
        int32_t sourceWidth;
        int32_t sourceHeight;
        int barPixelX;
        int barPixelY;
        int pictureX;
        int pictureY;
    };
    // At 160 x 90 a 4:3 picture is 120 wide, which leaves 20 columns on each side: column 19 is
    // the last bar column and 21 is inside the picture. The 239 x 100 source is about 66.9 rows
    // high with bars of about 11.5 rows, so row 10 is black and row 12 is picture. Row 11 lies at
    // the edge and is left out.
    const Case cases[] = {
        {"4:3 gets bars left and right", 160, 120, 19, 45, 21, 45},
        {"2.39:1 gets bars top and bottom", 239, 100, 80, 10, 80, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Nv12Picture source = SmoothRectanglePicture(c.sourceWidth, c.sourceHeight);
        PreviewTexture texture({}, kViewWidth, kViewHeight, false);
        ASSERT_TRUE(texture.RenderFlatGpu(LensFrameOf(source)));
        const std::vector<uint8_t> pixels = texture.CopyPixels();
        KeepPictureForViewing(pixels, kViewWidth, kViewHeight, c.sourceWidth == 160 ? "flat_4x3" : "flat_239");
        // The tolerance is 0 because the bars must be exactly black, not merely dark.
        ExpectNear(PixelAt(pixels, kViewWidth, c.barPixelX, c.barPixelY), {0, 0, 0}, 0);
        EXPECT_GT(PixelAt(pixels, kViewWidth, c.pictureX, c.pictureY)[0], 20);
        // There is no viewport in a flat render, so the uniforms are filled by hand with the two
        // sizes that determine the letterbox, and the rest keep their defaults.
        Uniforms uniforms;
        uniforms.outputWidth = kViewWidth;
        uniforms.outputHeight = kViewHeight;
        uniforms.sourceVisibleWidth = static_cast<float>(c.sourceWidth);
        uniforms.sourceVisibleHeight = static_cast<float>(c.sourceHeight);
        const auto expected = ReferenceProjectionImage(ReferenceProjection::flat, uniforms, source, source);
        const auto distance = ComparePictures(pixels, expected, kOracleTolerance);
        EXPECT_GE(distance.matchingShare, 0.999) << "largest delta " << distance.largestDelta;
    }
}

// The first row of the buffer is the bottom of the view and bytes run blue, green, red, alpha. Two
// colours split at the lens's middle show a flipped picture, and a red top edge shows swapped red
// and blue channels.
TEST(ProjectionShaders, RenderGpuToBgraIsBottomUp) {
    // The front lens's upper half pure red, its lower half green: the view's top row is red.
    const StoredColour red = StoredFromRgb(1, 0, 0);
    const StoredColour green = StoredFromRgb(0, 1, 0);
    const Nv12Picture lens = PictureOfColours(96, 96, [&](double, double y) { return y < 0.5 ? red : green; });
    PreviewTexture texture({}, 64, 36, false);
    std::vector<uint8_t> bgra;
    ASSERT_TRUE(texture.RenderGpuToBgra(LensFrameOf(lens), LensGpuFrame{}, {0, 0, 0, 90}, LensCalibration{}, bgra));
    // Rows are packed without padding, so the size is exactly 64 * 36 * 4 = 9216 bytes and the
    // last row starts at 35 * 64 * 4.
    ASSERT_EQ(bgra.size(), 64u * 36u * 4u);
    const size_t lastRow = 35u * 64u * 4u;
    for (size_t x = 0; x < 64; ++x) {
        SCOPED_TRACE(x);
        // Red as stored bytes comes back within a step of pure red.
        EXPECT_NEAR(bgra[lastRow + x * 4], 0, 2);
        EXPECT_NEAR(bgra[lastRow + x * 4 + 1], 0, 2);
        EXPECT_NEAR(bgra[lastRow + x * 4 + 2], 255, 2);
        EXPECT_EQ(bgra[lastRow + x * 4 + 3], 255);
        EXPECT_GT(bgra[x * 4 + 1], 200);  // the first row is the view's bottom: green
        EXPECT_LT(bgra[x * 4 + 2], 40);
    }
}

// Two packed frames, top and bottom, are drawn by the GPU and by the oracle. The small faces keep
// the frames at 400 x 96, so the lookup has to work from the frame's size rather than from one
// fixed resolution.
TEST(ProjectionShaders, GoProMaxLookupAtASmallFaceSize) {
    // Faces of 96 pixels with a 64-pixel overlap and a gap of 8: frames of 3c + 2o - 2g = 400.
    constexpr int32_t kFace = 96;
    constexpr int32_t kFrameWidth = 3 * kFace + 2 * 64 - 2 * 8;
    // Each packed column its own hue, shaded smoothly inside.
    auto packed = [](int hueShift) {
        return MakeNv12Picture(
            kFrameWidth, kFace, [](double x, double y) { return static_cast<int>(60.0 + 120.0 * y + 40.0 * x); },
            [hueShift](double x, double) {
                // Splits the frame's width into thirds, 0 to 2. The limit keeps an x of 1.0 from
                // giving a fourth column; the sample centres themselves stay below 1.
                const int column = std::min(static_cast<int>(x * 3.0), 2);
                return std::pair<int, int>(70 + 55 * column + hueShift, 190 - 45 * column);
            });
    };
    // The two frames differ only by 20 steps of u. That is about 42 levels of blue after
    // conversion (20 * 1.8556 * 255 / 224), far above the tolerance, so reading the wrong frame
    // shows up.
    const Nv12Picture top = packed(0);
    const Nv12Picture bottom = packed(20);
    // Looks ahead, right, behind, left, up and down, then through a tilted 160 degree view that
    // falls in the range where the globe projection is blended in.
    const PreviewViewport viewports[] = {{0, 0, 0, 90},  {90, 0, 0, 90},  {180, 0, 0, 90},  {-90, 10, 0, 100},
                                         {0, 80, 0, 90}, {0, -80, 0, 90}, {45, 30, 20, 160}};
    for (const PreviewViewport& viewport : viewports) {
        SCOPED_TRACE(::testing::Message() << viewport.yawDeg << "/" << viewport.pitchDeg);
        PreviewTexture texture({}, kViewWidth, kViewHeight, false);
        ASSERT_TRUE(texture.RenderGoProMaxEacGpu(LensFrameOf(top), LensFrameOf(bottom), viewport));
        Uniforms uniforms = ViewportUniforms(viewport, kViewWidth, kViewHeight);
        // Set by hand because no lens calibration is applied on this path. The second frame here
        // is the bottom one, and it is always supplied.
        uniforms.hasBack = 1.0f;
        uniforms.sourceVisibleWidth = kFrameWidth;
        uniforms.sourceVisibleHeight = kFace;
        const auto expected = ReferenceProjectionImage(ReferenceProjection::goProMax, uniforms, top, bottom);
        const std::vector<uint8_t> pixels = texture.CopyPixels();
        // Yaw 0 occurs three times in the list, so the pitch is needed as well to keep one saved
        // picture from replacing another.
        const std::string name = "gopro_max_yaw" + std::to_string(static_cast<int>(viewport.yawDeg)) + "_pitch" +
                                 std::to_string(static_cast<int>(viewport.pitchDeg));
        KeepPictureForViewing(pixels, kViewWidth, kViewHeight, name.c_str());
        // Face edges may fall one pixel apart between float and double.
        const auto distance = ComparePictures(pixels, expected, kOracleTolerance);
        EXPECT_GE(distance.matchingShare, 0.99) << "largest delta " << distance.largestDelta;
    }
}

// Fixes the directions without the oracle: a sign error shared by the shader and the oracle would
// pass their comparison, but would put the wrong marker in the middle here.
TEST(ProjectionShaders, EquirectMarkersLandWhereTheViewLooks) {
    // Grey with a darker graticule every 30 degrees; red at the front, green 90 degrees right,
    // blue 60 degrees up.
    const StoredColour red = StoredFromRgb(0.9, 0.1, 0.1);
    const StoredColour green = StoredFromRgb(0.1, 0.8, 0.1);
    const StoredColour blue = StoredFromRgb(0.1, 0.2, 0.9);
    const StoredColour grey = StoredFromRgb(0.55, 0.55, 0.55);
    const StoredColour line = StoredFromRgb(0.25, 0.25, 0.25);
    // Tells whether a point is within about 8 degrees of a marker's centre. Longitude is scaled by
    // the cosine of the marker's latitude so the spot stays round on the sphere: at 60 degrees up
    // the cosine is 0.5, so the marker reaches 16 degrees of longitude to each side.
    auto near = [](double lon, double lat, double lonCentre, double latCentre) {
        const double dl = (lon - lonCentre) * std::cos(latCentre * std::numbers::pi / 180);
        return std::hypot(dl, lat - latCentre) < 8.0;
    };
    const Nv12Picture sphere = PictureOfColours(1024, 512, [&](double x, double y) {
        // The middle of the picture is longitude 0 and x = 0.75 is 90 degrees right. Latitude is
        // turned round because y grows downwards, so the top edge is +90.
        const double lon = (x - 0.5) * 360.0;
        const double lat = (0.5 - y) * 180.0;
        // The markers come before the graticule because their centres all lie on crossings of its
        // lines. With the order reversed the middle pixel would be the dark line colour.
        if (near(lon, lat, 0, 0)) {
            return red;
        }
        if (near(lon, lat, 90, 0)) {
            return green;
        }
        if (near(lon, lat, 0, 60)) {
            return blue;
        }
        // Makes lines one degree wide, centred on the multiples of 30. The half degree added first
        // catches both sides: 29.6 becomes 30.1, remainder 0.1, and 30.4 becomes 30.9, remainder
        // 0.9, while 31 leaves 1.5 and is grey.
        const bool onLine = std::fmod(std::abs(lon) + 0.5, 30.0) < 1.0 || std::fmod(std::abs(lat) + 0.5, 30.0) < 1.0;
        return onLine ? line : grey;
    });
    struct Case {
        const char* name;
        PreviewViewport viewport;
        std::vector<int> centre;
    };
    // The expected bytes are the marker colours times 255: 0.9 gives 230, 0.8 gives 204, 0.2 gives
    // 51 and 0.1 gives 26. The last case repeats the front marker at 170 degrees, where the view
    // is fully a globe.
    const Case cases[] = {
        {"front_red", {0, 0, 0, 90}, {230, 26, 26}},
        {"right_green", {90, 0, 0, 90}, {26, 204, 26}},
        {"up_blue", {0, 60, 0, 90}, {26, 51, 230}},
        {"globe_front", {0, 0, 0, 170}, {230, 26, 26}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Odd again, so that pixel (160, 90) is centred on the view axis.
        PreviewTexture texture({}, 321, 181, false);
        ASSERT_TRUE(texture.RenderEquirectGpu(LensFrameOf(sphere), c.viewport));
        const std::vector<uint8_t> pixels = texture.CopyPixels();
        KeepPictureForViewing(pixels, 321, 181, c.name);
        ExpectNear(PixelAt(pixels, 321, 160, 90), c.centre, 6);
    }
}

TEST(ProjectionShaders, ADualLensRecordingShowsWhatItsSphereShows) {
    // The same testsrc2 sphere, once stitched and once as two fisheye lenses: a view through the
    // lenses must show what the stitched view shows, across the seam as well.
    const orvelle::testing::LensClips& clips = orvelle::testing::LensClips::get();
    const LensCalibration ffmpegLenses{0.5, 102, 0.05, 0};
    // Yaw 90 looks straight at the seam, and the last view is wide enough to take it in off
    // centre. The first and third stay mainly on the front and the back lens.
    const PreviewViewport viewports[] = {{0, 0, 0, 90}, {90, 0, 0, 90}, {180, 20, 0, 90}, {135, -15, 10, 120}};
    for (const PreviewViewport& viewport : viewports) {
        SCOPED_TRACE(::testing::Message() << "yaw " << viewport.yawDeg);
        PreviewTexture stitched({}, kViewWidth, kViewHeight, false);
        PreviewTexture lenses({}, kViewWidth, kViewHeight, false);
        // Each reader is opened on the device of the texture that will draw its frames, so both
        // lens readers share one device and the stitched reader uses the other. The dual-lens clip
        // is opened twice, with 0 for the front and 1 for the back.
        LensReader sphere(stitched.Device());
        LensReader front(lenses.Device());
        LensReader back(lenses.Device());
        ASSERT_TRUE(sphere.Open(clips.equirect, 0));
        ASSERT_TRUE(front.Open(clips.dualLens, 0));
        ASSERT_TRUE(back.Open(clips.dualLens, 1));
        LensGpuFrame sphereFrame;
        LensGpuFrame frontFrame;
        LensGpuFrame backFrame;
        // All three reads must ask for the same position, as the pattern would otherwise differ
        // between the two views for reasons unrelated to the projection.
        ASSERT_TRUE(sphere.ReadGpuFrameAt(500, sphereFrame, true, false, 1.0, true));
        ASSERT_TRUE(front.ReadGpuFrameAt(500, frontFrame, true, false, 1.0, true));
        ASSERT_TRUE(back.ReadGpuFrameAt(500, backFrame, true, false, 1.0, true));
        ASSERT_TRUE(stitched.RenderEquirectGpu(sphereFrame, viewport));
        ASSERT_TRUE(lenses.RenderGpu(frontFrame, backFrame, viewport, ffmpegLenses));
        const std::string name = "dual_vs_equirect_yaw" + std::to_string(static_cast<int>(viewport.yawDeg));
        KeepPictureForViewing(stitched.CopyPixels(), kViewWidth, kViewHeight, (name + "_stitched").c_str());
        KeepPictureForViewing(lenses.CopyPixels(), kViewWidth, kViewHeight, (name + "_lenses").c_str());
        // Two resamplings and two encodes apart: most pixels agree closely, edges of the pattern
        // may not.
        const auto distance = ComparePictures(lenses.CopyPixels(), stitched.CopyPixels(), 40);
        EXPECT_GE(distance.matchingShare, 0.9) << "largest delta " << distance.largestDelta;
    }
}

// Recomputes the conversion from the RGBA bytes that were read back, so only the NV12 step is
// judged and not the projection before it. The odd 67 x 33 size makes the last chroma column and
// row cover pixels beyond the picture.
TEST(ProjectionShaders, OutputConvertsToLimitedRangeNv12) {
    PreviewTexture texture({}, 67, 33, false);
    ASSERT_TRUE(texture.RenderEquirectGpu(LensFrameOf(SmoothSpherePicture(256, 128)), {20, 10, 0, 100}));
    const std::vector<uint8_t> rgba = texture.CopyPixels();
    Nv12Picture nv12;
    ASSERT_TRUE(texture.ConvertOutputToNv12(nv12));
    ASSERT_EQ(nv12.width, 67);
    ASSERT_EQ(nv12.height, 33);
    ASSERT_EQ(nv12.luma.size(), 67u * 33u);
    // Chroma dimensions round up: 67 gives 34 and 33 gives 17, with two bytes for each sample.
    ASSERT_EQ(nv12.chroma.size(), 34u * 2u * 17u);
    // Repeats the last column and row for positions outside the picture. The last chroma block
    // starts at x = 66, so its second column, 67, reads column 66 again.
    auto rgbAt = [&](int x, int y) {
        x = std::min(x, 66);
        y = std::min(y, 32);
        const auto p = PixelAt(rgba, 67, x, y);
        return std::vector<double>{p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
    };
    int worst = 0;
    for (int y = 0; y < 33; ++y) {
        for (int x = 0; x < 67; ++x) {
            const auto c = rgbAt(x, y);
            const double luma = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
            const int expected = static_cast<int>(std::lround((16.0 + 219.0 * luma)));
            worst =
                std::max(worst, std::abs(expected - nv12.luma[static_cast<size_t>(y) * 67 + static_cast<size_t>(x)]));
        }
    }
    for (int y = 0; y < 17; ++y) {
        for (int x = 0; x < 34; ++x) {
            // The four pixels are averaged as RGB first and converted once afterwards, which
            // avoids rounding each pixel's chroma before the mean.
            std::vector<double> sum{0, 0, 0};
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const auto c = rgbAt(2 * x + dx, 2 * y + dy);
                    for (size_t i = 0; i < 3; ++i) {
                        sum[i] += c[i] / 4.0;
                    }
                }
            }
            const double luma = 0.2126 * sum[0] + 0.7152 * sum[1] + 0.0722 * sum[2];
            const int u = static_cast<int>(std::lround(128.0 + 224.0 * (sum[2] - luma) / 1.8556));
            const int v = static_cast<int>(std::lround(128.0 + 224.0 * (sum[0] - luma) / 1.5748));
            const size_t at = (static_cast<size_t>(y) * 34 + static_cast<size_t>(x)) * 2;
            worst = std::max({worst, std::abs(u - nv12.chroma[at]), std::abs(v - nv12.chroma[at + 1])});
        }
    }
    // One bound for both planes: worst carries on from the luma loop into the chroma loop. A
    // single level is left for rounding.
    EXPECT_LE(worst, 1);
}

// The export's dual-lens NV12 render blends the lenses' planes as stored, where the preview draws
// RGB and the NV12 pass converts it: both must give the encoder the same picture, the seam's blend,
// a lone front lens's black beyond it and an odd size's last samples included. The lenses are
// smooth and inside the RGB cube (so the RGB render clamps nothing): luma agrees within a level.
// Chroma is taken at the centre of each 2 x 2 block rather than as the mean of its four pixels, so
// it may differ where a block straddles a lens's edge or the seam.
TEST(ProjectionShaders, TheDualLensNv12RenderIsTheRgbRenderConverted) {
    // Luma stays between 70 and 190 before the lift and chroma within 10 steps of neutral. A
    // steeper slope or a larger lift could leave the RGB cube, and the RGB render would then clamp
    // where the direct one does not.
    const auto smoothLens = [](int lift) {
        return MakeNv12Picture(
            128, 128, [lift](double x, double y) { return static_cast<int>(70.0 + lift + 80.0 * x + 40.0 * y); },
            [](double x, double y) {
                return std::pair<int, int>(static_cast<int>(118.0 + 20.0 * x), static_cast<int>(138.0 - 20.0 * y));
            });
    };
    const Nv12Picture front = smoothLens(0);
    // Only luma is lifted, by 30, so the blend at the seam shows in the luma plane while both
    // lenses share the same chroma slopes.
    const Nv12Picture back = smoothLens(30);
    struct Case {
        const char* name;
        PreviewViewport viewport;
        bool withBack;
    };
    const Case cases[] = {
        {"ahead", {0, 0, 0, 90}, true},
        {"across the seam", {90, 10, 0, 100}, true},
        {"behind, wide", {200, -20, 5, 150}, true},
        {"front lens alone, black behind it", {110, 0, 0, 120}, false},
    };
    constexpr int32_t kWidth = 67;
    constexpr int32_t kHeight = 33;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LensGpuFrame backFrame = c.withBack ? LensFrameOf(back) : LensGpuFrame{};
        PreviewTexture rgb({}, kWidth, kHeight, false);
        ASSERT_TRUE(rgb.RenderGpu(LensFrameOf(front), backFrame, c.viewport, LensCalibration{}));
        Nv12Picture expected;
        ASSERT_TRUE(rgb.ConvertOutputToNv12(expected));
        PreviewTexture direct({}, kWidth, kHeight, false);
        // Twice: the second render reads the tables the first built.
        Nv12Picture actual;
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(direct.RenderDualToNv12(LensFrameOf(front), backFrame, c.viewport, LensCalibration{}));
            ASSERT_TRUE(direct.ReadBackNv12(actual));
        }
        ASSERT_EQ(actual.luma.size(), expected.luma.size());
        ASSERT_EQ(actual.chroma.size(), expected.chroma.size());
        int worstLuma = 0;
        for (size_t i = 0; i < actual.luma.size(); ++i) {
            worstLuma = std::max(worstLuma, std::abs(actual.luma[i] - expected.luma[i]));
        }
        EXPECT_LE(worstLuma, 1);
        size_t closeChroma = 0;
        for (size_t i = 0; i < actual.chroma.size(); ++i) {
            // Counts u and v bytes alike. There are 34 * 17 * 2 = 1156 of them, so the 0.95 below
            // lets at most 57 be more than two levels off.
            closeChroma += std::abs(actual.chroma[i] - expected.chroma[i]) <= 2 ? 1 : 0;
        }
        EXPECT_GE(static_cast<double>(closeChroma) / static_cast<double>(actual.chroma.size()), 0.95);
        // The lone front lens leaves black (16, 128, 128) where it does not see.
        if (!c.withBack) {
            // The last pixel of the middle row. This view is turned to 110 degrees and is 120
            // wide, so its right edge looks about 170 degrees away from the front lens's axis,
            // well outside what that lens sees.
            EXPECT_EQ(actual.luma[static_cast<size_t>(kHeight / 2) * kWidth + kWidth - 1], 16);
            // The matching chroma sample: row 33 / 4 = 8 is the middle of the 17 chroma rows and
            // column 33 the last of 34, which puts u at byte (8 * 34 + 33) * 2 = 610 and v right
            // after it.
            const size_t lastChroma = (static_cast<size_t>(kHeight / 4) * 34 + 33) * 2;
            EXPECT_EQ(actual.chroma[lastChroma], 128);
            EXPECT_EQ(actual.chroma[lastChroma + 1], 128);
        }
    }
}

// On a software rasteriser the export remaps the dual-lens view on the CPU: its picture is the GL
// NV12 render's, from the same tables (a pixel right on a lens's edge may fall either side).
TEST(ProjectionShaders, TheCpuRemapIsTheGlNv12Render) {
    const auto smoothLens = [](int lift) {
        return MakeNv12Picture(
            128, 96, [lift](double x, double y) { return static_cast<int>(60.0 + lift + 90.0 * x + 50.0 * y); },
            [](double x, double y) {
                return std::pair<int, int>(static_cast<int>(100.0 + 50.0 * x), static_cast<int>(150.0 - 40.0 * y));
            });
    };
    const Nv12Picture front = smoothLens(0);
    const Nv12Picture back = smoothLens(40);
    struct Case {
        const char* name;
        PreviewViewport viewport;
        bool withBack;
        int threads;
    };
    const Case cases[] = {
        {"ahead, one thread", {0, 0, 0, 90}, true, 1},
        {"across the seam, three threads", {90, 10, 0, 100}, true, 3},
        {"behind, wide, tilted", {200, -20, 5, 150}, true, 4},
        {"front lens alone, black behind it", {110, 0, 0, 120}, false, 2},
    };
    constexpr int32_t kWidth = 67;
    constexpr int32_t kHeight = 33;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LensGpuFrame backFrame = c.withBack ? LensFrameOf(back) : LensGpuFrame{};
        PreviewTexture gl({}, kWidth, kHeight, false);
        ASSERT_TRUE(gl.RenderDualToNv12(LensFrameOf(front), backFrame, c.viewport, LensCalibration{}));
        Nv12Picture expected;
        ASSERT_TRUE(gl.ReadBackNv12(expected));
        // The remap takes uniforms where the GL render takes a viewport and a calibration, so they
        // are built here from the same values, including whether there is a back lens.
        Uniforms uniforms = ViewportUniforms(c.viewport, kWidth, kHeight);
        ApplyLensCalibration(uniforms, LensCalibration{}, c.withBack);
        SphericalCpuRemap remap;
        // Prepare has to come before Render, and the sizes given here must be those of the
        // pictures rendered later.
        remap.Prepare(CpuRemapProjection::dualLens, CpuRemapOutput::nv12,
                      {uniforms, front.width, front.height, front.width, front.height}, c.threads);
        Nv12Picture actual;
        // A missing back lens is a null pointer here, and it has to agree with the withBack flag
        // already put into the uniforms.
        remap.Render(front, c.withBack ? &back : nullptr, actual, c.threads);
        ASSERT_EQ(actual.width, kWidth);
        ASSERT_EQ(actual.luma.size(), expected.luma.size());
        ASSERT_EQ(actual.chroma.size(), expected.chroma.size());
        // Walks both vectors by the first one's length, so the sizes are asserted equal before it
        // is called.
        const auto closeShare = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
            size_t close = 0;
            for (size_t i = 0; i < a.size(); ++i) {
                close += std::abs(a[i] - b[i]) <= 1 ? 1 : 0;
            }
            return static_cast<double>(close) / static_cast<double>(a.size());
        };
        // Out of 67 * 33 = 2211 luma bytes at most 11 may be more than one level off, and likewise
        // at most 11 of the 1156 chroma bytes.
        EXPECT_GE(closeShare(actual.luma, expected.luma), 0.995);
        EXPECT_GE(closeShare(actual.chroma, expected.chroma), 0.99);
    }
}

// The CPU remap draws the other views it knows as the GL passes do: the dual-lens and
// equirectangular views into a preview's RGBA (chroma read at each pixel), and the
// equirectangular view into the encoder's NV12 (against the RGB render converted on the GPU,
// whose chroma is the mean of each 2 x 2 block rather than the sample at its centre). Smooth
// pictures; a pixel right on a lens's edge or the stitched frame's own edge may fall either side.
TEST(ProjectionShaders, TheCpuRemapDrawsEachViewAsTheGlPasses) {
    const Nv12Picture front = MakeNv12Picture(
        128, 96, [](double x, double y) { return static_cast<int>(60.0 + 90.0 * x + 50.0 * y); },
        [](double x, double y) {
            return std::pair<int, int>(static_cast<int>(100.0 + 50.0 * x), static_cast<int>(150.0 - 40.0 * y));
        });
    const Nv12Picture back = MakeNv12Picture(
        128, 96, [](double x, double y) { return static_cast<int>(100.0 + 60.0 * x - 30.0 * y); },
        [](double x, double y) {
            return std::pair<int, int>(static_cast<int>(140.0 - 30.0 * y), static_cast<int>(110.0 + 30.0 * x));
        });
    const Nv12Picture sphere = testing::SmoothSpherePicture(160, 80);
    struct Case {
        const char* name;
        CpuRemapProjection projection;
        CpuRemapOutput output;
        PreviewViewport viewport;
        bool withBack;
        int threads;
    };
    const Case cases[] = {
        {"dual lens into RGBA, across the seam",
         CpuRemapProjection::dualLens,
         CpuRemapOutput::rgba,
         {90, 10, 0, 100},
         true,
         3},
        {"front lens alone into RGBA", CpuRemapProjection::dualLens, CpuRemapOutput::rgba, {110, 0, 0, 120}, false, 2},
        {"equirect into RGBA, ahead", CpuRemapProjection::equirect, CpuRemapOutput::rgba, {0, 0, 0, 90}, false, 1},
        {"equirect into RGBA, behind and tilted across the frame's edge",
         CpuRemapProjection::equirect,
         CpuRemapOutput::rgba,
         {180, -30, 10, 110},
         false,
         4},
        {"equirect into NV12, ahead", CpuRemapProjection::equirect, CpuRemapOutput::nv12, {20, 5, 0, 90}, false, 3},
        {"equirect into NV12, up past the pole",
         CpuRemapProjection::equirect,
         CpuRemapOutput::nv12,
         {0, 80, 0, 120},
         false,
         2},
    };
    constexpr int32_t kWidth = 67;
    constexpr int32_t kHeight = 33;
    // A stride of 4 means RGBA and leaves out every fourth byte. Alpha would otherwise count as a
    // match and raise the share without saying anything about the colours. A stride of 1 counts
    // all bytes of an NV12 plane.
    const auto closeShare = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int levels, int stride) {
        size_t close = 0;
        size_t count = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            if (stride == 4 && i % 4 == 3) {
                continue;
            }
            ++count;
            close += std::abs(a[i] - b[i]) <= levels ? 1 : 0;
        }
        return static_cast<double>(close) / static_cast<double>(count);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool dual = c.projection == CpuRemapProjection::dualLens;
        // The NV12 render is compared with the RGB one converted, so its source stays inside the RGB
        // cube (the sphere's reds leave it, and the RGB render clamps them).
        const Nv12Picture& first = dual || c.output == CpuRemapOutput::nv12 ? front : sphere;
        const LensGpuFrame frame = LensFrameOf(first);
        PreviewTexture gl({}, kWidth, kHeight, false);
        ASSERT_TRUE(
            dual ? gl.RenderGpu(frame, c.withBack ? LensFrameOf(back) : LensGpuFrame{}, c.viewport, LensCalibration{})
                 : gl.RenderEquirectGpu(frame, c.viewport));
        Uniforms uniforms = ViewportUniforms(c.viewport, kWidth, kHeight);
        // The dual-lens view needs the calibration in its uniforms and the equirectangular one the
        // source size. Each matches what the GL render above was given.
        if (dual) {
            ApplyLensCalibration(uniforms, LensCalibration{}, c.withBack);
        } else {
            uniforms.sourceVisibleWidth = static_cast<float>(first.width);
            uniforms.sourceVisibleHeight = static_cast<float>(first.height);
        }
        SphericalCpuRemap remap;
        remap.Prepare(c.projection, c.output, {uniforms, first.width, first.height, first.width, first.height},
                      c.threads);
        // After Prepare, the remap must recognise the same projection, output and geometry as the
        // ones it already holds.
        EXPECT_TRUE(
            remap.Holds(c.projection, c.output, {uniforms, first.width, first.height, first.width, first.height}));
        const Nv12Picture* second = c.withBack ? &back : nullptr;
        if (c.output == CpuRemapOutput::rgba) {
            std::vector<uint8_t> actual;
            remap.RenderRgba(first, second, actual, c.threads);
            const std::vector<uint8_t> expected = gl.CopyPixels();
            ASSERT_EQ(actual.size(), expected.size());
            EXPECT_GE(closeShare(actual, expected, 2, 4), 0.99);
            // Ends the RGBA case here, since what follows reads separate luma and chroma planes.
            continue;
        }
        Nv12Picture expected;
        ASSERT_TRUE(gl.ConvertOutputToNv12(expected));
        Nv12Picture actual;
        remap.Render(first, second, actual, c.threads);
        ASSERT_EQ(actual.luma.size(), expected.luma.size());
        ASSERT_EQ(actual.chroma.size(), expected.chroma.size());
        EXPECT_GE(closeShare(actual.luma, expected.luma, 1, 1), 0.99);
        EXPECT_GE(closeShare(actual.chroma, expected.chroma, 2, 1), 0.95);
    }
}

}  // namespace
}  // namespace orvelle::runner
