#include <gtest/gtest.h>

#include <QObject>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "channels/texture_registrar.h"
#include "channels/ui_thread_poster.h"
#include "gpu/egl_device.h"
#include "lens_frames.h"
#include "native_preview/green_corrupt_readback.h"
#include "native_preview/preview_texture.h"
#include "projection_reference.h"
#include "support/event_loop.h"

namespace orvelle::runner {
namespace {

using testing::LensFrameOf;
using testing::SmoothSpherePicture;
using testing::UniformPicture;

bool IsOpaqueBlack(const std::vector<uint8_t>& pixels) {
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (pixels[i] != (i % 4 == 3 ? 255 : 0)) {
            return false;
        }
    }
    return !pixels.empty();
}

TEST(PreviewTexture, SizesAreAtLeastTwoAndTheEngineGetsTheWholePicture) {
    struct Case {
        int32_t width;
        int32_t height;
        int32_t expectedWidth;
        int32_t expectedHeight;
    };
    const Case cases[] = {{1, 1, 2, 2}, {0, -5, 2, 2}, {3, 2, 3, 2}, {64, 36, 64, 36}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        PreviewTexture texture({}, c.width, c.height, false);
        EXPECT_EQ(texture.width(), c.expectedWidth);
        EXPECT_EQ(texture.height(), c.expectedHeight);
        EXPECT_TRUE(texture.MatchesSize(c.width, c.height, false));
        EXPECT_FALSE(texture.MatchesSize(c.width, c.height, true));
        // Zero bytes until the first frame; whatever size the engine asks for.
        const PixelBufferDescriptor descriptor = texture.CopyPixelBuffer(1, 1);
        ASSERT_NE(descriptor.buffer, nullptr);
        EXPECT_EQ(descriptor.width, static_cast<size_t>(c.expectedWidth));
        EXPECT_EQ(descriptor.height, static_cast<size_t>(c.expectedHeight));
        const std::vector<uint8_t> pixels = texture.CopyPixels();
        EXPECT_EQ(pixels.size(), static_cast<size_t>(c.expectedWidth * c.expectedHeight * 4));
        EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0), static_cast<std::ptrdiff_t>(pixels.size()));
        EXPECT_FALSE(texture.ObtainSurfaceDescriptor(c.width, c.height).has_value());
    }
}

TEST(PreviewTexture, DefaultIsOpaqueBlackAt960x540) {
    PreviewTexture texture;
    EXPECT_EQ(texture.width(), 960);
    EXPECT_EQ(texture.height(), 540);
    EXPECT_FALSE(texture.useGpuSurface());
    ASSERT_NE(texture.Device(), nullptr);
    // Made to report a GPU reset rather than draw garbage after one.
    EXPECT_TRUE(texture.Device()->robust());
    EXPECT_TRUE(IsOpaqueBlack(texture.CopyPixels()));
    std::vector<uint8_t> bgra;
    ASSERT_TRUE(texture.CopyPixelsAsBgra(bgra));
    EXPECT_TRUE(IsOpaqueBlack(bgra));
}

TEST(PreviewTexture, ASideAbove8192LeavesItWithoutADevice) {
    PreviewTexture texture({}, 8193, 100, false);
    EXPECT_FALSE(texture.EnsureDevice());
    EXPECT_EQ(texture.Device(), nullptr);
    EXPECT_TRUE(texture.CopyPixels().empty());
    EXPECT_EQ(texture.CopyPixelBuffer(0, 0).buffer, nullptr);
    EXPECT_FALSE(texture.RenderEquirectGpu(LensFrameOf(SmoothSpherePicture(64, 32)), {}));
    std::vector<uint8_t> bgra;
    EXPECT_FALSE(texture.CopyPixelsAsBgra(bgra));
    // Nor does the CPU fallback allocate a picture of the claimed size for it.
    PreviewTexture huge({}, 100000, 100000, true);
    EXPECT_FALSE(huge.EnsureDevice());
    CpuFrame frame;
    frame.width = frame.height = 2;
    frame.stride = 8;
    frame.pixels.assign(16, 200);
    {
        const std::lock_guard lock(huge.textureLock());
        EXPECT_FALSE(huge.RenderCpuFrame(frame));
    }
    EXPECT_TRUE(huge.CopyPixels().empty());
}

