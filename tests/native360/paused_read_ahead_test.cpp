#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gpu/egl_device.h"
#include "native_preview/paused_read_ahead.h"
#include "support/ffmpeg_clip.h"
#include "support/test_folders.h"

namespace orvelle::runner {
namespace {

using orvelle::testing::TempFolder;

constexpr double kPeriodMs = 1000.0 / 30.0;
constexpr double kToleranceMs = 1.0;

double PictureMs(const LensGpuFrame& frame) {
    return static_cast<double>(frame.timestamp100ns) / 10000.0;
}

// A 4 s clip at 30 fps whose frame number is burnt into every picture (luma 16 + n), over a moving
// pattern, with B-pictures and a key frame a second: no two pictures alike, decoded out of order.
struct NumberedClip {
    TempFolder folder;
    std::string path;

    static const NumberedClip& get() {
        static const NumberedClip clip;
        return clip;
    }

private:
    NumberedClip() {
        path = orvelle::testing::makeFfmpegClip(
            folder, "numbered.mp4",
            {"-f", "lavfi", "-i", "testsrc2=s=192x108:r=30:d=4", "-vf",
             "geq=lum='if(lt(Y,16),16+N,lum(X,Y))':cb='cb(X,Y)':cr='cr(X,Y)'", "-c:v", "libx264", "-preset",
             "ultrafast", "-g", "30", "-bf", "2", "-qp", "0", "-pix_fmt", "yuv420p"});
    }
};

struct Readers {
    std::shared_ptr<gpu::EglDevice> device;
    std::unique_ptr<LensReader> reader;

    Readers() {
        int32_t result = 0;
        device = std::shared_ptr<gpu::EglDevice>(gpu::EglDevice::Create(result));
        reader = fresh();
    }

