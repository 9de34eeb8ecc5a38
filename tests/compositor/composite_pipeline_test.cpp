/*
 * Draws layers through the compositor on a real EGL context and checks the result in two ways:
 * read-back pixels against a CPU reference or known colours, and computed uniforms against
 * hand-worked numbers. Test pictures start as CPU planes, are uploaded as textures and described
 * by a DrawLayer, then go to DispatchComposite, which writes into a target texture that is read
 * back. The fixture makes the context current before any GL call and keeps it current until
 * TearDown has deleted the textures and the pipeline.
 */
#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <GLES3/gl31.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "composite_reference.h"
#include "compositor/composite_pipeline.h"
#include "gl_texture_readback.h"
#include "gpu/egl_device.h"

namespace orvelle::runner {
namespace {

using testing::ReferenceComposite;
using testing::ReferenceLayer;
using testing::ReferencePlane;

// The output is 16:9, like the 32 x 18 video below, so that layer scales by exactly two with no
// bars. Both sides are even, so an NV12 picture of this size halves cleanly into its chroma plane.
constexpr int kOutputWidth = 64;
constexpr int kOutputHeight = 36;

// A smooth NV12 picture of `width` x `height` stored in a texture `padding` columns wider, whose
// padding is bright so a wrong visible-to-texture scale shows.
ReferenceLayer MakeNv12(int width, int height, int padding) {
    ReferenceLayer layer;
    layer.image = {width + padding, height, 1, {}};
    // Chroma has half the columns and rows with two bytes a texel. The divisions truncate, so
    // width, height and padding should be even: 32 + 8 columns give 20 chroma texels, of which the
    // first 16 are visible.
    layer.chroma = {(width + padding) / 2, height / 2, 2, {}};
    for (int y = 0; y < layer.image.height; ++y) {
        for (int x = 0; x < layer.image.width; ++x) {
            // At 32 x 18 the largest visible luma is 30 + 31 * 5 + 17 * 3 = 236, still distinct
            // from the padding's 250. At 64 x 36 the sum passes 255 and the cast wraps it: on row
            // 0, x = 46 gives 260, stored as 4.
            layer.image.texels.push_back(static_cast<uint8_t>(x < width ? 30 + x * 5 + y * 3 : 250));
        }
    }
    for (int y = 0; y < layer.chroma.height; ++y) {
        for (int x = 0; x < layer.chroma.width; ++x) {
            // The chroma ramp runs on through the padding columns; only luma has the bright
            // border.
            layer.chroma.texels.push_back(static_cast<uint8_t>(100 + x * 3));
            layer.chroma.texels.push_back(static_cast<uint8_t>(150 - y * 4));
        }
    }
    return layer;
}

// A portrait RGBA picture with hard-edged 4-texel blocks, so turns and crops are unambiguous.
ReferenceLayer MakeRgba(int width, int height) {
    ReferenceLayer layer;
    layer.image = {width, height, 4, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool block = ((x / 4) + (y / 4)) % 2 == 0;
            // Red rises from 0 to 255 across and green does so downwards, so each texel's position
            // can be read from its colour. The divisor means both sides must be greater than 1.
            layer.image.texels.push_back(static_cast<uint8_t>(x * 255 / (width - 1)));
            layer.image.texels.push_back(static_cast<uint8_t>(y * 255 / (height - 1)));
            layer.image.texels.push_back(static_cast<uint8_t>(block ? 220 : 40));
            layer.image.texels.push_back(255);
        }
    }
    return layer;
}

// Needs a current context. The caller owns the returned name and has to put it in textures_ for
// TearDown to delete it.
GLuint UploadPlane(const ReferencePlane& plane) {
    const GLenum internal = plane.channels == 1 ? GL_R8 : plane.channels == 2 ? GL_RG8 : GL_RGBA8;
    const GLenum format = plane.channels == 1 ? GL_RED : plane.channels == 2 ? GL_RG : GL_RGBA;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexStorage2D(GL_TEXTURE_2D, 1, internal, plane.width, plane.height);
    // Rows in texels are tightly packed, while GL's default alignment is 4. The 2 x 2 one-channel
    // plane in the last test has 2-byte rows, so under the default the second row would be read
    // from byte 4, past the end of its four bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, plane.width, plane.height, format, GL_UNSIGNED_BYTE, plane.texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// The leading :: matters: inside orvelle a plain testing finds orvelle::testing, the home of the
// reference helpers, and not GoogleTest's namespace.
class CompositePipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        int32_t result = 0;
        device_ = gpu::EglDevice::Create(result);
        ASSERT_NE(device_, nullptr);
        ASSERT_EQ(device_->MakeCurrent(), 0);
        PreviewFailure failure;
        // Creation comes after MakeCurrent because it needs the context. Log lines arrive as
        // string_views and are copied into log_, so the first can still be printed once the call
        // has returned.
        ASSERT_TRUE(
            CreateCompositePipeline(resources_, failure, [this](std::string_view line) { log_.emplace_back(line); }))
            << failure.stage << " " << (log_.empty() ? "" : log_.front());
        glGenTextures(1, &output_);
        glBindTexture(GL_TEXTURE_2D, output_);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kOutputWidth, kOutputHeight);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even when an ASSERT in SetUp failed, so there may be no device.
        // If SetUp stopped later, output_ may still be 0, which glDeleteTextures ignores.
        if (device_ == nullptr) {
            return;
        }
        for (GLuint texture : textures_) {
            glDeleteTextures(1, &texture);
        }
        glDeleteTextures(1, &output_);
        DeleteCompositePipeline(resources_);
        // Released last, since the deletions above need the context current.
        device_->ReleaseCurrent();
    }

    // Visible and texture sizes are passed on separately: for the padded 32 x 18 video they are 32
    // and 40 columns. Both textures are recorded in textures_, so DrawLayer copies can share them
    // without owning them.
    DrawLayer Upload(const ReferenceLayer& image, int visibleWidth, int visibleHeight, bool rgba) {
        DrawLayer layer;
        layer.frame.isRgba = rgba;
        layer.frame.texture = UploadPlane(image.image);
        textures_.push_back(layer.frame.texture);
        if (!rgba) {
            layer.frame.chromaTexture = UploadPlane(image.chroma);
            textures_.push_back(layer.frame.chromaTexture);
        }
        layer.frame.width = visibleWidth;
        layer.frame.height = visibleHeight;
        layer.frame.textureWidth = image.image.width;
        layer.frame.textureHeight = image.image.height;
        return layer;
    }

    // Declared first and therefore destroyed last, after the other members.
    std::unique_ptr<gpu::EglDevice> device_;
    CompositeResources resources_;
    GLuint output_ = 0;
    std::vector<GLuint> textures_;
    std::vector<std::string> log_;
};