TEST(PreviewTexture, GpuSurfacePresentsIntoOneThenZero) {
    PreviewTexture texture({}, 48, 32, true);
    const LensGpuFrame frame = LensFrameOf(SmoothSpherePicture(128, 64));
    EXPECT_FALSE(texture.ObtainSurfaceDescriptor(48, 32).has_value());
    ASSERT_TRUE(texture.RenderEquirectGpu(frame, {}));
    EXPECT_EQ(texture.presentIndex(), 1);
    const auto first = texture.ObtainSurfaceDescriptor(0, 0);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->width, 48);
    EXPECT_EQ(first->visibleHeight, 32);
    ASSERT_TRUE(texture.RenderEquirectGpu(frame, {90, 0, 0, 90}));
    EXPECT_EQ(texture.presentIndex(), 0);
    const auto second = texture.ObtainSurfaceDescriptor(0, 0);
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(first->pixels, second->pixels);
    EXPECT_NE(first->pixels->rgba, second->pixels->rgba);
    // Flat frames present the same way.
    ASSERT_TRUE(texture.RenderFlatGpu(frame));
    EXPECT_EQ(texture.presentIndex(), 1);
}

TEST(PreviewTexture, RegisteredTexturesReachTheEngine) {
    QObject uiContext;
    channels::UiThreadPoster poster(&uiContext);
    channels::TextureRegistrar registrar(poster);
    const LensGpuFrame frame = LensFrameOf(SmoothSpherePicture(128, 64));

    // Pixel buffer: the first picture (black) at registration, then a copy per announced frame.
    PreviewTexture readback;
    const int64_t id = readback.RegisterWith(registrar);
    ASSERT_GT(id, 0);
    EXPECT_EQ(readback.textureId(), id);
    ASSERT_NE(registrar.newestFrame(id), nullptr);
    EXPECT_TRUE(IsOpaqueBlack(registrar.newestFrame(id)->rgba));
    ASSERT_TRUE(readback.RenderEquirectGpu(frame, {}));
    readback.MarkFrameAvailable();
    EXPECT_EQ(registrar.newestFrame(id)->rgba, readback.CopyPixels());

    // GPU surface: each render publishes one read-back into the registrar's double buffer.
    PreviewTexture surface({}, 64, 36, true);
    const int64_t surfaceId = surface.RegisterWith(registrar);
    EXPECT_EQ(registrar.newestFrame(surfaceId), nullptr);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(surface.RenderEquirectGpu(frame, {i * 40.0, 0, 0, 90}));
    }
    const auto shown = surface.ObtainSurfaceDescriptor(0, 0);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->pixels, registrar.newestFrame(surfaceId));
    EXPECT_EQ(registrar.bufferCount(surfaceId), 2u);
}

TEST(PreviewTexture, ThreeThreadsDrawOnOneTexture) {
    // The UI thread, the playback thread and the hover worker may each draw; the context is
    // current only under the texture's lock, and each thread's own context survives a draw.
    PreviewTexture texture({}, 64, 36, false);
    int32_t result = 0;
    const std::unique_ptr<gpu::EglDevice> own = gpu::EglDevice::Create(result);
    ASSERT_NE(own, nullptr);
    const LensGpuFrame frames[2] = {LensFrameOf(SmoothSpherePicture(128, 64)),
                                    LensFrameOf(SmoothSpherePicture(96, 48))};
    std::atomic<int> failures = 0;
    auto draw = [&](int thread) {
        for (int i = 0; i < 20; ++i) {
            const LensGpuFrame& frame = frames[static_cast<size_t>((thread + i) % 2)];
            const bool ok = thread == 2 ? texture.RenderGpu(frame, frame, {i * 10.0, 0, 0, 90}, LensCalibration{})
                                        : texture.RenderEquirectGpu(frame, {i * 10.0, 0, 0, 90});
            failures += ok ? 0 : 1;
            std::vector<uint8_t> bgra;
            failures += texture.CopyPixelsAsBgra(bgra) && bgra.size() == 64u * 36u * 4u ? 0 : 1;
        }
    };
    const gpu::EglCurrentScope mine(*own);
    ASSERT_EQ(mine.result(), 0);
    std::thread playback(draw, 1);
    std::thread hover(draw, 2);
    draw(0);
    playback.join();
    hover.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(eglGetCurrentContext(), own->context());
}

