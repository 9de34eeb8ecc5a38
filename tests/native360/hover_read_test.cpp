#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gpu/egl_device.h"
#include "media/video_source_reader.h"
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

// A hover deep into a group of pictures keeps small copies of the pictures it passed: later hovers
// between the key frame and that target are served from them without decoding, each with the
// picture of its own moment (the clip's grey level is its picture's number).
TEST(HoverRead, PicturesPassedOnTheWayServeLaterHoversWithoutDecoding) {
    const TempFolder folder;
    const std::string clip = orvelle::testing::makeFfmpegClip(
        folder, "numbered.mp4",
        {"-f", "lavfi", "-i",
         "color=c=black:s=320x180:r=30:d=4,format=yuv420p,geq=lum='16+mod(N*8,256)*219/255':cb=128:cr=128", "-c:v",
         "libx264", "-preset", "veryfast", "-g", "60", "-bf", "3", "-pix_fmt", "yuv420p"});
    int32_t result = 0;
    const std::shared_ptr<gpu::EglDevice> device(gpu::EglDevice::Create(result));
    ASSERT_NE(device, nullptr);
    LensReader reader(device);
    ASSERT_TRUE(reader.Open(clip, 0));
    int32_t copyWidth = 0;
    int32_t copyHeight = 0;
    HoverPassedPictures::CopySize(reader.outputWidth(), reader.outputHeight(), 96, 96, copyWidth, copyHeight);
    // The letterbox covers 96 x 54 of a square hover: copies are twice that.
    ASSERT_EQ(copyWidth, 192);
    ASSERT_EQ(copyHeight, 108);
    HoverPassedPictures passed;
    int copiesMade = 0;
    reader.CopyPassedPictures(
        copyWidth, copyHeight,
        [&](std::shared_ptr<const Nv12Picture> picture) {
            ++copiesMade;
            passed.Keep(std::move(picture));
        },
        [&passed](int64_t ptsUs) { return passed.Holds(ptsUs); });
    LensGpuFrame frame;
    HoverPictureCache cache;
    ASSERT_EQ(ReadHoverFrame(reader, 1900.0, 80.0, frame, cache, {}, &passed), HoverReadResult::reached);
    EXPECT_EQ(frame.textureWidth, 320);
    EXPECT_GT(passed.count(), 20u);

    struct Hover {
        double targetMs;
        double toleranceMs;
    };
    // Tolerances of 80 ms: no more than two pictures in a row (67 ms) are left undecoded, so every
    // such window holds a passed one.
    const std::vector<Hover> hovers{{1200.0, 80.0}, {400.0, 80.0}, {1010.0, 80.0}, {1700.0, 80.0}, {100.0, 80.0}};
    for (const Hover& hover : hovers) {
        SCOPED_TRACE(hover.targetMs);
        const int64_t before = reader.decodedPictures();
        ASSERT_EQ(ReadHoverFrame(reader, hover.targetMs, hover.toleranceMs, frame, cache, {}, &passed),
                  HoverReadResult::reached);
        EXPECT_EQ(reader.decodedPictures(), before);
        EXPECT_EQ(frame.textureWidth, copyWidth);
        EXPECT_EQ(frame.frameHeight, copyHeight);
        EXPECT_GE(PictureMs(frame), hover.targetMs - std::max(hover.toleranceMs, 1.0) - 0.5);
        EXPECT_LE(PictureMs(frame), hover.targetMs + 0.5);
        // Frame N's luma is 16 + (N x 8 mod 256) x 219 / 255: the copy holds its own moment's.
        const int number = static_cast<int>(std::lround(PictureMs(frame) * 30.0 / 1000.0));
        const double expectedLuma = 16.0 + (number * 8 % 256) * 219.0 / 255.0;
        const std::vector<uint8_t>& luma = frame.texture->luma;
        EXPECT_NEAR(luma[luma.size() / 2], expectedLuma, 3.0);
    }
    // A decode from the key frame through what was copied makes copies only of what is new: the
    // pictures past the first target, and those the first decode did not pass (the ends of its
    // steps, its window).
    const int copiesBefore = copiesMade;
    const int64_t decodedBefore = reader.decodedPictures();
    ASSERT_TRUE(reader.Seek(0.0));
    ASSERT_EQ(ReadHoverFrame(reader, 1980.0, 0.0, frame, cache, {}, &passed), HoverReadResult::reached);
    EXPECT_NEAR(PictureMs(frame), 1980.0, 20.0);
    EXPECT_LE(copiesMade - copiesBefore, (reader.decodedPictures() - decodedBefore) / 2);
    // Past that target nothing was passed: the next hover decodes.
    const int64_t before = reader.decodedPictures();
    ASSERT_EQ(ReadHoverFrame(reader, 2500.0, 80.0, frame, cache, {}, &passed), HoverReadResult::reached);
    EXPECT_GT(reader.decodedPictures(), before);
}

TEST(HoverPassedPictures, HoldNoMoreThanTheirBoundAndLetTheOldestGo) {
    HoverPassedPictures passed;
    auto picture = [](int64_t ptsUs) {
        auto made = std::make_shared<Nv12Picture>();
        made->width = 640;
        made->height = 360;
        made->ptsUs = ptsUs;
        made->luma.assign(640 * 360, 16);
        made->chroma.assign(640 * 180, 128);
        return made;
    };
    const size_t each = 640 * 360 + 640 * 180;
    const int64_t period = 33'333;
    const int64_t many = static_cast<int64_t>(HoverPassedPictures::kMostBytes / each) * 2;
    for (int64_t i = 0; i < many; ++i) {
        passed.Keep(picture(i * period));
        // The same moment again replaces its copy rather than adding one.
        passed.Keep(picture(i * period));
    }
    EXPECT_LE(passed.bytes(), HoverPassedPictures::kMostBytes);
    EXPECT_EQ(passed.bytes(), passed.count() * each);
    EXPECT_GT(passed.bytes(), HoverPassedPictures::kMostBytes - each);
    LensGpuFrame frame;
    EXPECT_FALSE(passed.Find(0.0, 80.0, 32.0, frame)) << "the oldest went first";
    const double newestMs = static_cast<double>((many - 1) * period) / 1000.0;
    EXPECT_TRUE(passed.Find(newestMs + 40.0, 80.0, 32.0, frame));
    EXPECT_NEAR(PictureMs(frame), newestMs, 0.01);
    passed.Clear();
    EXPECT_EQ(passed.bytes(), 0u);
    EXPECT_FALSE(passed.Find(newestMs, 80.0, 32.0, frame));
}

}  // namespace
}  // namespace orvelle::runner