    std::unique_ptr<LensReader> fresh() const {
        auto opened = std::make_unique<LensReader>(device);
        EXPECT_TRUE(opened->Open(NumberedClip::get().path, 0));
        EXPECT_TRUE(opened->usesGpu());
        return opened;
    }
};

// What a paused seek reads: the first picture no earlier than 1 ms before the time.
bool ExactRead(LensReader& reader, double targetMs, LensGpuFrame& frame) {
    return reader.ReadGpuFrameAt(targetMs, frame, true, false, kToleranceMs, true);
}

// The picture a decoder opened for this read alone gives for `targetMs`.
void ExpectFreshPicture(const Readers& readers, double targetMs, const LensGpuFrame& frame) {
    const std::unique_ptr<LensReader> fresh = readers.fresh();
    LensGpuFrame expected;
    ASSERT_TRUE(ExactRead(*fresh, targetMs, expected));
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(frame.timestamp100ns, expected.timestamp100ns);
    EXPECT_TRUE(frame.texture->luma == expected.texture->luma && frame.texture->chroma == expected.texture->chroma)
        << "another picture than a fresh decoder's at " << targetMs << " ms";
}

// A person steps and clicks about a paused picture while its lens decodes on: every time is
// answered with exactly the picture a fresh decoder gives, from the queue when the time lies in
// what was decoded ahead (the window sliding on with each answer), and by the reader, given back
// where it stopped, when it does not.
TEST(PausedReadAhead, EveryTimeGetsTheFreshDecodersPicture) {
    Readers readers;
    ASSERT_NE(readers.device, nullptr);
    LensReader& reader = *readers.reader;
    LensGpuFrame held;
    ASSERT_TRUE(ExactRead(reader, 500.0, held));
    PausedReadAhead ahead;
    ASSERT_TRUE(ahead.Start(reader, held));
    ahead.WaitUntilIdle();
    // A second after the held picture, and no more.
    EXPECT_EQ(ahead.queuedPictures(), 30u);
    EXPECT_EQ(ahead.queuedBytes(), 30u * (192u * 108u * 3u / 2u));

    using Answer = PausedReadAhead::Answer;
    struct Step {
        const char* name;
        double targetMs;
        Answer answer;
    };
    const std::vector<Step> steps{
        {"one_step_forward", 16 * kPeriodMs, Answer::queued},
        {"the_same_time_again", 16 * kPeriodMs, Answer::held},
        {"a_click_250_ms_ahead", 16 * kPeriodMs + 250.0, Answer::queued},
        {"between_two_pictures_the_later", 810.0, Answer::queued},
        {"at_the_end_of_the_window_slid_on", 810.0 + 990.0, Answer::queued},
        {"a_click_far_ahead", 3500.0, Answer::outside},
        {"back_a_step", 3400.0, Answer::outside},
        {"one_step_forward_from_there", 3500.0 - 1.0 + kPeriodMs, Answer::queued},
        {"back_to_the_start", 0.0, Answer::outside},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ahead.WaitUntilIdle();
        const Answer answer = ahead.TakeFor(step.targetMs, kToleranceMs, 0.0, held);
        EXPECT_EQ(answer, step.answer);
        if (answer == Answer::outside) {
            ahead.Stop();
            ahead.HandBack(step.targetMs, held);
            ASSERT_TRUE(ExactRead(reader, step.targetMs, held));
        }
        ExpectFreshPicture(readers, step.targetMs, held);
        // Drawn: the lens decodes on (a new thread after a read, the same one after a take).
        EXPECT_TRUE(ahead.Start(reader, held));
    }
}

// The reader given back mid-decode goes on where the thread stopped: stopping at once after the
// start, or after some pictures, and reading on forward still gives the fresh decoder's picture
// for each time, whether or not that picture was already queued.
TEST(PausedReadAhead, AReaderGivenBackMidDecodeReadsOnWithoutAGap) {
    Readers readers;
    ASSERT_NE(readers.device, nullptr);
    const std::vector<double> targets{40.0, 300.0, 700.0, 1100.0, 1990.0};
    for (const double targetMs : targets) {
        SCOPED_TRACE(targetMs);
        const std::unique_ptr<LensReader> reader = readers.fresh();
        LensGpuFrame held;
        ASSERT_TRUE(ExactRead(*reader, 20.0, held));
        PausedReadAhead ahead;
        ASSERT_TRUE(ahead.Start(*reader, held));
        ahead.Stop();
        if (ahead.TakeFor(targetMs, kToleranceMs, 0.0, held) != PausedReadAhead::Answer::queued) {
            ahead.HandBack(targetMs, held);
            ASSERT_TRUE(ExactRead(*reader, targetMs, held));
        }
        ExpectFreshPicture(readers, targetMs, held);
    }
}

// A playback tick keeps the held picture a little ahead of its time, as the reader would, and
// takes the queued pictures in order from there.
TEST(PausedReadAhead, PlaybackTicksTakeTheQueuedPicturesInOrder) {
    Readers readers;
    ASSERT_NE(readers.device, nullptr);
    LensReader& reader = *readers.reader;
    LensGpuFrame held;
    // The seek's target lies between two pictures: the picture shown is the later one.
    ASSERT_TRUE(ExactRead(reader, 1010.0, held));
    ASSERT_NEAR(PictureMs(held), 31 * kPeriodMs, 0.5);
    PausedReadAhead ahead;
    ASSERT_TRUE(ahead.Start(reader, held));
    ahead.WaitUntilIdle();
    ahead.Stop();
    for (double tickMs = 1010.0; tickMs < 1500.0; tickMs += 1000.0 / 60.0) {
        const PausedReadAhead::Answer answer = ahead.TakeFor(tickMs, kToleranceMs, LensReader::kKeepAheadMs, held);
        ASSERT_NE(answer, PausedReadAhead::Answer::outside) << tickMs;
        EXPECT_GE(PictureMs(held) + kToleranceMs, tickMs);
        EXPECT_LT(PictureMs(held), tickMs + kPeriodMs);
    }
    ExpectFreshPicture(readers, PictureMs(held), held);
}

// A read-ahead goes on only from the picture its reader read last, so what it queues follows the
// held picture without a gap; a take holds it until its owner has drawn.
TEST(PausedReadAhead, StartsOnlyRightAfterTheHeldPicture) {
    Readers readers;
    ASSERT_NE(readers.device, nullptr);
    LensReader& reader = *readers.reader;
    LensGpuFrame held;
    ASSERT_TRUE(ExactRead(reader, 500.0, held));
    LensGpuFrame later;
    ASSERT_TRUE(ExactRead(reader, 600.0, later));
    PausedReadAhead ahead;
    EXPECT_FALSE(ahead.Start(reader, held)) << "the reader has moved past the held picture";
    EXPECT_FALSE(ahead.running());
    EXPECT_EQ(ahead.TakeFor(700.0, kToleranceMs, 0.0, later), PausedReadAhead::Answer::outside);
    EXPECT_TRUE(ahead.Start(reader, later));
    ahead.WaitUntilIdle();
    const size_t queued = ahead.queuedPictures();
    // A take holds the thread until the owner has drawn and starts it again.
    EXPECT_EQ(ahead.TakeFor(700.0, kToleranceMs, 0.0, later), PausedReadAhead::Answer::queued);
    ahead.WaitUntilIdle();
    EXPECT_EQ(ahead.queuedPictures(), queued - 3);
    EXPECT_TRUE(ahead.Start(reader, later));
    ahead.WaitUntilIdle();
    EXPECT_EQ(ahead.queuedPictures(), queued);
}

}  // namespace
}  // namespace orvelle::runner
