#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gpu/egl_device.h"
#include "native_preview/hover_read.h"
#include "support/ffmpeg_clip.h"
#include "support/test_folders.h"

namespace orvelle::runner {
namespace {

using orvelle::testing::TempFolder;

double PictureMs(const LensGpuFrame& frame) {
    return static_cast<double>(frame.timestamp100ns) / 10000.0;
}

// One hover's reads of a 12 s clip at 30 fps whose only key frame is its first picture, in order,
// each from where the one before left the reader; the pictures shown are kept as the hover keeps
// them. What each read cost is the pictures the reader decoded for it.
TEST(HoverRead, EachReadDecodesOnlyWhatItsTargetNeeds) {
    const TempFolder folder;
    const std::string clip = orvelle::testing::makeFfmpegClip(
        folder, "long_run.mp4",
        {"-f", "lavfi", "-i", "testsrc2=s=256x128:r=30:d=12", "-c:v", "libx264", "-preset", "ultrafast", "-g", "360",
         "-pix_fmt", "yuv420p"});
    int32_t result = 0;
    const std::shared_ptr<gpu::EglDevice> device(gpu::EglDevice::Create(result));
    ASSERT_NE(device, nullptr);
    LensReader reader(device);
    ASSERT_TRUE(reader.Open(clip, 0));
    ASSERT_TRUE(reader.usesGpu());

    struct Step {
        const char* name;
        double targetMs;
        double toleranceMs;
        bool newerWaits;  // a newer request waits from the first step on
        HoverReadResult result;
        int64_t mostDecoded;      // pictures the read may decode
        double lowestMs, highestMs;  // where the picture it leaves lies
    };
    const std::vector<Step> steps{
        // From the key frame: 181 pictures.
        {"deep_from_the_key_frame", 6000.0, 0.0, false, HoverReadResult::reached, 185, 6000.0, 6000.0},
        {"the_same_again_is_held", 6000.0, 0.0, false, HoverReadResult::reached, 0, 6000.0, 6000.0},
        {"a_little_on_within_tolerance", 6100.0, 80.0, false, HoverReadResult::reached, 4, 6020.0, 6100.0},
        {"back_to_a_picture_shown", 6000.0, 0.0, false, HoverReadResult::reached, 0, 6000.0, 6000.0},
        // Three seconds on, past no key frame: decoded on from the position, not again from 0.
        {"far_on_from_the_position", 9000.0, 0.0, false, HoverReadResult::reached, 95, 9000.0, 9000.0},
        // A newer request: one step of 250 ms, then the read gives way where it stands.
        {"gives_way_to_a_newer_request", 11500.0, 0.0, true, HoverReadResult::gaveWay, 10, 9000.0, 9300.0},
        {"past_the_end", 13000.0, 0.0, false, HoverReadResult::failed, 400, 0.0, 12000.0},
    };
    LensGpuFrame frame;
    HoverPictureCache cache;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        HoverReadHooks hooks;
        hooks.newerWaiting = [&] { return step.newerWaits; };
        const int64_t before = reader.decodedPictures();
        EXPECT_EQ(ReadHoverFrame(reader, step.targetMs, step.toleranceMs, frame, cache, hooks), step.result);
        EXPECT_LE(reader.decodedPictures() - before, step.mostDecoded);
        EXPECT_GE(PictureMs(frame), step.lowestMs - 0.5);
        EXPECT_LE(PictureMs(frame), step.highestMs + 0.5);
        if (step.result == HoverReadResult::reached) {
            cache.Keep(frame);
        }
    }
}

}  // namespace
}  // namespace orvelle::runner
