#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gpu/egl_device.h"
#include "native_preview/flat_playback_ahead.h"
#include "support/ffmpeg_clip.h"
#include "support/test_folders.h"

namespace orvelle::runner {
namespace {

using orvelle::testing::TempFolder;

constexpr double kPeriodMs = 1000.0 / 30.0;

double PictureMs(const LensGpuFrame& frame) {
    return static_cast<double>(frame.timestamp100ns) / 10000.0;
}

// What a playing preview's ticks take from the decoder ahead of them, on a 2 s clip at 30 fps
// with a key frame a second: each tick gets the first picture at or after its time (never one
// before, never a later one skipped to), a jump of the playhead is followed at once, and past the
// end the last picture stays.
TEST(FlatPlaybackAhead, EachTickTakesThePictureOfItsTime) {
    const TempFolder folder;
    const std::string clip = orvelle::testing::makeFfmpegClip(
        folder, "ahead.mp4",
        {"-f", "lavfi", "-i", "testsrc2=s=256x144:r=30:d=2", "-c:v", "libx264", "-preset", "ultrafast", "-g", "30",
         "-pix_fmt", "yuv420p"});
    int32_t result = 0;
    const std::shared_ptr<gpu::EglDevice> device(gpu::EglDevice::Create(result));
    ASSERT_NE(device, nullptr);
    LensReader reader(device);
    ASSERT_TRUE(reader.Open(clip, 0));
    ASSERT_TRUE(reader.usesGpu());

    struct Step {
        const char* name;
        double restartMs;  // negative: no jump before the tick
        double tickMs;
        double pictureMs;  // the picture the tick shows
        bool ended;
    };
    const std::vector<Step> steps{
        {"the_start", -1.0, 0.0, 0.0, false},
        {"a_tick_between_pictures_shows_the_next", -1.0, 16.7, 1 * kPeriodMs, false},
        {"that_picture_until_its_time", -1.0, 33.4, 1 * kPeriodMs, false},
        {"then_the_one_after", -1.0, 50.0, 2 * kPeriodMs, false},
        {"pictures_passed_over_by_a_late_tick", -1.0, 200.0, 6 * kPeriodMs, false},
        {"a_jump_back_past_a_key_frame", 1500.0, 1500.0, 45 * kPeriodMs, false},
        {"on_from_there", -1.0, 1600.0, 48 * kPeriodMs, false},
        {"a_jump_ahead_within_the_run", 1700.0, 1700.0, 51 * kPeriodMs, false},
        {"the_last_picture", -1.0, 1966.0, 59 * kPeriodMs, false},
        {"past_the_end_the_last_picture_stays", -1.0, 2400.0, 59 * kPeriodMs, true},
        {"a_jump_back_after_the_end", 300.0, 300.0, 9 * kPeriodMs, false},
    };
    LensGpuFrame frame;
    FlatPlaybackAhead ahead(reader, 0.0, frame);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.restartMs >= 0.0) {
            ahead.Restart(step.restartMs);
        }
        EXPECT_TRUE(ahead.Take(step.tickMs, frame, -1));
        ASSERT_FALSE(frame.empty());
        EXPECT_NEAR(PictureMs(frame), step.pictureMs, 0.5);
        if (step.ended) {
            EXPECT_TRUE(ahead.ended());
        }
    }
}

}  // namespace
}  // namespace orvelle::runner