TEST(PreviewTexture, GreenCorruptTest) {
    struct Case {
        const char* name;
        // The pixels of a 30 x 30 picture: `share` of the sampled ones are `odd`, the rest `base`.
        uint8_t base[3];
        uint8_t odd[3];
        double share;
        bool refused;
    };
    // What a zeroed NV12 surface becomes through the projection passes.
    const EmptyDecodeColour empty = EmptyDecodeRgb();
    const auto e = [](int value) { return static_cast<uint8_t>(value); };
    const uint8_t er = e(empty.red);
    const uint8_t eg = e(empty.green);
    const uint8_t eb = e(empty.blue);
    const Case cases[] = {
        {"uniform grey passes", {128, 128, 128}, {128, 128, 128}, 0.0, false},
        {"the empty-decode colour is refused", {er, eg, eb}, {er, eg, eb}, 0.0, true},
        {"a few steps off it is still refused", {e(er + 3), e(eg - 2), e(eb + 4)}, {er, eg, eb}, 0.5, true},
        {"pure green passes", {0, 200, 0}, {0, 200, 0}, 0.0, false},
        {"grass passes", {76, 138, 46}, {60, 150, 40}, 0.5, false},
        {"a dark green near the colour but outside the tolerance passes",
         {e(er + 8), eg, eb},
         {er, e(eg + 8), eb},
         0.5,
         false},
        {"textured dark green within the tolerance passes", {er, e(eg - 5), eb}, {er, e(eg + 5), eb}, 0.5, false},
        {"60% empty over grey is refused", {128, 128, 128}, {er, eg, eb}, 0.6, true},
        {"half empty over grey passes", {128, 128, 128}, {er, eg, eb}, 0.5, false},
    };
    constexpr int32_t kSide = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> rgba(kSide * kSide * 4, 255);
        // 100 samples (every third row and column); the first `share` of them are odd.
        int sample = 0;
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                const bool sampled = y % 3 == 0 && x % 3 == 0;
                const bool odd = sampled && sample < static_cast<int>(c.share * 100 + 0.5);
                sample += sampled ? 1 : 0;
                const uint8_t* colour = odd ? c.odd : c.base;
                std::copy(colour, colour + 3, rgba.begin() + (y * kSide + x) * 4);
            }
        }
        EXPECT_EQ(IsGreenCorruptPixels(rgba, kSide, kSide), c.refused);
    }
    EXPECT_FALSE(IsGreenCorruptPixels({}, kSide, kSide));
    EXPECT_FALSE(IsGreenCorruptPixels(std::vector<uint8_t>(16, 0), 2, 0));
}

// The CPU remap's NV12 pictures are tested before any conversion: a decoder's empty output drawn
// through a view is refused, black and dark pictures of a real source are not.
TEST(PreviewTexture, AnEmptyDecodeIsToldInNv12) {
    struct Case {
        const char* name;
        int luma;
        int chroma;
        double zeroedShare;  // of the rows, from the top, left all zero
        bool refused;
    };
    const Case cases[] = {
        {"all zero", 0, 0, 1.0, true},
        {"limited-range black", 16, 128, 0.0, false},
        {"below black, grey chroma", 0, 128, 0.0, false},
        {"60% zero over grey", 128, 128, 0.6, true},
        {"40% zero over grey", 128, 128, 0.4, false},
    };
    constexpr int32_t kWidth = 30;
    constexpr int32_t kHeight = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Nv12Picture picture = UniformPicture(kWidth, kHeight, c.luma, c.chroma, c.chroma);
        const auto zeroedRows = static_cast<size_t>(c.zeroedShare * kHeight + 0.5);
        std::fill_n(picture.luma.begin(), zeroedRows * kWidth, uint8_t{0});
        std::fill_n(picture.chroma.begin(), (zeroedRows + 1) / 2 * static_cast<size_t>(picture.chromaWidth()) * 2,
                    uint8_t{0});
        EXPECT_EQ(IsEmptyDecodeNv12(picture), c.refused);
    }
    EXPECT_FALSE(IsEmptyDecodeNv12(Nv12Picture{}));
}

