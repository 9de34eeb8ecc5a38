#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gpu/egl_device.h"
#include "green_footage_clips.h"
#include "lens_frames.h"
#include "native_preview/green_corrupt_readback.h"
#include "native_preview/lens_reader.h"
#include "native_preview/preview_texture.h"

namespace orvelle::runner {
namespace {

using orvelle::testing::GreenFootageClips;
using testing::LensFrameOf;
using testing::SmoothSpherePicture;
using testing::UniformPicture;

std::shared_ptr<gpu::EglDevice> GreenFootageDevice() {
    static const std::shared_ptr<gpu::EglDevice> device = [] {
        int32_t result = 0;
        return std::shared_ptr<gpu::EglDevice>(gpu::EglDevice::Create(result));
    }();
    return device;
}

// The frame at half a second of a clip, as the GPU configuration of a lens reader hands it over.
LensGpuFrame GreenFootageFrame(const std::string& path) {
    LensReader reader(GreenFootageDevice());
    EXPECT_TRUE(reader.Open(path, 0)) << path;
    EXPECT_TRUE(reader.usesGpu());
    LensGpuFrame frame;
    EXPECT_TRUE(reader.ReadGpuFrameAt(500.0, frame, true, false, 1.0, true)) << path;
    return frame;
}

struct MeanRgb {
    double red = 0;
    double green = 0;
    double blue = 0;
};

MeanRgb MeanOf(const std::vector<uint8_t>& rgba) {
    MeanRgb mean;
    const double pixels = static_cast<double>(rgba.size() / 4);
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        mean.red += rgba[i];
        mean.green += rgba[i + 1];
        mean.blue += rgba[i + 2];
    }
    mean.red /= pixels;
    mean.green /= pixels;
    mean.blue /= pixels;
    return mean;
}

// Grass, forest and a meadow under the sky are what an action camera films: each render of a
// pixel-buffer texture shows them, and the picture it publishes is the green it was.
TEST(GreenFootage, GreenClipsAreShownByEveryRender) {
    const GreenFootageClips& clips = GreenFootageClips::get();
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {{"grass", clips.grass},
                          {"forest", clips.forest},
                          {"sky over meadow", clips.skyOverMeadow},
                          {"flat bright green", clips.brightGreen}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LensGpuFrame frame = GreenFootageFrame(c.path);
        ASSERT_FALSE(frame.empty());
        PreviewTexture texture({}, 64, 32, false);
        ASSERT_TRUE(texture.RenderEquirectGpu(frame, {}));
        EXPECT_FALSE(texture.greenRejected());
        const MeanRgb equirect = MeanOf(texture.CopyPixels());
        EXPECT_GT(equirect.green, equirect.red);
        EXPECT_GT(equirect.green, equirect.blue * 1.2);
        ASSERT_TRUE(texture.RenderFlatGpu(frame));
        const MeanRgb flat = MeanOf(texture.CopyPixels());
        EXPECT_GT(flat.green, flat.red);
        EXPECT_GT(flat.green, 60.0);
    }
}

// A decoder's empty output (every byte zero, in memory or decoded from a clip stored as zeros) is
// refused by each render that runs the test, and the picture shown before stays.
TEST(GreenFootage, AZeroedFrameIsRefusedAndThePreviousPictureStays) {
    const LensGpuFrame good = LensFrameOf(SmoothSpherePicture(128, 64));
    const LensGpuFrame zeroed = LensFrameOf(UniformPicture(128, 64, 0, 0, 0));
    const LensGpuFrame decodedZeros = GreenFootageFrame(GreenFootageClips::get().zeroed);
    for (const LensGpuFrame* empty : {&zeroed, &decodedZeros}) {
        PreviewTexture texture({}, 64, 32, false);
        ASSERT_TRUE(texture.RenderEquirectGpu(good, {}));
        const std::vector<uint8_t> before = texture.CopyPixels();
        EXPECT_FALSE(texture.RenderEquirectGpu(*empty, {}));
        EXPECT_TRUE(texture.greenRejected());
        EXPECT_FALSE(texture.RenderGpu(*empty, LensGpuFrame{}, {}, LensCalibration{}));
        EXPECT_FALSE(texture.RenderFlatGpu(*empty));
        EXPECT_EQ(texture.CopyPixels(), before);
    }
}

}  // namespace
}  // namespace orvelle::runner
