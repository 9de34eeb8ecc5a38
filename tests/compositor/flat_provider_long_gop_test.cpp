#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "compositor/flat_source_reader_provider.h"
#include "gl_texture_readback.h"
#include "gpu/egl_device.h"
#include "support/ffmpeg_clip.h"
#include "support/test_folders.h"
#include "video_clips.h"

using namespace orvelle::runner;

namespace {

// Clips whose key frames lie far apart, made once with the real ffmpeg, 160 x 120 testsrc2 (every
// picture differs from the next):
// - `bPictures`: 30 fps, 10 s, one key frame, three B-pictures between references in a fixed
//   pattern, one of them a reference (half the pictures are ones nothing is predicted from);
// - `pOnly`: 60 fps, 12 s, one key frame, every other picture predicted from the one before, so a
//   target late in it lies more than 600 decoded pictures after its key frame.
struct LongGopClips {
    orvelle::testing::TempFolder folder;
    std::string bPictures;
    std::string pOnly;

    static const LongGopClips& get() {
        static const LongGopClips clips;
        return clips;
    }

private:
    LongGopClips() {
        bPictures = orvelle::testing::makeFfmpegClip(
            folder, "b_pictures.mp4",
            {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=30:d=10", "-c:v", "libx264", "-preset", "ultrafast", "-bf",
             "3", "-x264-params", "b-adapt=0:b-pyramid=normal:keyint=300:min-keyint=300:scenecut=0", "-pix_fmt",
             "yuv420p"});
        pOnly = orvelle::testing::makeFfmpegClip(
            folder, "p_only.mp4",
            {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=60:d=12", "-c:v", "libx264", "-preset", "ultrafast", "-bf",
             "0", "-x264-params", "keyint=720:min-keyint=720:scenecut=0", "-pix_fmt", "yuv420p"});
    }
};

class FlatProviderLongGopTest : public ::testing::Test {
protected:
    void SetUp() override {
        int32_t result = 0;
        device_ = gpu::EglDevice::Create(result);
        ASSERT_NE(device_, nullptr);
        ASSERT_EQ(device_->MakeCurrent(), 0);
    }
    void TearDown() override {
        if (device_ != nullptr) {
            device_->ReleaseCurrent();
        }
    }

    std::unique_ptr<gpu::EglDevice> device_;
};

// A paused seek deep into a long group of pictures, as the composition preview's frame step asks
// for it: prime, then pump and ask for the same time at every tick. The asked frame is decoded
// exactly; the pictures on its way are decoded only as far as later ones are predicted from them,
// and never uploaded (a 4K picture is 12 MB to convert and copy); a target past the stream's last
// picture shows that picture.
TEST_F(FlatProviderLongGopTest, APausedSeekDeepIntoALongGroupOfPicturesDecodesOnlyWhatItNeeds) {
    const LongGopClips& clips = LongGopClips::get();
    struct Case {
        const char* name;
        const std::string& path;
        double fps;
        int64_t targetUs;
        int expectedIndex;
        // Pictures decoded by the time the frame is shown, decoding ahead after it included: the
        // pictures before it less the ones nothing is predicted from, plus a margin.
        int64_t mostDecoded;
    };
    const Case cases[] = {
        {"B-pictures, 9 s after the key frame", clips.bPictures, 30.0, 9'000'000, 270, 180},
        {"P-pictures only, 690 after the key frame", clips.pOnly, 60.0, 11'500'000, 690, 720},
        {"past the last picture", clips.bPictures, 30.0, 10'500'000, 299, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlatSourceReaderProvider provider("s1", c.path, 0, c.fps, nullptr);
        provider.prime(c.targetUs, 1'300'000, true);
        const double expectedUs = static_cast<double>(c.expectedIndex) * 1'000'000.0 / c.fps;
        std::optional<ProviderFrame> shown;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < deadline) {
            provider.pump();
            shown = provider.frameFor(c.targetUs);
            if (shown) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(shown) << provider.debugString();
        // The first frame handed out is the asked one: nothing of other times comes before it.
        EXPECT_NEAR(static_cast<double>(shown->ptsUs), expectedUs, 1.0) << provider.debugString();
        EXPECT_LE(provider.picturesUploaded(), 3);
        EXPECT_LE(provider.picturesDecoded(), c.mostDecoded);

        const std::vector<unsigned char> reference = orvelle::testing::Nv12DecodedByFfmpeg(c.path, c.expectedIndex);
        const std::vector<uint8_t> rgba = orvelle::testing::ReadTextureRgba(shown->texture, shown->width, shown->height);
        ASSERT_EQ(rgba.size(), static_cast<std::size_t>(160 * 120 * 4));
        ASSERT_GE(reference.size(), static_cast<std::size_t>(160 * 120));
        int differing = 0;
        for (std::size_t i = 0; i < rgba.size() / 4; ++i) {
            differing += rgba[i * 4] != reference[i] ? 1 : 0;
        }
        EXPECT_EQ(differing, 0);
        provider.shutdown();
        provider.releaseTextures();
    }
}

}  // namespace