TEST(PreviewTexture, AGreenFrameIsRefusedAndThePreviousPictureStays) {
    const LensGpuFrame good = LensFrameOf(SmoothSpherePicture(128, 64));
    // A decoder's empty output: every stored byte zero.
    const LensGpuFrame green = LensFrameOf(UniformPicture(128, 64, 0, 0, 0));
    for (const bool dual : {false, true}) {
        SCOPED_TRACE(dual ? "dual lens" : "equirect");
        PreviewTexture texture({}, 64, 36, false);
        auto render = [&](const LensGpuFrame& frame) {
            return dual ? texture.RenderGpu(frame, LensGpuFrame{}, {}, LensCalibration{})
                        : texture.RenderEquirectGpu(frame, {});
        };
        ASSERT_TRUE(render(good));
        const std::vector<uint8_t> before = texture.CopyPixels();
        EXPECT_FALSE(render(green));
        EXPECT_TRUE(texture.greenRejected());
        EXPECT_EQ(texture.CopyPixels(), before);
        ASSERT_TRUE(render(good));
        EXPECT_FALSE(texture.greenRejected());
    }
    // A GPU-surface texture never refuses.
    PreviewTexture surface({}, 64, 36, true);
    EXPECT_TRUE(surface.RenderEquirectGpu(green, {}));
    EXPECT_FALSE(surface.IsGreenCorruptReadback());
}

// A preview on a software rasteriser draws a view that holds on the CPU once its table is built
// (away from the renders, which stay on GL meanwhile): the same picture as GL's within two levels,
// refusing an empty decode as GL does and keeping the picture before; a new view is drawn on GL at
// once. Dual lens (with and without the back lens) and equirectangular.
TEST(PreviewTexture, AHeldViewIsDrawnOnTheCpuAsOnGl) {
    {
        PreviewTexture probe({}, 16, 16, false);
        if (!probe.SoftwareRasteriser()) {
            GTEST_SKIP() << "the CPU draws held views only on a software rasteriser";
        }
    }
    const LensGpuFrame sphere = LensFrameOf(SmoothSpherePicture(160, 80));
    const LensGpuFrame lens = LensFrameOf(testing::SmoothRectanglePicture(128, 96));
    const LensGpuFrame otherLens = LensFrameOf(SmoothSpherePicture(128, 96));
    struct Case {
        const char* name;
        bool dual;
        bool withBack;
    };
    const Case cases[] = {{"dual lens", true, true}, {"front lens alone", true, false}, {"equirect", false, false}};
    const PreviewViewport held{100, 10, 0, 100};
    const PreviewViewport moved{130, 0, 0, 90};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LensGpuFrame& front = c.dual ? lens : sphere;
        const LensGpuFrame back = c.withBack ? otherLens : LensGpuFrame{};
        // A decoder's empty output of the same size, so the held view's table draws it.
        const LensGpuFrame empty = LensFrameOf(UniformPicture(front.frameWidth, front.frameHeight, 0, 0, 0));
        // Both lenses come empty together, as from one damaged file.
        const auto render = [&](PreviewTexture& texture, const LensGpuFrame& frame, const PreviewViewport& view) {
            const LensGpuFrame& second = &frame == &empty && c.withBack ? empty : back;
            return c.dual ? texture.RenderGpu(frame, second, view, LensCalibration{})
                          : texture.RenderEquirectGpu(frame, view);
        };
        PreviewTexture gl({}, 96, 54, false);
        ASSERT_TRUE(render(gl, front, held));
        const std::vector<uint8_t> expected = gl.CopyPixels();

        PreviewTexture texture({}, 96, 54, false);
        texture.DrawHeldViewsOnCpu();
        ASSERT_TRUE(render(texture, front, held));
        EXPECT_FALSE(texture.drewOnCpu());
        ASSERT_TRUE(::orvelle::testing::waitUntil([&] { return render(texture, front, held) && texture.drewOnCpu(); }));
        const std::vector<uint8_t> actual = texture.CopyPixels();
        const std::string name =
            std::string("held_view_on_cpu_") + (c.dual ? (c.withBack ? "dual" : "front") : "equirect");
        testing::KeepPictureForViewing(actual, 96, 54, name.c_str());
        testing::KeepPictureForViewing(expected, 96, 54, (name + "_gl").c_str());
        ASSERT_EQ(actual.size(), expected.size());
        size_t close = 0;
        for (size_t i = 0; i < actual.size(); ++i) {
            close += std::abs(actual[i] - expected[i]) <= 2 ? 1 : 0;
        }
        EXPECT_GE(static_cast<double>(close) / static_cast<double>(actual.size()), 0.99);

        EXPECT_FALSE(render(texture, empty, held));
        EXPECT_TRUE(texture.greenRejected());
        EXPECT_EQ(texture.CopyPixels(), actual);

        ASSERT_TRUE(render(texture, front, moved));
        EXPECT_FALSE(texture.drewOnCpu());
        EXPECT_NE(texture.CopyPixels(), actual);
    }
}