// The reference draws from the uniforms that BuildCompositeUniforms makes for the same layers, so
// this test compares the drawing; the letterbox test checks uniform values by number.
TEST_F(CompositePipelineTest, DispatchMatchesTheCpuReference) {
    const ReferenceLayer nv12 = MakeNv12(32, 18, 8);
    const ReferenceLayer rgba = MakeRgba(16, 24);
    const DrawLayer video = Upload(nv12, 32, 18, false);
    const DrawLayer photo = Upload(rgba, 16, 24, true);
    // Of the output's size, so each is read one texel a pixel.
    const ReferenceLayer fullNv12 = MakeNv12(kOutputWidth, kOutputHeight, 8);
    const ReferenceLayer fullRgba = MakeRgba(kOutputWidth, kOutputHeight);
    const DrawLayer fullVideo = Upload(fullNv12, kOutputWidth, kOutputHeight, false);
    const DrawLayer fullPhoto = Upload(fullRgba, kOutputWidth, kOutputHeight, true);
    // Takes the layer by value, so each case changes its own copy and the shared layers stay as
    // uploaded.
    auto with = [](DrawLayer layer, auto change) {
        change(layer);
        return layer;
    };
    auto wipe = [](int direction) {
        TransitionState t;
        t.mode = 1;
        t.incomingIndex = 1;
        // This and the edge are exact binary fractions, so no decimal rounding enters the
        // comparison.
        t.feather = 0.0625f;
        t.edge = 0.5f;
        t.direction = direction;
        return t;
    };
    TransitionState additive;
    additive.mode = 2;
    // The lower layer is the incoming one here, unlike in the wipes, where it is layer 1.
    additive.incomingIndex = 0;
    TransitionState dipWhite;
    dipWhite.dipRed = dipWhite.dipGreen = dipWhite.dipBlue = 1.0f;
    // images[i] must hold the pixels uploaded for layers[i], as the reference reads the images and
    // the GPU reads the textures.
    struct Case {
        const char* name;
        std::vector<DrawLayer> layers;
        std::vector<ReferenceLayer> images;
        TransitionState transition;
    };
    // The photo is 16 x 24, so at the full 36 rows it is 36 * 16 / 24 = 24 columns wide, leaving
    // bars of 20 on each side. Cases share output_ and nothing clears it between them, so a
    // dispatch that left bars or background unwritten would show the previous case's pixels.
    const Case cases[] = {
        {"nothing: black", {}, {}, {}},
        {"padded NV12 fills the output", {video}, {nv12}, {}},
        {"portrait RGBA is pillarboxed, half opaque", {with(photo, [](DrawLayer& l) { l.opacity = 0.5; })}, {rgba}, {}},
        {"one quarter turn with a crop",
         {with(photo,
               [](DrawLayer& l) {
                   l.quarterTurns = 1;
                   l.crop = {0.25, 0.0, 0.5, 1.0};
               })},
         {rgba},
         {}},
        {"minus one quarter turn draws as three", {with(photo, [](DrawLayer& l) { l.quarterTurns = -1; })}, {rgba}, {}},
        {"two quarter turns", {with(photo, [](DrawLayer& l) { l.quarterTurns = 2; })}, {rgba}, {}},
        {"wipe right", {video, photo}, {nv12, rgba}, wipe(0)},
        {"wipe left", {video, photo}, {nv12, rgba}, wipe(1)},
        {"wipe down", {video, photo}, {nv12, rgba}, wipe(2)},
        {"wipe up", {video, photo}, {nv12, rgba}, wipe(3)},
        {"additive incoming first, then blended over",
         {video, with(photo, [](DrawLayer& l) { l.opacity = 0.5; })},
         {nv12, rgba},
         additive},
        {"dip to white behind a faded layer", {with(video, [](DrawLayer& l) { l.opacity = 0.25; })}, {nv12}, dipWhite},
        {"push offsets",
         {with(video, [](DrawLayer& l) { l.offsetX = -0.25; }), with(photo, [](DrawLayer& l) { l.offsetX = 0.75; })},
         {nv12, rgba},
         {}},
        {"a third layer is not drawn", {video, photo, video}, {nv12, rgba, nv12}, {}},
        {"output-sized layers wiped, a texel a pixel",
         {fullVideo, with(fullPhoto, [](DrawLayer& l) { l.opacity = 0.75; })},
         {fullNv12, fullRgba},
         wipe(0)},
        {"output-sized layers, the first turned twice, the second pushed",
         {with(fullVideo, [](DrawLayer& l) { l.quarterTurns = 2; }),
          with(fullPhoto, [](DrawLayer& l) { l.offsetX = 0.5; })},
         {fullNv12, fullRgba},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(DispatchComposite(resources_, c.layers, output_, kOutputWidth, kOutputHeight, c.transition));
        const std::vector<uint8_t> gpu = orvelle::testing::ReadTextureRgba(output_, kOutputWidth, kOutputHeight);
        const std::vector<uint8_t> cpu =
            ReferenceComposite(BuildCompositeUniforms(c.layers, kOutputWidth, kOutputHeight, c.transition), c.images);
        // The loop indexes both buffers with one counter, so a size mismatch has to stop the test
        // here.
        ASSERT_EQ(gpu.size(), cpu.size());
        int worst = 0;
        size_t worstAt = 0;
        for (size_t i = 0; i < gpu.size(); ++i) {
            const int difference = std::abs(gpu[i] - cpu[i]);
            // The strict comparison keeps the first of equally bad bytes for the message.
            if (difference > worst) {
                worst = difference;
                worstAt = i;
            }
        }
        // A byte index splits into pixel and channel: 1030 / 4 is pixel 257, at column 1 of row 4,
        // and 1030 % 4 is channel 2, blue. Being an EXPECT, a mismatch is reported and the
        // remaining cases still run.
        EXPECT_LE(worst, 2) << "pixel " << worstAt / 4 % kOutputWidth << "," << worstAt / 4 / kOutputWidth
                            << " channel " << worstAt % 4 << ": gpu " << int(gpu[worstAt]) << " cpu "
                            << int(cpu[worstAt]);
    }
}

// Four solid quadrants (red, green over blue, white), as RGBA and as NV12 encoded with the
// full-range BT.709 maths: the composite must give those colours back, in the corners where a
// clockwise quarter turn (and its multiples) puts them. The CPU reference shares the shader's
// maths; this pins what the picture looks like.
TEST_F(CompositePipelineTest, QuadrantColoursComeBackWhereTheTurnPutsThem) {
    constexpr int kSide = 32;
    using Rgb = std::array<int, 3>;
    const std::array<Rgb, 4> colours{{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}};
    // Numbers the quadrants 0 and 1 along the top and 2 and 3 along the bottom, matching the order
    // of colours.
    const auto quadrantOf = [](int x, int y) { return (y >= kSide / 2 ? 2 : 0) + (x >= kSide / 2 ? 1 : 0); };
    const auto lumaOf = [](const Rgb& c) { return (0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]) / 255.0; };
    const auto byte = [](double value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255)); };
    ReferenceLayer rgba;
    rgba.image = {kSide, kSide, 4, {}};
    ReferenceLayer nv12;
    nv12.image = {kSide, kSide, 1, {}};
    nv12.chroma = {kSide / 2, kSide / 2, 2, {}};
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const Rgb& c = colours[static_cast<size_t>(quadrantOf(x, y))];
            rgba.image.texels.insert(rgba.image.texels.end(), {static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]),
                                                               static_cast<uint8_t>(c[2]), 255});
            // Luma is scaled into 16 to 235: white gives 235, and red, with luma 0.2126, gives
            // 62.56, stored as 63.
            nv12.image.texels.push_back(byte((16.0 + 219.0 * lumaOf(c)) / 255.0));
        }
    }
    for (int y = 0; y < kSide / 2; ++y) {
        for (int x = 0; x < kSide / 2; ++x) {
            // Each chroma texel takes the colour of the top-left luma texel of its 2 x 2 group.
            // The quadrant edge at 16 is even, so no group spans two colours.
            const Rgb& c = colours[static_cast<size_t>(quadrantOf(2 * x, 2 * y))];
            const double luma = lumaOf(c);
            // The divisors bring the colour differences to within half a unit either side of zero,
            // so bytes span 16 to 240 around 128. Pure blue gives (1 - 0.0722) / 1.8556 = 0.5,
            // hence 240; white gives 128 in both channels.
            nv12.chroma.texels.push_back(byte((128.0 + 224.0 * (c[2] / 255.0 - luma) / 1.8556) / 255.0));
            nv12.chroma.texels.push_back(byte((128.0 + 224.0 * (c[0] / 255.0 - luma) / 1.5748) / 255.0));
        }
    }
    const DrawLayer pictures[] = {Upload(rgba, kSide, kSide, true), Upload(nv12, kSide, kSide, false)};
    // By quarter turns: the colour index shown top-left, top-right, bottom-left, bottom-right.
    const std::array<int, 4> cornersByTurns[] = {{0, 1, 2, 3}, {2, 0, 3, 1}, {3, 2, 1, 0}, {1, 3, 0, 2}};
    // A square target lets the square picture fill it at any turn, so there are no bars to allow
    // for. It is recorded in textures_ at once, so a failed ASSERT below still leaves it to
    // TearDown.
    GLuint square = 0;
    glGenTextures(1, &square);
    textures_.push_back(square);
    glBindTexture(GL_TEXTURE_2D, square);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kSide, kSide);
    glBindTexture(GL_TEXTURE_2D, 0);
    for (const DrawLayer& picture : pictures) {
        for (int turns = 0; turns < 4; ++turns) {
            SCOPED_TRACE((picture.frame.isRgba ? "RGBA, turns " : "NV12, turns ") + std::to_string(turns));
            DrawLayer turned = picture;
            turned.quarterTurns = turns;
            ASSERT_TRUE(DispatchComposite(resources_, {turned}, square, kSide, kSide, {}));
            const std::vector<uint8_t> shown = orvelle::testing::ReadTextureRgba(square, kSide, kSide);
            for (int corner = 0; corner < 4; ++corner) {
                // Samples lie at 8 and 24, the middle of each quadrant, well away from the edges
                // where filtering mixes neighbouring colours.
                const int x = corner % 2 == 0 ? kSide / 4 : 3 * kSide / 4;
                const int y = corner < 2 ? kSide / 4 : 3 * kSide / 4;
                const Rgb& expected = colours[static_cast<size_t>(cornersByTurns[turns][static_cast<size_t>(corner)])];
                // The top-right sample, x = 24 and y = 8, starts at byte (8 * 32 + 24) * 4 = 1120.
                const size_t at = static_cast<size_t>((y * kSide + x) * 4);
                for (size_t channel = 0; channel < 3; ++channel) {
                    // Storing NV12 in bytes costs precision: one luma step is 255 / 219, about 1.2
                    // output levels, and one step of the blue difference about 2.1. Half a step of
                    // each adds up to under 2, within the tolerance.
                    EXPECT_NEAR(shown[at + channel], expected[channel], 3) << "corner " << corner;
                }
            }
        }
    }
}