// On a software rasteriser a preview's flat frames are scaled by the CPU from the first: the same
// fit and colours as the GL pass, compared region by region (each quadrant of a picture of four
// colours, away from the edges between them, and the bars), for a frame of the preview's shape,
// a narrower one (bars left and right), a wider one (bars above and below) and one whose visible
// part is narrower than its planes.
TEST(PreviewTexture, AFlatFrameIsScaledOnTheCpuAsOnGl) {
    {
        PreviewTexture probe({}, 16, 16, false);
        if (!probe.SoftwareRasteriser()) {
            GTEST_SKIP() << "the CPU scales flat frames only on a software rasteriser";
        }
    }
    constexpr int32_t kWidth = 96;
    constexpr int32_t kHeight = 54;
    // Stored luma, u, v of the quadrants: top left, top right, bottom left, bottom right.
    const int quadrants[4][3] = {{80, 100, 200}, {150, 180, 110}, {120, 128, 128}, {60, 160, 160}};
    const auto quadrantOf = [](double x, double y) { return (y < 0.5 ? 0 : 2) + (x < 0.5 ? 0 : 1); };
    struct Case {
        const char* name;
        int32_t pictureWidth;
        int32_t pictureHeight;
        int32_t visibleWidth;
        // The picture's place in the output: left, top, width, height.
        int32_t left, top, width, height;
    };
    const Case cases[] = {
        {"the preview's shape", 192, 108, 192, 0, 0, 96, 54},
        {"narrower: bars left and right", 128, 96, 128, 12, 0, 72, 54},
        {"wider: bars above and below", 256, 96, 256, 0, 9, 96, 36},
        {"visible part narrower than the planes", 160, 96, 128, 12, 0, 72, 54},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double visibleShare = static_cast<double>(c.visibleWidth) / c.pictureWidth;
        LensGpuFrame frame = LensFrameOf(testing::MakeNv12Picture(
            c.pictureWidth, c.pictureHeight,
            [&](double x, double y) { return quadrants[quadrantOf(x / visibleShare, y)][0]; },
            [&](double x, double y) {
                const int* q = quadrants[quadrantOf(x / visibleShare, y)];
                return std::pair<int, int>(q[1], q[2]);
            }));
        frame.frameWidth = c.visibleWidth;

        PreviewTexture gl({}, kWidth, kHeight, false);
        ASSERT_TRUE(gl.RenderFlatGpu(frame));
        EXPECT_FALSE(gl.drewOnCpu());
        const std::vector<uint8_t> expected = gl.CopyPixels();
        PreviewTexture texture({}, kWidth, kHeight, false);
        texture.DrawHeldViewsOnCpu();
        ASSERT_TRUE(texture.RenderFlatGpu(frame));
        EXPECT_TRUE(texture.drewOnCpu());
        const std::vector<uint8_t> actual = texture.CopyPixels();
        const std::string name = std::string("flat_on_cpu_") + std::to_string(c.pictureWidth) + "x" +
                                 std::to_string(c.pictureHeight) + "_" + std::to_string(c.visibleWidth);
        testing::KeepPictureForViewing(actual, kWidth, kHeight, name.c_str());
        testing::KeepPictureForViewing(expected, kWidth, kHeight, (name + "_gl").c_str());
        ASSERT_EQ(actual.size(), expected.size());

        // The mean of each channel over a rectangle of the output.
        const auto mean = [&](const std::vector<uint8_t>& pixels, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                              int channel) {
            double sum = 0.0;
            for (int32_t y = y0; y < y1; ++y) {
                for (int32_t x = x0; x < x1; ++x) {
                    sum += pixels[(static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 4 +
                                  static_cast<size_t>(channel)];
                }
            }
            return sum / ((x1 - x0) * (y1 - y0));
        };
        const int32_t halfWidth = c.width / 2;
        const int32_t halfHeight = c.height / 2;
        for (int quadrant = 0; quadrant < 4; ++quadrant) {
            SCOPED_TRACE(quadrant);
            const int32_t x0 = c.left + (quadrant % 2) * halfWidth + 3;
            const int32_t y0 = c.top + (quadrant / 2) * halfHeight + 3;
            for (int channel = 0; channel < 4; ++channel) {
                EXPECT_NEAR(mean(actual, x0, y0, x0 + halfWidth - 6, y0 + halfHeight - 6, channel),
                            mean(expected, x0, y0, x0 + halfWidth - 6, y0 + halfHeight - 6, channel), 2.0);
            }
        }
        // The bars, where there are any, are black as on GL.
        const int32_t right = c.left + c.width;
        const int32_t bottom = c.top + c.height;
        for (const auto& [x0, y0, x1, y1] : {std::array<int32_t, 4>{0, 0, c.left, kHeight},
                                             std::array<int32_t, 4>{right, 0, kWidth, kHeight},
                                             std::array<int32_t, 4>{0, 0, kWidth, c.top},
                                             std::array<int32_t, 4>{0, bottom, kWidth, kHeight}}) {
            if (x1 <= x0 || y1 <= y0) {
                continue;
            }
            for (int channel = 0; channel < 3; ++channel) {
                EXPECT_EQ(mean(actual, x0, y0, x1, y1, channel), 0.0);
                EXPECT_EQ(mean(expected, x0, y0, x1, y1, channel), 0.0);
            }
            EXPECT_EQ(mean(actual, x0, y0, x1, y1, 3), 255.0);
        }
        // An empty decode is refused as on GL, and the picture before stays.
        EXPECT_FALSE(
            texture.RenderFlatGpu(LensFrameOf(testing::UniformPicture(c.pictureWidth, c.pictureHeight, 0, 0, 0))));
        EXPECT_EQ(texture.CopyPixels(), actual);
    }
}

TEST(PreviewTexture, FramesInAnotherFormatAreRefused) {
    PreviewTexture texture({}, 32, 18, false);
    const LensGpuFrame good = LensFrameOf(SmoothSpherePicture(64, 32));
    ASSERT_TRUE(texture.RenderEquirectGpu(good, {}));
    const std::vector<uint8_t> before = texture.CopyPixels();
    struct Case {
        const char* name;
        int32_t format;
        int32_t textureWidth;
    };
    const Case cases[] = {{"another format", 0, 64},
                          {"no width", kLensFrameFormatNv12, 0},
                          {"planes of another size", kLensFrameFormatNv12, 80}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LensGpuFrame odd = good;
        odd.textureFormat = c.format;
        odd.textureWidth = c.textureWidth;
        EXPECT_FALSE(texture.CopyGpuFrameToShaderTexture(odd, 0));
        EXPECT_FALSE(texture.RenderEquirectGpu(odd, {}));
        EXPECT_EQ(texture.CopyPixels(), before);
    }
}

TEST(PreviewTexture, CpuFramesAreStretchedOverThePicture) {
    PreviewTexture texture({}, 4, 4, false);
    CpuFrame frame;
    frame.width = 2;
    frame.height = 2;
    frame.stride = 8;
    // B, G, R, X: blue, green / red, white.
    frame.pixels = {255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 255, 255, 255, 0};
    {
        const std::lock_guard lock(texture.textureLock());
        ASSERT_TRUE(texture.RenderCpuFrame(frame));
    }
    const std::vector<uint8_t> pixels = texture.CopyPixels();
    auto at = [&](int x, int y) {
        const size_t offset = static_cast<size_t>(y * 4 + x) * 4;
        return std::vector<int>{pixels[offset], pixels[offset + 1], pixels[offset + 2], pixels[offset + 3]};
    };
    EXPECT_EQ(at(0, 0), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(at(3, 1), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(at(1, 3), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(at(2, 2), (std::vector<int>{255, 255, 255, 255}));

    // Pixels short of the claimed size stay white instead of being read past the end.
    frame.pixels.resize(6);
    {
        const std::lock_guard lock(texture.textureLock());
        ASSERT_TRUE(texture.RenderCpuFrame(frame));
    }
    const std::vector<uint8_t> shortPixels = texture.CopyPixels();
    EXPECT_EQ(shortPixels[0], 0);
    EXPECT_EQ(shortPixels[2], 255);
    EXPECT_EQ(std::vector<uint8_t>(shortPixels.begin() + 60, shortPixels.end()), std::vector<uint8_t>(4, 255));
}

}  // namespace
}  // namespace orvelle::runner