TEST_F(CompositePipelineTest, LayersAreLetterboxedAtTheirTurnedAspect) {
    DrawLayer layer;
    // No picture is uploaded or dispatched in this test; only the uniforms computed from these
    // sizes are read.
    layer.frame = {1, 0, true, 1920, 1080, 1920, 1080, 0, 0};
    auto draw = [](const DrawLayer& l, int width, int height) {
        const CompositeUniforms u = BuildCompositeUniforms({l}, width, height, {});
        // The first four values are the layer's left, top, width and height as fractions of the
        // output; the fifth is its quarter turns.
        return std::vector<float>{u.draws[0][0], u.draws[0][1], u.draws[0][2], u.draws[0][3], u.miscs[0][0]};
    };
    // Both are 16:9, so the layer covers the output exactly and the floats can be compared for
    // equality.
    EXPECT_EQ(draw(layer, 1280, 720), (std::vector<float>{0.0f, 0.0f, 1.0f, 1.0f, 0.0f}));
    layer.quarterTurns = 1;
    const std::vector<float> turned = draw(layer, 1280, 720);
    // Turned, the frame is 1080 x 1920. Fitted to 720 rows it is 720 * 1080 / 1920 = 405 columns
    // wide, and 405 / 1280 = 0.31640625. Centring leaves half of the remainder, 0.341796875, on
    // the left.
    EXPECT_FLOAT_EQ(turned[2], 0.31640625f);
    EXPECT_FLOAT_EQ(turned[0] + turned[2] / 2, 0.5f);
    EXPECT_FLOAT_EQ(turned[0], 0.341796875f);
    // Turns are reduced to 0 to 3 whatever their sign: -1 becomes 3, and 4 becomes 0.
    layer.quarterTurns = -1;
    EXPECT_EQ(draw(layer, 1280, 720)[4], 3.0f);
    layer.quarterTurns = 4;
    EXPECT_EQ(draw(layer, 1280, 720)[4], 0.0f);
    // An output of zero height counts as one row; a frame with no height is square.
    layer.quarterTurns = 0;
    layer.frame.height = 0;
    EXPECT_EQ(draw(layer, 1, 1)[2], 1.0f);
}

TEST_F(CompositePipelineTest, NothingIsDrawnWithoutAContextOrALayersTextures) {
    DrawLayer halfNv12;
    // Marked as NV12 but given a luma texture only, with 0 for chroma, so the dispatch must refuse
    // it.
    halfNv12.frame = {UploadPlane({2, 2, 1, {1, 2, 3, 4}}), 0, false, 2, 2, 2, 2, 0, 0};
    textures_.push_back(halfNv12.frame.texture);
    EXPECT_FALSE(DispatchComposite(resources_, {halfNv12}, output_, kOutputWidth, kOutputHeight, {}));
    // An empty layer list is valid, as the black case above shows, so the refusal here comes from
    // the output texture being 0.
    EXPECT_FALSE(DispatchComposite(resources_, {}, 0, kOutputWidth, kOutputHeight, {}));
    // The next call differs from that accepted black case only in having no current context.
    device_->ReleaseCurrent();
    EXPECT_FALSE(DispatchComposite(resources_, {}, output_, kOutputWidth, kOutputHeight, {}));
    // TearDown needs the context back to delete the textures and the pipeline.
    ASSERT_EQ(device_->MakeCurrent(), 0);
}

}  // namespace
}  // namespace orvelle::runner
